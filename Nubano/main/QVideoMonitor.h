#pragma once
// The live-view page widget that the main window creates for the menu "videoSurveillance".
// Until the live-view page with its play panel is built, it holds a bare video grid over the
// page's rectangle, with a row of split buttons below it, and passes the page's video calls
// straight to the grid ("SetWndRect", "OpenVideo", "CloseVideo", "NotifyDeviceStatus") and the
// grid's window reports back to the page.
#include <QList>

#include "CommonUI/VideoWnd/VideoRecords.h"
#include "QCustomWidget.h"
#include "Web/IWebListener.h"

class QVideoFrame;
namespace Web {
class IWebViewManager;
struct ChannelInfo;
}

class QVideoMonitor : public QCustomWidget, public Web::IWebListener {
  Q_OBJECT
 public:
  static constexpr int kModule = 1;
  static constexpr int kWindowCount = 16;
  static constexpr int kSplitBarHeight = 28;

  explicit QVideoMonitor(QWidget* parent = nullptr);
  ~QVideoMonitor() override;
  void setWebViewManager(Web::IWebViewManager* manager);
  void onRPCCall(Web::CWebBaseMsg* message) override;

  QVideoFrame* videoFrame() const { return m_pFrame; }
  // The grid's record of a page channel: every field by name, marked valid.
  static ChannelInfo_t toChannelInfo(const Web::ChannelInfo& page);

 public slots:
  void onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info);
  void onWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<ChannelInfo_t> channelsOf(Web::CWebBaseMsg* message) const;

  QVideoFrame* m_pFrame = nullptr;
  QWidget* m_pSplitBar = nullptr;
  Web::IWebViewManager* m_pManager = nullptr;
};
