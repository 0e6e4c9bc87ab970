/*
 * Puts a widget around the grid model: calls go down to the model, and the model's and panes'
 * reports come back as signals. The model decides how many windows are visible, which one is
 * selected and where the cells lie; this code moves the panes into those cells and paints the
 * lines and the border in the gaps left between them. Operations do nothing, or return -1 or an
 * empty value, once the model pointer is null, which is the case during destruction. Layout has to
 * run again after a change of size or of the visible count, because the panes are placed by hand
 * and not by a Qt layout.
 */
#include "CommonUI/VideoWnd/QVideoFrame.h"

#include <QDateTime>
#include <QPainter>

#include "SkinStyle.h"

namespace {

// Has to equal the state that QVideoWnd sends in sgnWndVideoStatusNotify for a playing video; the
// number is defined separately in both files.
const int kPlaying = 3;
const char kDayFormat[] = "yyyy-MM-dd";
const char kTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

}  // namespace

QVideoFrame::QVideoFrame(int frameId, QWidget* parent) : QWidget(parent) {
  // The widget hands itself over as the listener, so the model can call the on... methods below
  // directly.
  m_frame = new CVideoFrame(frameId, this);
  setObjectName(QStringLiteral("QVideoFrame"));
  applySkinStyleSheet(this);
}

QVideoFrame::~QVideoFrame() {
  // The panes report their close while the model deletes them: by then the widget no longer
  // forwards anything to the model.
  CVideoFrame* frame = m_frame;
  m_frame = nullptr;
  delete frame;
}

// --- operations, forwarded to the model ---

void QVideoFrame::setWndOption(int key, bool on) {
  if (!m_frame) return;
  m_frame->setWndOption(key, on);
  // Keeping the aspect ratio is carried out by the panes, so this option is also handed on to them
  // under their own key; the other keys stop at the model.
  if (key == CVideoFrame::kOptionKeepAspect) m_frame->applyWndOptionToWnds(CVideoWnd::kOptionKeepAspect, on);
}

void QVideoFrame::createWnds(int n) {
  if (m_frame) m_frame->createWnds(n, this);
}
void QVideoFrame::setSplitCount(int count) {
  if (m_frame) m_frame->setSplitCount(count);
}
int QVideoFrame::selectedWndIndex() const { return m_frame ? m_frame->selectedWndIndex() : -1; }
void QVideoFrame::openVideo(const QList<ChannelInfo_t>& channels) {
  if (m_frame) m_frame->openVideo(channels);
}
void QVideoFrame::reopenVideo(int i) {
  if (m_frame) m_frame->reopenVideo(i);
}
void QVideoFrame::closeChannels(const QList<ChannelInfo_t>& channels) {
  if (m_frame) m_frame->closeChannels(channels);
}
void QVideoFrame::removeChannels(const QList<ChannelInfo_t>& channels) {
  if (m_frame) m_frame->removeChannels(channels);
}
void QVideoFrame::closeWnd(int i) {
  if (m_frame) m_frame->closeWnd(i);
}
void QVideoFrame::closeAllWnds() {
  if (m_frame) m_frame->closeAllWnds();
}
void QVideoFrame::setWndChannelInfo(int i, const ChannelInfo_t& channel) {
  if (m_frame) m_frame->setWndChannelInfo(i, channel);
}
VideoWndInfo_t QVideoFrame::getVideoWndInfo(int i) const {
  return m_frame ? m_frame->getVideoWndInfo(i) : VideoWndInfo_t();
}
void QVideoFrame::setVideoWndInfo(int i, const VideoWndInfo_t& info) {
  if (m_frame) m_frame->setVideoWndInfo(i, info);
}
channelSnapShotInfo_t QVideoFrame::getChannelSnapShotInfo(int i) {
  return m_frame ? m_frame->getChannelSnapShotInfo(i) : channelSnapShotInfo_t();
}
void QVideoFrame::queryRecordBitmap(int i, int year, int month) {
  if (m_frame) m_frame->queryRecordBitmap(i, year, month);
}
int QVideoFrame::isTimeInRecord(int i, unsigned t) const { return m_frame ? m_frame->isTimeInRecord(i, t) : -1; }
int QVideoFrame::isRangeInRecord(int i, unsigned begin, unsigned end) const {
  return m_frame ? m_frame->isRangeInRecord(i, begin, end) : -1;
}
RecordCache_t QVideoFrame::getRecordQueryResult(int i) const {
  return m_frame ? m_frame->getRecordQueryResult(i) : RecordCache_t();
}
void QVideoFrame::openPlayback(int i, int begin, int end) {
  if (m_frame) m_frame->openPlayback(i, begin, end);
}
QList<qint64> QVideoFrame::getFrameTimes() const { return m_frame ? m_frame->getFrameTimes() : QList<qint64>(); }
int QVideoFrame::setSpeed(int speed) { return m_frame ? m_frame->setSpeed(speed) : -1; }
int QVideoFrame::stepPlayback(int seconds) { return m_frame ? m_frame->stepPlayback(seconds) : -1; }
int QVideoFrame::pauseVideo(bool pause) { return m_frame ? m_frame->pauseVideo(pause) : -1; }
int QVideoFrame::recordVideo(bool start) { return m_frame ? m_frame->recordVideo(start) : -1; }
int QVideoFrame::talkVideo(bool start) { return m_frame ? m_frame->talkVideo(start) : -1; }
int QVideoFrame::openAudio(bool on) { return m_frame ? m_frame->openAudio(on) : -1; }
int QVideoFrame::closeAllAudio(bool on) { return m_frame ? m_frame->closeAllAudio(on) : -1; }
int QVideoFrame::openSoundAlarm(bool on) { return m_frame ? m_frame->openSoundAlarm(on) : -1; }
int QVideoFrame::openLightAlarm(bool on) { return m_frame ? m_frame->openLightAlarm(on) : -1; }
int QVideoFrame::snapshotVideo() { return m_frame ? m_frame->snapshotVideo() : -1; }
int QVideoFrame::changeDefinition(int mode) { return m_frame ? m_frame->changeDefinition(mode) : -1; }
int QVideoFrame::setRecordType(int source) {
  if (!m_frame) return -1;
  m_frame->setRecordType(source);
  return 0;
}
void QVideoFrame::applyPrivacyModeChange(const DevicePrivacyModeChange_t& change) {
  if (m_frame) m_frame->applyPrivacyModeChange(change);
}

void QVideoFrame::startQueryRecord(int i, int purpose, const QString& begin, const QString& end, int queryTime) {
  if (!m_frame) return;
  QVideoWnd* w = m_frame->getWnd(i);
  if (!w) return;
  // Channel and record source come from the pane's current record, so the caller names just the
  // window and the time range.
  const VideoWndInfo_t info = w->getVideoWndInfo();
  m_frame->startQueryRecord(i, purpose, begin, end, queryTime, info.channelInfo, info.recordSource);
  // The start is announced only for a window with a valid channel, while the query itself is
  // passed to the model in both cases.
  if (info.channelInfo.valid)
    emit sgnStartQueryRecordNotify(i, purpose,
                                   QDateTime::fromSecsSinceEpoch(queryTime).toString(QLatin1String(kTimeFormat)));
}

void QVideoFrame::startDefaultRecordQuery(int i, const ChannelInfo_t& channel, int recordSource) {
  if (!m_frame) return;
  const QDate today = QDate::currentDate();
  const QString todayText = today.toString(QLatin1String(kDayFormat));
  // The range starts two hours before midnight, so that a recording begun late yesterday and
  // running into today is found as well. On the 10th of a month it runs from the 9th, 22:00:00, to
  // the 10th, 23:59:59.
  const QString begin = today.addDays(-1).toString(QLatin1String(kDayFormat)) + " 22:00:00";
  const QString end = todayText + " 23:59:59";
  const QString dayStart = todayText + " 00:00:00";
  // Today's 00:00:00 read as local time, in seconds since the epoch. The same moment goes out as
  // text in the signal below.
  const int queryTime = int(QDateTime::fromString(dayStart, QLatin1String(kTimeFormat)).toSecsSinceEpoch());
  m_frame->startQueryRecord(i, 0, begin, end, queryTime, channel, recordSource);
  if (channel.valid) emit sgnStartQueryRecordNotify(i, 0, dayStart);
}

// --- the model's reports ---

void QVideoFrame::onWndCreated(QVideoWnd* wnd, int) {
  // The pane's actions and video status pass through slots here, because the grid reacts to them
  // itself; talk status and reset are connected straight to the grid's own signals.
  connect(wnd, &QVideoWnd::sgnWndAction, this, &QVideoFrame::onWndAction);
  connect(wnd, &QVideoWnd::sgnWndVideoStatusNotify, this, &QVideoFrame::onWndVideoStatusNotify);
  connect(wnd, &QVideoWnd::sgnWndVideoTalkStatusNotify, this, &QVideoFrame::sgnWndVideoTalkStatusNotify);
  connect(wnd, &QVideoWnd::sgnWndResetNotify, this, &QVideoFrame::sgnWndResetNotify);
}

void QVideoFrame::onBeforeOpenNewVideo(QVideoWnd* wnd, int index, int result) {
  if (!m_frame) return;
  // An index of -1 stands for the selected window. It must be resolved before the selection moves
  // on in the next step, or the signal and the query would name the wrong window.
  if (index == -1) index = m_frame->selectedWndIndex();
  // The selection advances so that the next window is ready for the next channel. After the last
  // visible window, such as index 3 of 4, selectWnd refuses index 4 and the selection stays.
  selectWnd(index + 1);
  emit sgnBeforeOpenNewVideo(index);
  // An offline channel was stored in the pane but plays nothing, so no playing status will start
  // its record query; it is started here if the option asks for it.
  if (result == QVideoWnd::kOpenOfflineStored && m_frame->wndOption(CVideoFrame::kOptionQueryOffline) && wnd) {
    const VideoWndInfo_t info = wnd->getVideoWndInfo();
    startDefaultRecordQuery(index, info.channelInfo, info.recordSource);
  }
}

void QVideoFrame::onSelectWnd(int index) { selectWnd(index); }

void QVideoFrame::onRelayoutWnds() {
  layoutWnds();
  if (m_frame) emit sgnSplitWnd(m_frame->layoutIndex());
}

void QVideoFrame::onEndQueryRecord(RecordQueryResult_t result) { emit sgnEndQueryRecordNotify(result); }

void QVideoFrame::onEndQueryRecordBitmap(QueryRecordBitmapResult_t result) {
  emit sgnEndQueryRecordBitmapNotify(result);
}

void QVideoFrame::onWndAction(int index, Wnd_ActionType_e action, QVariant value) {
  if (!m_frame || !m_frame->getWnd(index)) return;
  switch (action) {
    case WND_ACTION_SELECT:
      selectWnd(index);
      break;
    case WND_ACTION_SINGLE_VIEW:
      toggleSingleView();
      break;
    case WND_ACTION_CLOSE_ALL:
      // The pane's context menu sends the value 1 with this action; other values are ignored.
      if (value.toInt() == 1) closeAllWnds();
      break;
  }
}

void QVideoFrame::onWndVideoStatusNotify(int index, int status, VideoWndInfo_t info) {
  // The owner hears of the status before any query is started, and also hears of those that start
  // none.
  emit sgnWndVideoStatusNotify(index, status, info);
  if (!m_frame || info.playMode != 0) return;
  const bool playingQuery = m_frame->wndOption(CVideoFrame::kOptionQueryWhenPlaying) && status == kPlaying;
  const bool privacyDevice = info.channelInfo.devAbility.contains(QLatin1String("CloseCamera"));
  // For a device with the privacy ability the query starts on each status that gets this far,
  // closed included, since its camera may be off and never report playing. Other devices need both
  // the option and the playing status.
  if (playingQuery || privacyDevice) startDefaultRecordQuery(index, info.channelInfo, info.recordSource);
}

// --- layout and painting ---

QRectF QVideoFrame::contentRect() const { return QRectF(rect().adjusted(1, 1, -1, -2)); }

void QVideoFrame::layoutWnds() {
  if (!m_frame) return;
  const QRectF area = contentRect();
  const int shown = m_frame->visibleWndCount();
  const int selected = m_frame->selectedWndIndex();
  for (int i = 0; i < m_frame->wndCount(); ++i) {
    QVideoWnd* w = m_frame->getWnd(i);
    if (!w) continue;
    // In single view the selected window is shown, whatever its index is. Otherwise the first
    // windows are: with 4 visible, indexes 0 to 3.
    const bool visible = shown < 2 ? i == selected : i < shown;
    if (!visible) {
      w->hide();
      // Shrinking a hidden pane means that its next placing in a cell is a real change of size,
      // which runs the pane's resizeEvent and so fits its surface and masks again.
      w->resize(1, 1);
      continue;
    }
    // One pixel on each side stays free of the pane; the lines and the selection border painted by
    // this widget show there.
    const QRectF r = m_frame->cellRect(i, area, shown).adjusted(1, 1, -1, -1);
    w->move(r.topLeft().toPoint());
    w->resize(r.size().toSize());
    w->show();
  }
  update();
  // Panes that are not playing are repainted at once after the move; refreshSurface leaves a
  // playing one to its player.
  for (int i = 0; i < shown; ++i)
    if (QVideoWnd* w = m_frame->getWnd(i)) w->refreshSurface();
}

void QVideoFrame::toggleSingleView() {
  if (!m_frame) return;
  // Any count other than 1 goes to 1, and 1 goes back to the full number of the layout: a layout
  // of 4 changes from 4 to 1 and back to 4.
  m_frame->setVisibleWndCount(m_frame->visibleWndCount() != 1 ? 1 : m_frame->layoutWndCount());
  layoutWnds();
}

QRegion QVideoFrame::borderRegion(int index) const {
  // A negative index means that no window was selected before; the whole widget is then repainted.
  if (index < 0 || !m_frame) return QRegion(rect());
  const QRectF r = m_frame->cellRect(index, contentRect(), m_frame->visibleWndCount());
  // The cell grown by 2 pixels minus the cell shrunk by 1 leaves a thin ring. Repainting just this
  // ring moves the border without touching the middle of the cell, where the pane lies.
  return QRegion(r.toRect().adjusted(-2, -2, 2, 2)).xored(QRegion(r.adjusted(1, 1, -1, -1).toRect()));
}

void QVideoFrame::selectWnd(int i) {
  // An index beyond the visible or the created windows is dropped without a signal;
  // onBeforeOpenNewVideo relies on this at the end of the grid.
  if (!m_frame || i < 0 || i >= m_frame->visibleWndCount() || i >= m_frame->wndCount()) return;
  const int old = m_frame->selectedWndIndex();
  if (i != old) {
    // The new index has to be stored before the repaints: they run paintEvent immediately, and it
    // asks the model which cell gets the border.
    m_frame->setSelectedWndIndex(i);
    repaint(borderRegion(old));
    repaint(borderRegion(i));
  }
  QVideoWnd* w = m_frame->getWnd(i);
  // Sent even when the window was already selected, so a repeated click gives the owner the
  // current state again.
  emit sgnWndSelectedNotify(i, w ? w->getVideoState() : 0, w ? w->getVideoWndInfo() : VideoWndInfo_t());
}

void QVideoFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The whole widget gets the line colour; the panes cover their cells, and what remains visible
  // between them forms the grid lines.
  painter.fillRect(rect(), m_defaultLineColor);
  if (!m_frame || m_frame->selectedWndIndex() == -1 || !m_frame->wndOption(CVideoFrame::kOptionSelectedBorder)) return;
  painter.setPen(QPen(m_selectedLineColor, 1));
  painter.setBrush(Qt::NoBrush);
  // The border follows the edge of the cell, which is just outside the pane because layoutWnds
  // places the pane one pixel further in.
  painter.drawRect(m_frame->cellRect(m_frame->selectedWndIndex(), contentRect(), m_frame->visibleWndCount()));
}

void QVideoFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutWnds();
}
