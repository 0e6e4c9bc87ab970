/*
 * Runs the one video window of the message-detail page and its floating button bar. openRecord
 * leads to a record query, whose last answer reaches onEndQueryRecordNotify and either starts
 * playback of the alarm window or reports that there is no record. Playback reads the alarm
 * information from the logic object, so it must be stored there before a query starts. Status
 * reports of the window update the bar and m_bPlaybackEnded before they go on to the logic.
 */
#include "QMessageDetail.h"

#include <QCursor>
#include <QDateTime>
#include <QEvent>

#include "CEventHub.h"
#include "CommonUI/VideoPlay/QMessageVideoBar.h"
#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "kxgui/KxMessageNotify.h"

namespace {

const int kWindow = 0;
const int kWindowClosed = 0;
const char kDayFormat[] = "yyyy-MM-dd";
const char kTimeFormat[] = "yyyy-MM-dd HH:mm:ss";
const char kPause[] = "VB_Pause";
const char kAudio[] = "VB_Audio";
const char kFullScreen[] = "VB_FullScreen";
const int kTalkConflict = -2;
// Full screen lies inside the page's dialog, clear of its title and its buttons.
const QMargins kDialogMargins(10, 60, 10, 80);

// Both records must be valid, so an empty window never matches, even if the ids are equal.
bool sameChannel(const ChannelInfo_t& a, const ChannelInfo_t& b) {
  return a.valid && b.valid && a.deviceId == b.deviceId && a.channelId == b.channelId;
}

// Formats in local time, which makes a day text comparable with QDate::currentDate in queryRecord.
QString localText(int seconds, const char* format) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QLatin1String(format));
}

}  // namespace

QMessageDetail::QMessageDetail(QWidget* parent) : QCustomWidget(parent) {
  setObjectName(QStringLiteral("QMessageDetail"));
  setMouseTracking(true);
  m_pFrame = new QVideoFrame(CMessageDetail::kModule, this);
  m_pFrame->createWnds(1);
  m_pFrame->setSplitCount(1);
  m_pFrame->installEventFilter(this);
  m_pFrame->show();
  connect(m_pFrame, &QVideoFrame::sgnWndVideoStatusNotify, this, &QMessageDetail::onWndVideoStatusNotify);
  connect(m_pFrame, &QVideoFrame::sgnEndQueryRecordNotify, this, &QMessageDetail::onEndQueryRecordNotify);
  m_pBar = new QMessageVideoBar(m_pFrame);
  // As a Qt::Tool the bar is a top-level window although the frame is its parent: it is placed in
  // global coordinates, yet deleted with the frame.
  m_pBar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  m_pBar->setWindowOpacity(kBarOpacity);
  m_pBar->installEventFilter(this);
  m_pBar->hide();
  connect(m_pBar, &QMessageVideoBar::sgnButtonClicked, this, &QMessageDetail::onVideoBarBtnClick);
  m_pBar->setButtonsVisible({kFullScreen, kAudio, kPause}, true);
  // Created after the frame, because openVideo, closeVideo and openRecord use the frame without a
  // null test.
  m_pLogic = new CMessageDetail(CMessageDetail::kModule, this);
  connect(CGlobalEvent::getInstance(), &CGlobalEvent::sgnClickAwakenDeviceBtn, this,
          &QMessageDetail::onClickAwakenDeviceBtn);
}

QMessageDetail::~QMessageDetail() {
  // Its children close their panes as they go and tell of it: not to this half-destroyed object
  // (QWidget's destructor deletes the children after this one has run).
  if (m_pFrame) disconnect(m_pFrame, nullptr, this, nullptr);
  if (m_pBar) disconnect(m_pBar, nullptr, this, nullptr);
  CMessageDetail* logic = m_pLogic;
  // Cleared before the delete, so that a slot called meanwhile finds no logic and leaves it alone.
  m_pLogic = nullptr;
  delete logic;
}

void QMessageDetail::setWebViewManager(Web::IWebViewManager* manager) {
  if (m_pLogic) m_pLogic->setWebViewManager(manager);
}

// --- the page's calls ---

void QMessageDetail::setWndRect(int x, int y, int width, int height) {
  // Kept as well as applied, since leaving full screen returns to this rectangle.
  m_pageRect = QRect(x, y, width, height);
  setGeometry(m_pageRect);
  show();
}

void QMessageDetail::setDialogRect(int x, int y, int width, int height) { m_dialogRect = QRect(x, y, width, height); }

void QMessageDetail::openVideo(QList<ChannelInfo_t> channels) { m_pFrame->openVideo(channels); }

void QMessageDetail::closeVideo(QList<ChannelInfo_t> channels) {
  m_pFrame->closeChannels(channels);
  hide();
  setFullScreen(false);
}

void QMessageDetail::openRecord(OpenRecordInfo_t* info) {
  if (!info || !m_pLogic) return;
  // Stored before the query: the answer may come within this very call, when the day is cached,
  // and playAlarmWindow then reads the information from the logic.
  m_pLogic->setRecordInfo(*info);
  if (info->channels.isEmpty()) return;
  // The window's information is replaced only for another channel: replacing it drops the days
  // the window holds, which a second alarm of the same channel plays from.
  const ChannelInfo_t& channel = info->channels.first();
  const VideoWndInfo_t current = m_pFrame->getVideoWndInfo(kWindow);
  // The same channel without messageVideo also gets new information, so the flag is set before the
  // query starts.
  if (!current.messageVideo || !sameChannel(current.channelInfo, channel)) {
    VideoWndInfo_t wnd;
    wnd.channelInfo = channel;
    wnd.messageVideo = true;
    m_pFrame->setVideoWndInfo(kWindow, wnd);
  }
  const AlarmWindow w = alarmWindow(*info, QDateTime::currentSecsSinceEpoch());
  queryRecord(kWindow, kPurposeAlarmWindow, localText(w.queryBegin, kTimeFormat), localText(w.queryEnd, kTimeFormat),
              w.queryBegin);
}

// A past day that the window holds already is answered from its cache; today may have grown.
void QMessageDetail::queryRecord(int window, int purpose, const QString& beginText, const QString& endText,
                                 int beginSeconds) {
  // The local day of the begin time is the whole cache key; the end time plays no part in the
  // lookup.
  const QString day = localText(beginSeconds, kDayFormat);
  const QString today = QDate::currentDate().toString(QLatin1String(kDayFormat));
  const RecordCache_t cached = m_pFrame->getRecordQueryResult(window);
  if (day != today && cached.contains(day)) {
    RecordQueryResult_t answer = cached.value(day);
    // The cached answer may stem from another query, so it takes this one's window, purpose and
    // time before the handler, which goes by the purpose, is called directly.
    answer.wndIndex = window;
    answer.purpose = purpose;
    answer.queryTime = beginSeconds;
    onEndQueryRecordNotify(answer);
    return;
  }
  m_pFrame->startQueryRecord(window, purpose, beginText, endText, beginSeconds);
}

// Only the last answer of a query tells whether the day has records: the earlier ones carry
// parts of its list, which the window's cache collects.
void QMessageDetail::onEndQueryRecordNotify(RecordQueryResult_t result) {
  if (!result.lastAnswer) return;
  // An empty last answer still means records when earlier parts came before it: result 0 with
  // answerNo 3 gives true, result 0 with answerNo 1 gives false.
  const bool hasRecords = result.result > 0 || result.answerNo > 1;
  // Records found for another purpose start nothing here, whereas a day without records brings the
  // notice and the close for every purpose.
  if (hasRecords && result.purpose != kPurposeAlarmWindow) return;
  // A day can have records but none for the alarm window; playAlarmWindow then returns nonzero and
  // control falls through to the notice.
  if (hasRecords && playAlarmWindow() == 0) return;
  notify(QT_TR_NOOP("No Video Record"));
  m_pFrame->closeWnd(result.wndIndex);
}

int QMessageDetail::playAlarmWindow() {
  if (!m_pLogic) return -1;
  // Worked out again from the stored alarm information and the current time, not carried over from
  // the query.
  const AlarmWindow w = alarmWindow(m_pLogic->getRecordInfo(), QDateTime::currentSecsSinceEpoch());
  return playbackByTime(kWindow, w.playBegin, w.playEnd);
}

// Returns 0 once playback has been requested, -1 without a frame, and otherwise the nonzero result
// of isRangeInRecord unchanged.
int QMessageDetail::playbackByTime(int window, int begin, int end) {
  if (!m_pFrame) return -1;
  const int inRecord = m_pFrame->isRangeInRecord(window, unsigned(begin), unsigned(end));
  if (inRecord != 0) return inRecord;
  m_pFrame->openPlayback(window, begin, end);
  return 0;
}

// --- the window and the bar ---

void QMessageDetail::onWndVideoStatusNotify(int wndIndex, int status, VideoWndInfo_t info) {
  if (!m_pLogic) return;
  // Cleared by every report and set again below for a closed window, so a window that plays again
  // leaves the ended state.
  m_bPlaybackEnded = false;
  if (wndIndex == m_pFrame->selectedWndIndex()) syncBarState(info);
  if (status == kWindowClosed) {
    m_bPlaybackEnded = true;
    // Must follow syncBarState, which sets the same button from info.paused. The button stands at
    // paused after the end, and a click that arrives with state false replays the window.
    m_pBar->setButtonState(kPause, true);
  }
  m_pLogic->onWndVideoStatusNotify(wndIndex, status, info);
}

void QMessageDetail::syncBarState(const VideoWndInfo_t& info) {
  m_pBar->setButtonState(kPause, info.paused);
  m_pBar->setButtonState(kAudio, info.audioOn);
}

void QMessageDetail::onReplyWebMessageNotifyClick(QString& messageID) {
  if (m_pLogic) m_pLogic->replyMessageNotify(messageID);
}

void QMessageDetail::onVideoBarBtnClick(QString objectName, QVariant state) {
  if (!m_pFrame) return;
  if (objectName == QLatin1String(kFullScreen)) setFullScreen(state.toBool());
  if (objectName == QLatin1String(kAudio)) switchAudio(state.toBool());
  if (objectName == QLatin1String(kPause)) switchPause(state.toBool());
}

void QMessageDetail::switchAudio(bool on) {
  const int rc = m_pFrame->openAudio(on);
  if (rc == 0) return;
  // The request failed, so the button goes back to its opposite, whichever notice follows.
  m_pBar->setButtonState(kAudio, !on);
  if (rc == kTalkConflict) {
    notify(QT_TR_NOOP("Can't operate sound during talking"));
  } else {
    notify(on ? QT_TR_NOOP("Open sound failed!") : QT_TR_NOOP("Close sound failed!"));
  }
}

// Once the playback has ended, play means: the alarm window again from its start.
void QMessageDetail::switchPause(bool pause) {
  if (m_bPlaybackEnded && !pause) {
    if (!m_pLogic) return;
    // A local copy, because openRecord writes what it is given back into the logic.
    OpenRecordInfo_t info = m_pLogic->getRecordInfo();
    openRecord(&info);
    return;
  }
  if (m_pFrame->pauseVideo(pause) == 0) return;
  notify(pause ? QT_TR_NOOP("Pause failed!") : QT_TR_NOOP("Resume failed!"));
  m_pBar->setButtonState(kPause, !pause);
}

void QMessageDetail::onClickAwakenDeviceBtn() {
  // Goes straight to playback without a new query, so the range is checked against what the window
  // already has.
  if (m_pLogic) playAlarmWindow();
}

QRect QMessageDetail::fullScreenRect() const {
  // A dialog at (100, 50) of 800 by 600 gives (110, 110) and 780 by 460. One at most 20 wide or at
  // most 140 high leaves no valid rectangle, and the page rectangle is used.
  const QRect inDialog = m_dialogRect.marginsRemoved(kDialogMargins);
  return inDialog.isValid() ? inDialog : m_pageRect;
}

void QMessageDetail::setFullScreen(bool on) {
  setGeometry(on ? fullScreenRect() : m_pageRect);
  if (m_pBar) m_pBar->setButtonState(kFullScreen, on);
}

void QMessageDetail::notify(const char* text) {
  // Callers mark their literals with QT_TR_NOOP, since the translation tools can't find a text
  // that reaches tr as a variable.
  KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance().AddTextNotification(tr(text));
}

// Puts the bar along the bottom edge: at height 400 and bar height 40 its top is 360 below the
// widget's, converted to screen coordinates.
QPoint QMessageDetail::barPosition() const { return mapToGlobal(QPoint(rect().left(), height() - m_iBarHeight)); }

// The bar shows while the mouse is over the video or the bar itself; the events go on unchanged.
bool QMessageDetail::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_pFrame && watched != m_pBar) return QCustomWidget::eventFilter(watched, event);
  if (event->type() == QEvent::Enter && m_pBar->isHidden() && isVisible()) {
    // Placed anew at each show, because resizeEvent misses a move of the window that doesn't
    // change its size.
    m_pBar->move(barPosition());
    m_pBar->show();
  }
  if (event->type() == QEvent::Leave) {
    // A Leave also comes when the mouse passes from the video to the bar, so the cursor's position
    // decides, not the event alone.
    const QPoint cursor = QCursor::pos();
    const bool overBar = m_pBar->frameGeometry().contains(cursor);
    const bool overFrame = QRect(m_pFrame->mapToGlobal(QPoint(0, 0)), m_pFrame->size()).contains(cursor);
    if (!overBar && !overFrame) m_pBar->hide();
  }
  return QCustomWidget::eventFilter(watched, event);
}

void QMessageDetail::resizeEvent(QResizeEvent* event) {
  QCustomWidget::resizeEvent(event);
  m_pFrame->setGeometry(rect());
  m_pBar->setFixedSize(width(), m_iBarHeight);
  m_pBar->setButtonsFixedSize(kBarButtonSide, kBarButtonSide);
  m_pBar->move(barPosition());
}

// The bar is a window of its own: it would stay on screen over another menu.
void QMessageDetail::hideEvent(QHideEvent* event) {
  QCustomWidget::hideEvent(event);
  m_pBar->hide();
}
