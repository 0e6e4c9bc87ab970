/*
 * Passes the page's calls for one module on to a listener as plain values. Registration puts this
 * object under each method in kMethods; onRPCCall turns the method name into an index and runs the
 * handler at that index, which ignores calls meant for other modules. alarmWindow stands apart and
 * computes the times for a recording.
 */
#include "CMessageDetail.h"

#include <algorithm>
#include <iterator>

#include "PageCalls.h"
#include "PageChannelRecord.h"
#include "Web/IWebViewManager.h"

namespace {

// The order must match kHandlers in onRPCCall, where the same index picks the handler. The
// assertion there compares only the lengths, so swapped entries would still compile.
const char* const kMethods[] = {"SetWndRect", "OpenVideo", "CloseVideo", "OpenRecord", "DialogRectNotify"};

}  // namespace

// The length is applied on both sides of the event. A recordTime of 100500 ms gives t = 100, and a
// length of 30 s gives 70 to 130 for both playback and query. Without a length the minimum half
// window is used, and the query runs on to nowSeconds if that is later.
AlarmWindow alarmWindow(const OpenRecordInfo_t& info, qint64 nowSeconds) {
  const qint64 t = info.recordTime / 1000;
  const qint64 half = info.recordLengthOfTime > 0 ? info.recordLengthOfTime : AlarmWindow::kMinHalfWindow;
  AlarmWindow w;
  w.playBegin = int(t - half);
  w.playEnd = int(t + half);
  w.queryBegin = w.playBegin;
  w.queryEnd = info.recordLengthOfTime > 0 ? w.playEnd : int(std::max(nowSeconds, t + half));
  return w;
}

CMessageDetail::CMessageDetail(int module, IMessageDetailListener* listener)
    : m_iModule(module), m_pListener(listener) {}

CMessageDetail::~CMessageDetail() {
  m_pListener = nullptr;
  // The manager holds a bare pointer to this object, so it must still be alive here to drop it.
  if (m_pManager) m_pManager->removeWebListener(this);
}

void CMessageDetail::setWebViewManager(Web::IWebViewManager* manager) {
  if (!manager) return;
  m_pManager = manager;
  for (const char* method : kMethods) manager->addWebListener(QString::fromLatin1(method), this);
}

void CMessageDetail::onRPCCall(Web::CWebBaseMsg* message) {
  if (!message || !m_pListener) return;
  using Handler = void (CMessageDetail::*)(Web::CWebBaseMsg*);
  static const Handler kHandlers[] = {&CMessageDetail::onSetWndRect, &CMessageDetail::onOpenVideo,
                                      &CMessageDetail::onCloseVideo, &CMessageDetail::onOpenRecord,
                                      &CMessageDetail::onDialogRect};
  static_assert(std::size(kHandlers) == std::size(kMethods), "one handler per method");
  const int i = PageCalls::methodIndex(*message, kMethods);
  // A negative index means the method is not in the table, and the message is ignored.
  if (i >= 0) (this->*kHandlers[i])(message);
}

void CMessageDetail::onDialogRect(Web::CWebBaseMsg* message) {
  QRect r;
  if (PageCalls::moduleRect(message, m_iModule, &r)) m_pListener->setDialogRect(r.x(), r.y(), r.width(), r.height());
}

void CMessageDetail::onSetWndRect(Web::CWebBaseMsg* message) {
  QRect r;
  if (PageCalls::moduleRect(message, m_iModule, &r)) m_pListener->setWndRect(r.x(), r.y(), r.width(), r.height());
}

void CMessageDetail::onOpenVideo(Web::CWebBaseMsg* message) {
  // The cast is unchecked and relies on the method name having fixed the message's class.
  auto* m = static_cast<Web::ChannelInfoMsg*>(message);
  if (m->module != m_iModule) return;
  m_pListener->openVideo(toPaneChannels(m->channels, PageChannelFields::MessageDetailOpen));
}

void CMessageDetail::onOpenRecord(Web::CWebBaseMsg* message) {
  auto* m = static_cast<Web::OpenRecordMsg*>(message);
  if (m->module != m_iModule) return;
  OpenRecordInfo_t info;
  info.recordTime = m->recordTime;
  info.recordLengthOfTime = m->recordLengthOfTime;
  info.channels = toPaneChannels(m->channels, PageChannelFields::MessageDetailOpen);
  // The record lives on this stack frame, so the listener must copy what it needs after returning.
  m_pListener->openRecord(&info);
}

void CMessageDetail::onCloseVideo(Web::CWebBaseMsg* message) {
  auto* m = static_cast<Web::ChannelInfoMsg*>(message);
  // An empty list closes nothing, whereas onOpenVideo passes an empty list on.
  if (m->module != m_iModule || m->channels.isEmpty()) return;
  m_pListener->closeVideo(toPaneChannels(m->channels, PageChannelFields::Close));
}

void CMessageDetail::onWndVideoStatusNotify(int, int, VideoWndInfo_t) {}

void CMessageDetail::replyMessageNotify(QString& messageID) {
  if (m_pManager) m_pManager->notifyReplyMessageNotify(messageID);
}
