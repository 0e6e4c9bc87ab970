#pragma once
// The live-view page widget that the main window creates for the menu "videoSurveillance": it lies
// over the page at the rectangle the page sends and shows the record playback panel. Where the
// page opens a pop-up over the video, it cuts a hole of the pop-up's shape into itself, and a
// translucent overlay dims the rest of the main window while a pop-up asks for shade. Its logic
// object (CVideoMonitor) receives the page calls and reports the panel's windows back.
#include <QList>

#include "CVideoMonitor.h"
#include "QCustomWidget.h"

class CMaskRegion;
class QRecordVideoPlay;
class QShadowWidget;

class QVideoMonitor : public QCustomWidget, public IVideoMonitorListener {
  Q_OBJECT
 public:
  static constexpr double kShadowAlpha = 125.0;

  explicit QVideoMonitor(QWidget* parent = nullptr);
  ~QVideoMonitor() override;
  void setWebViewManager(Web::IWebViewManager* manager);

  // IVideoMonitorListener
  void setWndRect(int x, int y, int width, int height) override;
  void setMask(QRect rect, QString name, bool show, bool shade) override;
  void openVideo(QList<ChannelInfo_t> channels) override;
  void closeVideo(QList<ChannelInfo_t> channels) override;
  void deviceStatusChanged(ChannelInfo_t channel, QString status) override;
  void devicePrivacyModeChanged(DevicePrivacyModeChange_t* change) override;

  QRecordVideoPlay* recordVideoPlay() const { return m_pPanel; }
  QShadowWidget* shadowWidget() const { return m_pShadow; }
  // Channels the page opened while the panel could not show them, in the order asked.
  QList<ChannelInfo_t> pendingChannels() const { return m_pendingOpen; }

 public slots:
  void onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info);
  void onWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool panelShown() const;
  void openPending();
  void forgetPending(const QList<ChannelInfo_t>& channels);

  QRecordVideoPlay* m_pPanel = nullptr;
  CVideoMonitor* m_pLogic = nullptr;
  CMaskRegion* m_pMaskRegion = nullptr;
  QShadowWidget* m_pShadow = nullptr;
  QList<ChannelInfo_t> m_pendingOpen;
};
