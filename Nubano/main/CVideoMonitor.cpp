/*
 * Routes page calls to the live-view widget: onRPCCall finds the method's index in kMethods, and
 * the handler at the same index converts the message and calls the listener. Rectangle, mask, open
 * and close calls are taken only for this module, while device status and privacy changes are
 * taken whatever their module. Window status and selection travel the other way, through PageCalls
 * to the manager. The manager must outlive this object, because the destructor unregisters from
 * it.
 */
#include "CVideoMonitor.h"

#include <iterator>

#include "PageCalls.h"
#include "PageChannelRecord.h"
#include "Web/IWebViewManager.h"

namespace {

// Registered in this order; the handlers below follow it.
const char* const kMethods[] = {"SetWndRect", "OpenVideo",          "CloseVideo",
                                "SetMask",    "NotifyDeviceStatus", "DevicePrivacyModeChangeNotify"};

}  // namespace

CVideoMonitor::CVideoMonitor(IVideoMonitorListener* listener) : m_pListener(listener) {}

CVideoMonitor::~CVideoMonitor() {
  // Cleared before unregistering, so a call that still arrives meanwhile stops at the listener
  // check in onRPCCall.
  m_pListener = nullptr;
  if (m_pManager) m_pManager->removeWebListener(this);
}

void CVideoMonitor::setWebViewManager(Web::IWebViewManager* manager) {
  if (!manager) return;
  m_pManager = manager;
  for (const char* method : kMethods) manager->addWebListener(QString::fromLatin1(method), this);
}

void CVideoMonitor::onRPCCall(Web::CWebBaseMsg* message) {
  // The handlers use m_pListener without a check of their own and rely on this one.
  if (!message || !m_pListener) return;
  using Handler = void (CVideoMonitor::*)(Web::CWebBaseMsg*);
  static const Handler kHandlers[] = {&CVideoMonitor::onSetWndRect, &CVideoMonitor::onOpenVideo,
                                      &CVideoMonitor::onCloseVideo, &CVideoMonitor::onSetMask,
                                      &CVideoMonitor::onDeviceStatus, &CVideoMonitor::onPrivacyModeChange};
  // This compares the lengths only. The order must be kept by hand: a swapped pair would compile
  // and cast a message to the wrong type.
  static_assert(std::size(kHandlers) == std::size(kMethods), "one handler per method");
  const int i = PageCalls::methodIndex(*message, kMethods);
  if (i >= 0) (this->*kHandlers[i])(message);
}

void CVideoMonitor::onSetWndRect(Web::CWebBaseMsg* message) {
  QRect r;
  if (PageCalls::moduleRect(message, m_iModule, &r)) m_pListener->setWndRect(r.x(), r.y(), r.width(), r.height());
}

void CVideoMonitor::onSetMask(Web::CWebBaseMsg* message) {
  auto* m = static_cast<Web::MaskMsg*>(message);
  if (m->module != m_iModule) return;
  m_pListener->setMask(PageCalls::pageRect(*m), m->name, m->show, m->shade);
}

void CVideoMonitor::onOpenVideo(Web::CWebBaseMsg* message) {
  auto* m = static_cast<Web::ChannelInfoMsg*>(message);
  if (m->module != m_iModule) return;
  // An empty channel list is passed on here, whereas onCloseVideo drops one.
  m_pListener->openVideo(toPaneChannels(m->channels, PageChannelFields::LiveViewOpen));
}

void CVideoMonitor::onCloseVideo(Web::CWebBaseMsg* message) {
  auto* m = static_cast<Web::ChannelInfoMsg*>(message);
  if (m->module != m_iModule || m->channels.isEmpty()) return;
  m_pListener->closeVideo(toPaneChannels(m->channels, PageChannelFields::Close));
}

void CVideoMonitor::onDeviceStatus(Web::CWebBaseMsg* message) {
  auto* m = static_cast<Web::ChannelInfoMsg*>(message);
  if (m->channels.isEmpty()) return;
  // Only the first channel is reported, together with the status of the whole message; the check
  // above keeps first() off an empty list.
  m_pListener->deviceStatusChanged(toPaneChannel(m->channels.first(), PageChannelFields::DeviceStatus), m->status);
}

void CVideoMonitor::onPrivacyModeChange(Web::CWebBaseMsg* message) {
  auto* m = static_cast<Web::DevicePrivacyModeChangeMsg*>(message);
  // Lives on this stack frame, so the listener must copy whatever it needs after the call returns.
  DevicePrivacyModeChange_t change;
  change.deviceID = m->deviceID;
  change.status = m->status;
  change.channelID = m->channelID;
  m_pListener->devicePrivacyModeChanged(&change);
}

void CVideoMonitor::onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info) {
  PageCalls::notifyVideoStatus(m_pManager, m_iModule, wndIndex, status, info);
}

void CVideoMonitor::onWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info) {
  PageCalls::notifyWndSelected(m_pManager, m_iModule, wndIndex, status, info);
}
