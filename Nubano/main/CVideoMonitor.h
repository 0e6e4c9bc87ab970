#pragma once
// The logic half of the live-view page: receives the page calls of module 1 from the web bridge,
// turns them into the widget's listener operations, and reports the widget's window status and
// selection back to the page. Owned by the live-view widget (QVideoMonitor). GUI thread only.
#include <QList>
#include <QRect>
#include <QString>

#include "CommonUI/VideoWnd/VideoRecords.h"
#include "Web/IWebListener.h"
#include "Web/WebRecords.h"

namespace Web {
class IWebViewManager;
}

// What the live-view widget does for the page.
class IVideoMonitorListener {
 public:
  virtual void setWndRect(int x, int y, int width, int height) = 0;
  virtual void setMask(QRect rect, QString name, bool show, bool shade) = 0;
  virtual void openVideo(QList<ChannelInfo_t> channels) = 0;
  virtual void closeVideo(QList<ChannelInfo_t> channels) = 0;
  virtual void deviceStatusChanged(ChannelInfo_t channel, QString status) = 0;
  virtual void devicePrivacyModeChanged(DevicePrivacyModeChange_t* change) = 0;
};

class CVideoMonitor final : public Web::IWebListener {
 public:
  static constexpr int kModule = 1;

  explicit CVideoMonitor(IVideoMonitorListener* listener);
  ~CVideoMonitor();
  CVideoMonitor(const CVideoMonitor&) = delete;
  CVideoMonitor& operator=(const CVideoMonitor&) = delete;

  // Registers for the page's six methods; a null manager changes nothing.
  void setWebViewManager(Web::IWebViewManager* manager);
  void onRPCCall(Web::CWebBaseMsg* message) override;

  void onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info);
  void onWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info);

 private:
  void onSetWndRect(Web::CWebBaseMsg* message);
  void onSetMask(Web::CWebBaseMsg* message);
  void onOpenVideo(Web::CWebBaseMsg* message);
  void onCloseVideo(Web::CWebBaseMsg* message);
  void onDeviceStatus(Web::CWebBaseMsg* message);
  void onPrivacyModeChange(Web::CWebBaseMsg* message);

  int m_iModule = kModule;
  IVideoMonitorListener* m_pListener;
  Web::IWebViewManager* m_pManager = nullptr;
};
