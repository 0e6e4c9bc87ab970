/*
 * Passes page calls on to a listener, and window reports back to the page through the view
 * manager. setWebViewManager has to come first: it registers this object under the names in
 * kMethods, and onRPCCall uses a name's position there to pick the handler. Handlers call the
 * listener directly, on the caller's thread. The open and close handlers drop calls meant for
 * another module.
 */
#include "RemoteDoor/CRemoteDoor.h"

#include <QFile>
#include <iterator>

#include "Common/NbLog.h"
#include "PageCalls.h"
#include "PageChannelRecord.h"
#include "Web/IWebViewManager.h"

namespace {

// Registered in this order; the handlers below follow it.
const char* const kMethods[] = {"SetWndRect", "OpenVideo", "CloseVideo", "NotifyDeviceStatus"};

}  // namespace

CRemoteDoor::CRemoteDoor(int module, IRemoteDoorListener* listener) : m_iModule(module), m_pListener(listener) {}

CRemoteDoor::~CRemoteDoor() {
  // Cleared first, so a call that still comes in during the removal stops at onRPCCall's null
  // check.
  m_pListener = nullptr;
  if (m_pManager) m_pManager->removeWebListener(this);
}

void CRemoteDoor::setWebViewManager(Web::IWebViewManager* manager) {
  if (!manager) return;
  m_pManager = manager;
  for (const char* method : kMethods) manager->addWebListener(QString::fromLatin1(method), this);
}

void CRemoteDoor::onRPCCall(Web::CWebBaseMsg* message) {
  if (!message || !m_pListener) return;
  using Handler = void (CRemoteDoor::*)(Web::CWebBaseMsg*);
  static const Handler kHandlers[] = {&CRemoteDoor::onSetWndRect, &CRemoteDoor::onOpenVideo,
                                      &CRemoteDoor::onCloseVideo, &CRemoteDoor::onDeviceStatus};
  // The check covers the count, not the order: "CloseVideo" stands at index 2 in kMethods, so
  // onCloseVideo must be the third handler.
  static_assert(std::size(kHandlers) == std::size(kMethods), "one handler per method");
  const int i = PageCalls::methodIndex(*message, kMethods);
  if (i >= 0) (this->*kHandlers[i])(message);
}

void CRemoteDoor::onSetWndRect(Web::CWebBaseMsg* message) {
  QRect r;
  if (PageCalls::moduleRect(message, m_iModule, &r)) m_pListener->setWndRect(r.x(), r.y(), r.width(), r.height());
}

// The thumbnail goes out before the window switches: it shows what the window played until now.
void CRemoteDoor::onOpenVideo(Web::CWebBaseMsg* message) {
  // The cast is unchecked and rests on the method name, for which the parser builds a
  // ChannelInfoMsg.
  auto* m = static_cast<Web::ChannelInfoMsg*>(message);
  if (m->module != m_iModule) return;
  const QList<ChannelInfo_t> channels = toPaneChannels(m->channels, PageChannelFields::RemoteDoorOpen);
  sendSnapShotData(m_pListener->getChannelSnapShotInfo());
  m_pListener->openVideo(channels);
}

void CRemoteDoor::onCloseVideo(Web::CWebBaseMsg* message) {
  auto* m = static_cast<Web::ChannelInfoMsg*>(message);
  // Without a channel the listener is not called, so the door widget is not hidden either.
  if (m->module != m_iModule || m->channels.isEmpty()) return;
  m_pListener->closeVideo(toPaneChannels(m->channels, PageChannelFields::Close));
}

// Does not compare the module: the parser sets none for this call, so the field still holds -1 and
// a comparison would drop it.
void CRemoteDoor::onDeviceStatus(Web::CWebBaseMsg* message) {
  auto* m = static_cast<Web::ChannelInfoMsg*>(message);
  if (m->channels.isEmpty()) return;
  m_pListener->deviceStatusChanged(toPaneChannel(m->channels.first(), PageChannelFields::DeviceStatus), m->status);
}

void CRemoteDoor::sendSnapShotData(channelSnapShotInfo_t info) {
  if (!m_pManager) return;
  QFile file(info.filePath);
  if (info.filePath.isEmpty() || !file.open(QIODevice::ReadOnly)) return;
  // Base64 is plain ASCII, so fromLatin1 loses nothing. info is this method's own copy and free to
  // be filled.
  info.fileData = QString::fromLatin1(file.readAll().toBase64());
  m_pManager->notifySendFileData(info);
}

void CRemoteDoor::onRemoteOpenDoorNotify(int, VideoWndInfo_t info) {
  NB_LOG(4, "CRemoteDoor::onRemoteOpenDoorNotify", "OpenDoorTest##########CRemoteDoor::onRemoteOpenDoorNotify");
  if (m_pManager && info.channelInfo.valid) m_pManager->notifyRemoteOpenDoor();
}

void CRemoteDoor::onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info) {
  PageCalls::notifyVideoStatus(m_pManager, m_iModule, wndIndex, status, info);
}

void CRemoteDoor::onWndSelectedNotify(int wndIndex, int status, VideoWndInfo_t info) {
  PageCalls::notifyWndSelected(m_pManager, m_iModule, wndIndex, status, info);
}
