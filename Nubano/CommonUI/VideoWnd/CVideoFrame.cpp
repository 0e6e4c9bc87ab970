/*
 * Runs a grid of video panes: it owns them, picks the split layout, opens channels in them and
 * passes commands to the selected one. Most per-window calls look the pane up by index and do
 * nothing, or return a default, when there is none. Stepping a playback uses the pane's cached day
 * records and may start a record query. Query answers come in through NotifyMediaEvent on a
 * library thread, are posted to the hand-off, and are checked and cached in handleMediaEvent
 * before the listener hears of them.
 */
#include "CommonUI/VideoWnd/CVideoFrame.h"

#include <QDateTime>
#include <algorithm>

#include "CommonUI/VideoWnd/CWndSplitConfig.h"
#include "CommonUI/VideoWnd/GridLayout.h"
#include "CommonUI/VideoWnd/QVideoWnd.h"
#include "CommonUI/VideoWnd/StrevoRecords.h"
#include "ConfigInfo/CBaseInfo.h"

namespace {

const int kNoWindow = -1;
// Returned when another pane's talk is in the way, and also when a step finds no cached record to
// go to.
const int kResultConflict = -2;
// Returned by a step that had to start a query for the previous day first; the step itself has not
// been made.
const int kResultQuerying = -3;
const int kPlaying = 3;
const char kDayFormat[] = "yyyy-MM-dd";

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }
QByteArray token() { return ConfigInfo::CBaseInfo::getInstance()->getZuvToken().toUtf8(); }

QString dayText(const QDate& d) { return d.toString(QLatin1String(kDayFormat)); }
qint64 dayStart(const QDate& d) { return QDateTime(d, QTime(0, 0)).toSecsSinceEpoch(); }

// The comparison is not symmetric: a listed channelId of -1 stands for every channel of the
// device, while the shown channel is taken literally.
bool sameChannel(const ChannelInfo_t& shown, const ChannelInfo_t& listed) {
  return shown.deviceId == listed.deviceId && (shown.channelId == listed.channelId || listed.channelId == -1);
}

}  // namespace

CVideoFrame::CVideoFrame(int frameId, IVideoFrameListener* listener)
    : m_pListener(listener), m_iFrameId(frameId), m_pHandOff(new CGuiHandOff()) {
  // Events can arrive from here on, so the hand-off they are posted to is created before, in the
  // initializer list.
  Strevo::IStrevo::GetInstance()->addObserver(this);
}

CVideoFrame::~CVideoFrame() {
  // Observing ends before the hand-off is deleted, because NotifyMediaEvent posts to it.
  Strevo::IStrevo::GetInstance()->removeObserver(this);
  // Answers already handed over are dropped with the hand-off.
  delete m_pHandOff;
  m_pHandOff = nullptr;
  // A pane's close reports to the listener; the grid is going, so it hears nothing more.
  m_pListener = nullptr;
  for (QVideoWnd* w : m_windows) delete w;
  m_windows.clear();
}

// --- windows and layout ---

void CVideoFrame::createWnds(int n, QWidget* parent) {
  // Indexes run from 0, and each pane is in the map before the listener is told, so the listener
  // can look it up at once.
  for (int i = 0; i < n; ++i) {
    auto* wnd = new QVideoWnd(parent, i);
    m_windows.insert(i, wnd);
    if (m_pListener) m_pListener->onWndCreated(wnd, i);
  }
}

void CVideoFrame::applyWndOptionToWnds(int key, bool value) {
  for (QVideoWnd* w : m_windows) w->setWndOption(key, value);
}

void CVideoFrame::setSplitCount(int count) { setLayout(GridLayout::layoutIndexForCount(count)); }

void CVideoFrame::setLayout(int index) {
  // Limits the layout to what the created panes can fill.
  index = std::min(index, GridLayout::layoutIndexForCount(wndCount()));
  const SplitInfo_t* layout = CWndSplitConfig::instance()->get(index);
  if (!layout) return;
  m_iLayoutIndex = index;
  // The cells of a layout are worked out on first use and kept for cellRect.
  if (!m_cellMap.contains(index)) m_cellMap.insert(index, GridLayout::windowCells(*layout));
  // Setting both counts also ends a single-window view, which is why autoSplit may set the current
  // layout again.
  m_iLayoutWndCount = m_iVisibleWndCount = layout->count;
  // Going from 9 to 4 windows with window 6 selected moves the selection to 0, while window 3
  // would stay selected. The listener learns of it before the relayout.
  if (m_iSelectedWndIndex >= layout->count) {
    m_iSelectedWndIndex = 0;
    if (m_pListener) m_pListener->onSelectWnd(0);
  }
  if (m_pListener) m_pListener->onRelayoutWnds();
}

// No window gives an empty rectangle. A single shown window, an unknown layout or an index outside
// the layout's cells gives the whole area.
QRectF CVideoFrame::cellRect(int window, const QRectF& area, int shown) const {
  if (window == kNoWindow) return QRectF(0, 0, 0, 0);
  if (shown <= 1) return area;
  const SplitInfo_t* layout = CWndSplitConfig::instance()->get(m_iLayoutIndex);
  const auto cells = m_cellMap.constFind(m_iLayoutIndex);
  if (!layout || cells == m_cellMap.constEnd() || window < 0 || window >= int(cells->size())) return area;
  return GridLayout::cellRect(*layout, (*cells)[window], area);
}

void CVideoFrame::autoSplit(int count, int free, int n) {
  // free counts from the selected window to the end of the layout. With 4 windows and window 1
  // selected it is 3, so three channels fit and a fourth asks for a larger layout. From 16 windows
  // on the layout is not enlarged.
  if (count >= 16 || free >= n) {
    // Single-window view is left when several channels come.
    if (m_iVisibleWndCount == 1 && n > 1) setLayout(m_iLayoutIndex);
    return;
  }
  const int index = GridLayout::largerLayoutFor(count, free, n);
  if (index != GridLayout::kNoChange) setLayout(index);
}

// --- window contents ---

void CVideoFrame::openVideo(const QList<ChannelInfo_t>& channels) {
  autoSplit(m_iLayoutWndCount, m_iLayoutWndCount - m_iSelectedWndIndex, channels.size());
  // The listener moves the selection on after each open: the first window is taken once.
  const int first = m_iSelectedWndIndex;
  // Channels beyond the last window of the layout are not opened. The layout has been settled by
  // now, so the count here already includes any windows gained.
  const int m = std::min(m_iLayoutWndCount - first, int(channels.size()));
  for (int i = 0; i < m; ++i) {
    const int k = first + i;
    QVideoWnd* wnd = getWnd(k);
    if (!wnd) continue;
    const int r = openChannelInWnd(wnd, channels[i], true);
    if (m_pListener) m_pListener->onBeforeOpenNewVideo(wnd, k, r);
  }
}

void CVideoFrame::reopenVideo(int i) {
  QVideoWnd* w = getWnd(i);
  if (!w) return;
  // A pane that is already playing is left alone unless its playMode is 1. The others open their
  // own channel again without a reset.
  if (w->getVideoState() != kPlaying || w->getVideoWndInfo().playMode == 1)
    openChannelInWnd(w, w->getVideoWndInfo().channelInfo, false);
}

// Replaces what a pane shows. The last frame is captured before closeVideo, while it is still the
// old video's, and goes to startRealPlay as the picture. With reset the pane is also cleared
// between closing and opening.
int CVideoFrame::openChannelInWnd(QVideoWnd* wnd, const ChannelInfo_t& channel, bool reset) {
  if (!wnd) return -1;
  const QString picture = wnd->captureLastFrame();
  wnd->closeVideo();
  if (reset) wnd->resetWnd();
  return wnd->startRealPlay(channel, picture);
}

// Runs the action on the panes whose valid channel matches the list. The break limits it to one
// run per pane, even if the list names both the channel and its whole device.
template <class Action>
void CVideoFrame::forEachChannelWnd(const QList<ChannelInfo_t>& channels, Action action) {
  for (QVideoWnd* w : m_windows) {
    const ChannelInfo_t shown = w->getVideoWndInfo().channelInfo;
    if (!shown.valid) continue;
    for (const ChannelInfo_t& c : channels) {
      if (!sameChannel(shown, c)) continue;
      action(w);
      break;
    }
  }
}

void CVideoFrame::closeChannels(const QList<ChannelInfo_t>& channels) {
  forEachChannelWnd(channels, [](QVideoWnd* w) { w->closeVideo(); });
}

void CVideoFrame::removeChannels(const QList<ChannelInfo_t>& channels) {
  // Unlike closeChannels, this also resets the pane after closing it.
  forEachChannelWnd(channels, [](QVideoWnd* w) {
    w->closeVideo();
    w->resetWnd();
  });
}

void CVideoFrame::closeWnd(int i) {
  if (QVideoWnd* w = getWnd(i)) w->closeVideo();
}

void CVideoFrame::closeAllWnds() {
  for (QVideoWnd* w : m_windows) w->closeVideo();
}

void CVideoFrame::setWndChannelInfo(int i, const ChannelInfo_t& channel) {
  if (QVideoWnd* w = getWnd(i)) w->setChannelInfo(channel);
}

VideoWndInfo_t CVideoFrame::getVideoWndInfo(int i) const {
  QVideoWnd* w = getWnd(i);
  return w ? w->getVideoWndInfo() : VideoWndInfo_t();
}

void CVideoFrame::setVideoWndInfo(int i, const VideoWndInfo_t& info) {
  if (QVideoWnd* w = getWnd(i)) w->setVideoWndInfo(info);
}

channelSnapShotInfo_t CVideoFrame::getChannelSnapShotInfo(int i) {
  channelSnapShotInfo_t info;
  QVideoWnd* w = getWnd(i);
  if (!w) return info;
  info.filePath = w->captureLastFrame();
  const ChannelInfo_t c = w->getVideoWndInfo().channelInfo;
  info.channelId = c.channelId;
  info.deviceId = c.deviceId;
  return info;
}

// Plays the given span, in seconds since 1970, on the channel the pane already has; none is
// passed. The picture is captured before the close, as in openChannelInWnd.
void CVideoFrame::openPlayback(int i, int begin, int end) {
  QVideoWnd* w = getWnd(i);
  if (!w) return;
  const QString picture = w->captureLastFrame();
  w->closeVideo();
  w->openPlayback(begin, end, picture);
}

QList<qint64> CVideoFrame::getFrameTimes() const {
  QList<qint64> times;
  for (int i = 0; i < wndCount(); ++i) {
    QVideoWnd* w = getWnd(i);
    // A missing pane adds 0, so that position in the list and window index stay the same.
    times.append(w ? w->getFrameTime() : 0);
  }
  return times;
}

RecordCache_t CVideoFrame::getRecordQueryResult(int i) const {
  QVideoWnd* w = getWnd(i);
  return w ? w->getRecordCache() : RecordCache_t();
}

void CVideoFrame::applyPrivacyModeChange(const DevicePrivacyModeChange_t& change) {
  ChannelInfo_t listed;
  listed.deviceId = change.deviceId;
  listed.channelId = change.channelId;
  // listed has no valid flag set, which is fine because forEachChannelWnd tests that flag only on
  // the pane's channel. Code "0" makes the pane treat the change like a successful answer of its
  // own query.
  forEachChannelWnd({listed}, [&change](QVideoWnd* w) {
    DevicePrivacyModeStatus_t status;
    status.code = QStringLiteral("0");
    status.status = change.status;
    w->onDevicePrivacyModeNotify(status);
  });
}

// --- commands to the selected window ---

int CVideoFrame::setSpeed(int speed) {
  QVideoWnd* w = selectedWnd();
  // For this and the commands below, -1 is the result when no window is selected.
  return w ? w->setPlaySpeed(speed) : -1;
}

int CVideoFrame::pauseVideo(bool pause) {
  QVideoWnd* w = selectedWnd();
  return w ? w->pauseVideo(pause) : -1;
}

int CVideoFrame::recordVideo(bool start) {
  QVideoWnd* w = selectedWnd();
  return w ? w->recordVideo(start) : -1;
}

int CVideoFrame::snapshotVideo() {
  QVideoWnd* w = selectedWnd();
  return w ? w->snapshotVideo() : -1;
}

// Only one pane may talk at a time. The selected pane is left out of the check, so it can end its
// own talk.
int CVideoFrame::talkVideo(bool start) {
  QVideoWnd* selected = selectedWnd();
  if (!selected) return -1;
  for (QVideoWnd* w : m_windows)
    if (w != selected && w->getVideoWndInfo().talking) return kResultConflict;
  return selected->talk(start);
}

// Refused while any pane talks, the selected one included. Otherwise the sounding panes are
// silenced first, and if one cannot be, its error is returned and the selected pane is not
// touched.
int CVideoFrame::openAudio(bool on) {
  QVideoWnd* selected = selectedWnd();
  if (!selected) return -1;
  for (QVideoWnd* w : m_windows)
    if (w->getVideoWndInfo().talking) return kResultConflict;
  if (on) {
    // One window sounds at a time.
    for (QVideoWnd* w : m_windows) {
      if (w == selected || !w->getVideoWndInfo().audioOn) continue;
      const int r = w->setAudio(false);
      if (r != 0) return r;
    }
  }
  return selected->setAudio(on);
}

int CVideoFrame::closeAllAudio(bool on) {
  // Only switching off is supported for all panes together; a request to switch on gives -1.
  if (on || !selectedWnd()) return -1;
  for (QVideoWnd* w : m_windows) {
    if (!w->getVideoWndInfo().audioOn) continue;
    const int r = w->setAudio(false);
    if (r != 0) return r;
  }
  return 0;
}

int CVideoFrame::changeDefinition(int mode) {
  QVideoWnd* w = selectedWnd();
  if (!w) return -1;
  ChannelInfo_t c = w->getVideoWndInfo().channelInfo;
  // Choosing the mode already in use leaves the video running. Another mode needs a full reopen,
  // done with a copy of the channel record that carries the new mode.
  if (mode != c.definitionMode) {
    c.definitionMode = mode;
    openChannelInWnd(w, c, false);
    w->setOpenPending(false);
  }
  return 0;
}

int CVideoFrame::setRecordType(int source) {
  QVideoWnd* w = selectedWnd();
  if (!w) return -1;
  w->setRecordType(source);
  return 0;
}

int CVideoFrame::openSoundAlarm(bool on) {
  QVideoWnd* w = selectedWnd();
  return w ? w->openSoundAlarm(on) : -1;
}

int CVideoFrame::openLightAlarm(bool on) {
  QVideoWnd* w = selectedWnd();
  return w ? w->openLightAlarm(on) : -1;
}

// --- stepping a playback ---

void CVideoFrame::playFrom(qint64 begin) {
  // The end is the present moment, so the playback can run on past the segment it starts in.
  openPlayback(m_iSelectedWndIndex, int(begin), int(QDateTime::currentSecsSinceEpoch()));
}

int CVideoFrame::stepPlayback(int step) {
  QVideoWnd* w = selectedWnd();
  if (!w) return -1;
  const int byTime = w->isPlayByTime();
  if (byTime == -1) return -1;
  const qint64 t = w->getFrameTime();
  // Before the first frame the time reads 0: there is nothing to step from (a step would seek to
  // an offset from 1970).
  if (t == 0) return -1;
  // Playback by time seeks by offset from its begin. With begin 1000 and time 1005, a step of -2
  // seeks to 3, while a step of -10 gives -5, which lies before the begin, so playback is opened
  // again at 995.
  if (byTime == 1) {
    const qint64 offset = t - w->getRecordBeginTime() + step;
    if (offset > 0) {
      w->seek(int(offset));
    } else {
      playFrom(t + step);
    }
    return 0;
  }
  const RecordInfo_t current = w->getCurrentRecordInfo();
  const RecordCache_t cache = w->getRecordCache();
  // The neighbours of the current segment are found through its day's list, so without that day
  // there is nothing to step through.
  if (!cache.contains(RecordCache::dayKey(RecordCache::segmentSeconds(current.beginTime)))) return kResultConflict;
  return step > 0 ? stepForward(w, t, step, current, cache) : stepBack(w, t, step, current, cache);
}

// Steps on inside the segment if enough of it is left, else to a later moment for which the cache
// shows records.
int CVideoFrame::stepForward(QVideoWnd* w, qint64 t, int step, const RecordInfo_t& current,
                             const RecordCache_t& cache) {
  const qint64 s0 = RecordCache::segmentSeconds(current.beginTime);
  const qint64 remain = qint64(RecordCache::segmentSeconds(current.endTime)) - t;
  if (remain >= kStepSeconds || remain < 0) {
    // The offset counts from the segment's begin: time 1040 in a segment from 1000 with a step of
    // 10 seeks to 50.
    w->seek(int(t - s0 + step));
    return 0;
  }
  std::vector<RecordInfo_t> list = cache.value(RecordCache::dayKey(s0)).records;
  int j0 = current.index + 1;
  // After the last segment of a day the search goes on from the top of the next day's list, which
  // has to be cached already; no query is started in this direction.
  if (current.index == int(list.size()) - 1) {
    const QString next = dayText(QDateTime::fromSecsSinceEpoch(t).date().addDays(1));
    if (!cache.contains(next)) return kResultConflict;
    list = cache.value(next).records;
    j0 = 0;
  }
  const qint64 target = t + step;
  if (RecordCache::timeInRecord(cache, unsigned(target)) == 0) {
    playFrom(target);
    return 0;
  }
  // The target lies in a gap. A later segment that ends after it only proves that something is
  // left to play; playback still opens at the target.
  for (int j = std::max(j0, 0); j < int(list.size()); ++j) {
    if (RecordCache::segmentSeconds(list[j].endTime) > target) {
      playFrom(target);
      return 0;
    }
  }
  return kResultConflict;
}

// The step is negative here. Inside the segment it is a seek; otherwise it counts recorded time
// back through earlier segments, so gaps between them do not use up the step.
int CVideoFrame::stepBack(QVideoWnd* w, qint64 t, int step, const RecordInfo_t& current, const RecordCache_t& cache) {
  const qint64 s0 = RecordCache::segmentSeconds(current.beginTime);
  const qint64 offset = t - s0;
  if (offset >= kStepSeconds) {
    w->seek(int(offset + step));
    return 0;
  }
  std::vector<RecordInfo_t> list = cache.value(RecordCache::dayKey(s0)).records;
  int j0 = current.index - 1;
  // The first segment of a day has its predecessor in the previous day's list. If that day is not
  // cached, it is queried whole and the caller has to step again once the answer is in.
  if (current.index == 0) {
    const QDate previous = QDateTime::fromSecsSinceEpoch(s0).date().addDays(-1);
    if (!cache.contains(dayText(previous))) {
      const VideoWndInfo_t info = w->getVideoWndInfo();
      // The previous day's midnight goes along as the query time; handleMediaEvent later derives
      // the day key from it.
      startQueryRecord(m_iSelectedWndIndex, 0, dayText(previous) + " 00:00:00", dayText(previous) + " 23:59:59",
                       int(dayStart(previous)), info.channelInfo, info.recordSource);
      return kResultQuerying;
    }
    list = cache.value(dayText(previous)).records;
    j0 = int(list.size()) - 1;
  }
  const qint64 target = t + step;
  if (RecordCache::timeInRecord(cache, unsigned(target)) == 0) {
    playFrom(target);
    return 0;
  }
  // The part of the step that the current segment cannot cover.
  const qint64 before = kStepSeconds - offset;
  qint64 rest = before;
  for (int j = std::min(j0, int(list.size()) - 1); j >= 0; --j) {
    const qint64 s = RecordCache::segmentSeconds(list[j].beginTime);
    const qint64 e = RecordCache::segmentSeconds(list[j].endTime);
    // With 7 seconds still to go back and earlier segments of 3 and 20 seconds, the first is too
    // short and leaves 4. The second is long enough, so playback starts 4 seconds before its end.
    if (s < target && e < target && e - s > rest) {
      playFrom(e - rest);
      return 0;
    }
    rest -= e - s;
  }
  // An unchanged rest means no recorded time was found before the current segment. If there was
  // some but too little, playback starts at the first segment of the list.
  if (rest == before || list.empty()) return kResultConflict;
  playFrom(RecordCache::segmentSeconds(list.front().beginTime));
  return 0;
}

// --- record queries ---

void CVideoFrame::startQueryRecord(int window, int purpose, const QString& begin, const QString& end, int queryTime,
                                   const ChannelInfo_t& channel, int recordSource) {
  QVideoWnd* w = getWnd(window);
  if (!channel.valid || !w) return;
  Strevo::RecordParam param;
  param.nWndIndex = window;
  // Every source other than 0 is sent as 1.
  param.nCloud = recordSource != 0 ? 1 : 0;
  param.szDeviceId = utf8(channel.deviceId);
  param.szBeginTime = utf8(begin);
  param.szEndTime = utf8(end);
  param.szToken = token().toStdString();
  param.nChannel = channel.channelId;
  param.nPurpose = purpose;
  param.nQueryTime = queryTime;
  // Together with the window index, this id comes back in the event and brings the answer to this
  // grid and pane.
  param.nRequesterId = m_iFrameId;
  param.nAccessSource = channel.accessSource;
  Strevo::IStrevo::GetInstance()->QueryRecord(param);
  w->onHandleQueryRecordEvent();
}

void CVideoFrame::queryRecordBitmap(int window, int year, int month) {
  QVideoWnd* w = getWnd(window);
  if (!w) return;
  const VideoWndInfo_t info = w->getVideoWndInfo();
  // A pane without a definite channel has no month to ask about.
  if (info.channelInfo.deviceId.isEmpty() || info.channelInfo.channelId == -1) return;
  // The UTF-8 arrays behind these pointers are temporaries that live only until this statement
  // ends.
  Strevo::IStrevo::GetInstance()->QueryRecordBitmap(info.recordSource, token().constData(),
                                                    info.channelInfo.deviceId.toUtf8().constData(),
                                                    info.channelInfo.channelId, year, month);
}

int CVideoFrame::isTimeInRecord(int window, unsigned t) const {
  QVideoWnd* w = getWnd(window);
  // A missing window gives -1, the same as a day that is not cached.
  return w ? RecordCache::timeInRecord(w->getRecordCache(), t) : -1;
}

int CVideoFrame::isRangeInRecord(int window, unsigned begin, unsigned end) const {
  QVideoWnd* w = getWnd(window);
  if (!w) return -1;
  const RecordCache_t cache = w->getRecordCache();
  return cache.isEmpty() ? -1 : RecordCache::rangeInRecord(cache, begin, end);
}

void CVideoFrame::NotifyMediaEvent(const Strevo::MediaEvent& event) {
  if (event.nKind != Strevo::MEDIA_EVENT_RECORD_QUERY && event.nKind != Strevo::MEDIA_EVENT_RECORD_BITMAP) return;
  if (event.nRequesterId != m_iFrameId) return;  // another grid's answer: not even copied
  // The event is captured by value, since the work runs after this call has returned. Capturing
  // this is sound because the destructor deletes the hand-off, and the queued work with it.
  m_pHandOff->post([this, event] { handleMediaEvent(event); });
}

void CVideoFrame::handleMediaEvent(const Strevo::MediaEvent& event) {
  // The pane is looked up only now, on the hand-off's thread, so the panes are not touched from
  // the library's thread.
  QVideoWnd* w = getWnd(event.nWndIndex);
  if (event.nRequesterId != m_iFrameId || !w || !m_pListener) return;
  if (event.nKind == Strevo::MEDIA_EVENT_RECORD_BITMAP) {
    QueryRecordBitmapResult_t bitmap;
    bitmap.result = event.nResult;
    bitmap.year = event.nYear;
    bitmap.month = event.nMonth;
    bitmap.bitmap = StrevoRecords::text(event.szBitmap);
    m_pListener->onEndQueryRecordBitmap(bitmap);
    return;
  }
  const VideoWndInfo_t info = w->getVideoWndInfo();
  const ChannelInfo_t& c = info.channelInfo;
  // The pane may have changed its channel or record source since the query was sent. Such an
  // answer is dropped, or the cache would mix the records of two channels.
  if (!c.valid || utf8(c.deviceId) != event.szDeviceId || c.channelId != event.nChannel ||
      event.nKind != Strevo::MEDIA_EVENT_RECORD_QUERY || info.recordSource != event.nRecordSource)
    return;
  RecordQueryResult_t answer;
  answer.wndIndex = event.nWndIndex;
  answer.recordSource = event.nRecordSource;
  answer.requesterId = m_iFrameId;
  answer.beginTime = StrevoRecords::text(event.szBeginTime);
  answer.endTime = StrevoRecords::text(event.szEndTime);
  answer.queryTime = event.nQueryTime;
  answer.purpose = event.nPurpose;
  answer.result = event.nResult;
  answer.answerNo = event.nAnswerNo;
  answer.lastAnswer = event.bLastAnswer;
  const QDate day = QDateTime::fromSecsSinceEpoch(event.nQueryTime).date();
  const qint64 start = dayStart(day);
  for (const Strevo::RecordInfo& r : event.records) {
    // Segments of the evening before the day are dropped until the first that reaches into it.
    if (answer.records.empty() && RecordCache::segmentSeconds(StrevoRecords::text(r.szEndTime)) <= start) continue;
    answer.records.push_back(StrevoRecords::fromLibrary(r));
  }
  const QString key = dayText(day);
  // Has to be read before addDayRecords, which would make the day non-empty. It marks the answer
  // that brings a day its first segments.
  if (w->getDayRecords(key).records.empty() && !answer.records.empty()) answer.newRecords = true;
  // An answer without segments is stored too, so the day counts as cached and timeInRecord can
  // return -2 for it. The listener is told afterwards and finds the cache up to date.
  w->addDayRecords(key, answer);
  m_pListener->onEndQueryRecord(answer);
}
