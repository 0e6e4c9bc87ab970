#pragma once
// The message-detail page widget that the main window creates for the menu "messageCenter": one
// bare video window over the alarm message's dialog, live or playing the recording around the
// alarm time, which it looks up itself (a record query of the alarm day, then playback of the
// window). A small translucent bar (pause, sound, full screen) shows while the mouse is over the
// video; after the playback has ended, its play button replays the alarm window.
#include <QRect>

#include "CMessageDetail.h"
#include "QCustomWidget.h"

class QMessageVideoBar;
class QVideoFrame;

class QMessageDetail : public QCustomWidget, public IMessageDetailListener {
  Q_OBJECT
 public:
  static constexpr int kBarHeight = 40;
  static constexpr int kBarButtonSide = 20;
  static constexpr double kBarOpacity = 0.7;
  // The record query purpose of the alarm window, which the answer carries back.
  static constexpr int kPurposeAlarmWindow = 4;

  explicit QMessageDetail(QWidget* parent = nullptr);
  ~QMessageDetail() override;
  void setWebViewManager(Web::IWebViewManager* manager);

  // IMessageDetailListener
  void setWndRect(int x, int y, int width, int height) override;
  void setDialogRect(int x, int y, int width, int height) override;
  void openVideo(QList<ChannelInfo_t> channels) override;
  void closeVideo(QList<ChannelInfo_t> channels) override;
  void openRecord(OpenRecordInfo_t* info) override;

  QVideoFrame* videoFrame() const { return m_pFrame; }
  QMessageVideoBar* videoBar() const { return m_pBar; }
  CMessageDetail* logic() const { return m_pLogic; }
  bool isPlaybackEnded() const { return m_bPlaybackEnded; }
  // The rectangle of full screen: inside the page's dialog, or the page rectangle while the page
  // has sent no dialog large enough.
  QRect fullScreenRect() const;

 public slots:
  void onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info);
  void onEndQueryRecordNotify(RecordQueryResult_t result);
  void onReplyWebMessageNotifyClick(QString& messageID);
  void onVideoBarBtnClick(QString objectName, QVariant state);
  void onClickAwakenDeviceBtn();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void queryRecord(int window, int purpose, const QString& beginText, const QString& endText, int beginSeconds);
  int playbackByTime(int window, int begin, int end);
  int playAlarmWindow();
  void setFullScreen(bool on);
  void syncBarState(const VideoWndInfo_t& info);
  void switchAudio(bool on);
  void switchPause(bool pause);
  void notify(const char* text);
  QPoint barPosition() const;

  CMessageDetail* m_pLogic = nullptr;
  QVideoFrame* m_pFrame = nullptr;
  QMessageVideoBar* m_pBar = nullptr;
  QRect m_pageRect;
  QRect m_dialogRect;
  int m_iBarHeight = kBarHeight;
  bool m_bPlaybackEnded = false;
};
