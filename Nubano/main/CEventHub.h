#pragma once
// The process-wide signal hub through which widgets and controllers that do not know each other
// exchange a few notices. No state: raising a notice is emitting a signal.
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariant>

#include "CommonUI/VideoWnd/VideoRecords.h"

class CGlobalEvent : public QObject {
  Q_OBJECT
 public:
  static CGlobalEvent* getInstance();

  void emitSelectWndInfo(ChannelPTZParams_t params) { emit sgnSelectWndInfo(params); }
  void emitPTZWidgetClose() { emit sgnPTZWidgetClose(); }
  void emitUpdateWndInfo(int wndIndex, QString field, QVariant value) { emit sgnUpdateWndInfo(wndIndex, field, value); }
  void emitUpdateSoundAlarmBtnState(int wndIndex, bool on, int seconds) {
    emit sgnUpdateSoundAlarmBtnState(wndIndex, on, seconds);
  }
  void emitUpdateLightAlarmBtnState(int wndIndex, bool on) { emit sgnUpdateLightAlarmBtnState(wndIndex, on); }

 signals:
  void sgnSelectWndInfo(ChannelPTZParams_t params);
  void sgnPTZWidgetClose();
  void sgnUpdateWndInfo(int wndIndex, QString field, QVariant value);
  void sgnUpdateSoundAlarmBtnState(int wndIndex, bool on, int seconds);
  void sgnUpdateLightAlarmBtnState(int wndIndex, bool on);
  void sgnSorvaneMainWidgetMove(const QPoint& offset);
  void sgnVideoMonitorWidgetSetMask(bool mask);
  void sgnClickAwakenDeviceBtn();
  void sgnVideoPlayFullScreen(bool fullScreen);
};
