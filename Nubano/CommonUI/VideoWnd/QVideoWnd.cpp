/*
 * Runs one pane: it opens and closes live video and playback through its controller, CVideoWnd,
 * and shows the outcome on the surface and on two floating masks, for low power and for privacy
 * mode. The controller's reports are emitted as the pane's own signals and handled in slots, which
 * update the window record, the masks and the surface and then tell the grid. The low-power state
 * lives in the controller's window record, which is read as a copy and written back whole. The
 * painting of the overlay sees just a copy of a few fields, guarded by a mutex, so it must be
 * refreshed after changes to that record.
 */
#include "CommonUI/VideoWnd/QVideoWnd.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include "CEventHub.h"
#include "CommonUI/VideoWnd/GridLayout.h"
#include "CommonUI/VideoWnd/OsdDrawing.h"
#include "CommonUI/VideoWnd/QPrivacyModeWndMask.h"
#include "CommonUI/VideoWnd/QVideoSurface.h"
#include "CommonUI/VideoWnd/QVideoWndStatusMask.h"
#include "kxgui/KxMessageNotify.h"

namespace {

// Player states, as getVideoState and the playState of a status report carry them. The kWnd values
// below are what the pane sends out in its own status signal.
const int kPlaying = 3;
const int kStopped = 4;
// Window states reported by sgnWndVideoStatusNotify.
const int kWndClosed = 0;
const int kWndPlaying = 3;
// Statuses of VideoStatus_t (see CVideoWnd::toVideoStatus).
const int kStatusReal = 0;
const int kStatusReconnect = 1;
const int kStatusPlayback = 2;
const int kStatusPlaybackEnd = 3;
const int kStatusSize = 4;
const int kStatusClosed = 5;
const int kStatusWillSleep = 6;
// Low-power states of ChannelInfo_t.
const int kAwake = 0;
const int kAsleep = 1;
const int kSleepCountdown = 2;
const int kWaking = 3;
const int kParentAsleep = 4;
const int kWakeSeconds = 5;
const int kSignalQueryDelayMs = 3000;
const int kSleepMessageBase = 8000;
const int kDefaultSleepSeconds = 3;
const int kDefinitionMain = 1;
const int kDefinitionSub = 0;
// Overlay lines, as fractions of the window's width and height.
const double kRecordTimeX = 0.5;
const double kRecordTimeY = 0.1;
const double kOsdTextX = 0.05;
const double kChannelNameY = 0.9;
const double kRateY = 0.8;

bool has(const QString& abilities, const char* word) { return abilities.contains(QLatin1String(word)); }
bool isLowPower(const ChannelInfo_t& c) { return has(c.devAbility, "WORKMV1"); }
bool hasPrivacyMode(const ChannelInfo_t& c) { return has(c.devAbility, "CloseCamera"); }

KXGUI::KxMessageNotify& notifier() { return KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance(); }

}  // namespace

QVideoWnd::QVideoWnd(QWidget* parent, int wndIndex) : QWidget(parent), m_iWndIndex(wndIndex) {
  // Registered by name so that the action type can also travel through queued signal connections.
  qRegisterMetaType<Wnd_ActionType_e>("Wnd_ActionType_e");
  setContextMenuPolicy(Qt::NoContextMenu);
  m_pSurface = new QVideoSurface(this);
  m_pSurface->show();
  m_pController = new CVideoWnd(this, wndIndex);
  // Asking for winId creates the native window if there is none yet; the controller needs the
  // handle before it can play anything.
  m_pController->setSurfaceHandle(HWND(m_pSurface->winId()));
  // The pane connects to its own signals on purpose: a report raised on another thread is queued
  // by Qt, and the slot, which touches widgets, then runs on the pane's thread.
  connect(this, &QVideoWnd::sgnVideoStatusNotify, this, &QVideoWnd::onWndVideoStatusNotify);
  connect(this, &QVideoWnd::sgnVideoTalkStatusNotify, this, &QVideoWnd::onWndVideoTalkStatusNotify);
  CGlobalEvent* hub = CGlobalEvent::getInstance();
  connect(hub, &CGlobalEvent::sgnUpdateWndInfo, this, &QVideoWnd::onUpdateVideoWndInfo);
  connect(hub, &CGlobalEvent::sgnVideoMonitorWidgetSetMask, this, &QVideoWnd::onVideoMonitorWidgetSetMask);
  connect(hub, &CGlobalEvent::sgnVideoPlayFullScreen, this, &QVideoWnd::onVideoPlayFullScreen);
}

QVideoWnd::~QVideoWnd() {
  // Closing needs the controller and the surface, so it comes first. The pointer is cleared after
  // the delete because the methods test it before use.
  closeVideo();
  delete m_pController;
  m_pController = nullptr;
  delete m_pPrivacyManager;
  m_pPrivacyManager = nullptr;
}

// --- helpers ---

bool QVideoWnd::showsOnScreen() const { return isVisible() && !isHidden(); }

void QVideoWnd::placeMask(QWidget* mask) {
  mask->setFixedSize(width(), height());
  // The masks are top-level windows, so the pane's origin has to be turned into screen
  // coordinates.
  mask->move(mapToGlobal(QPoint(0, 0)));
}

void QVideoWnd::setLowPowerState(int state) {
  // Changes one field in a fresh copy and stores the whole record. A caller still holding an older
  // copy must not store it afterwards, or the old state would come back.
  VideoWndInfo_t w = m_pController->getVideoWndInfo();
  w.channelInfo.lowPowerState = state;
  m_pController->setVideoWndInfo(w);
}

void QVideoWnd::ensureStatusMask() {
  // The mask is made once, on first need, so that its signals are connected a single time. The
  // rest of the code takes a null pointer to mean that there is no low-power mask.
  if (m_pStatusMask) return;
  m_pStatusMask = new QVideoWndStatusMask(this);
  connect(m_pStatusMask, &QVideoWndStatusMask::sgnClickContinuePlayBtn, this, &QVideoWnd::onClickContinuePlayBtn);
  connect(m_pStatusMask, &QVideoWndStatusMask::sgnClickAwakenDeviceBtn, this, &QVideoWnd::onClickAwakenDeviceBtn);
  connect(m_pStatusMask, &QVideoWndStatusMask::sgnSleepCountDownTimeout, this, &QVideoWnd::onSleepCountDownTimeout);
  connect(m_pStatusMask, &QVideoWndStatusMask::sgnWakeUpCountDownTimeout, this, &QVideoWnd::onWakeUpCountDownTimeout);
  // The mask covers the pane and receives its clicks; eventFilter passes them on to the pane's
  // mouse handlers.
  m_pStatusMask->installEventFilter(this);
}

void QVideoWnd::deleteStatusMask() {
  delete m_pStatusMask;
  m_pStatusMask = nullptr;
}

void QVideoWnd::ensurePrivacy() {
  if (!m_pPrivacyMask) {
    m_pPrivacyMask = new QPrivacyModeWndMask(this);
    m_pPrivacyMask->installEventFilter(this);
  }
  if (!m_pPrivacyManager) {
    m_pPrivacyManager = new CDevicePrivacyModeManager(this, m_pController->getWndIndex());
    // Connected together with the making of the manager, when the mask already exists; repeated
    // calls therefore add no second connection.
    connect(m_pPrivacyMask, &QPrivacyModeWndMask::sgnClickPrivacyModeCloseBtn, m_pPrivacyManager,
            &CDevicePrivacyModeManager::onClickPrivacyModeCloseBtn);
  }
}

void QVideoWnd::surfaceIdle() {
  m_pSurface->setText(QString());
  m_pSurface->setPicture(QPixmap());
  m_pSurface->setLoading(false);
  // Qt may paint again, which brings back the background and the default picture after the player
  // has stopped.
  m_pSurface->setSurfaceUpdatesEnabled(true);
}

void QVideoWnd::surfaceLoading(const QString& picture) {
  m_pSurface->setText(QString());
  // Through QImage: QPixmap's own loading would keep every still in the pixmap cache.
  m_pSurface->setPicture(picture.isEmpty() ? QPixmap() : QPixmap::fromImage(QImage(picture)));
  m_pSurface->setLoading(true);
}

void QVideoWnd::refreshOsdSnapshot() {
  if (!m_pController) return;
  // The controller is asked before the lock is taken, so the drawing thread waits no longer than
  // for these few assignments.
  const VideoWndInfo_t w = m_pController->getVideoWndInfo();
  std::lock_guard<std::mutex> lock(m_osdMutex);
  m_osd.recording = w.recording;
  m_osd.recordStartTime = w.recordStartTime;
  m_osd.channelName = w.channelInfo.channelName;
}

OsdInfo_t QVideoWnd::osdSnapshot() const {
  std::lock_guard<std::mutex> lock(m_osdMutex);
  return m_osd;
}

// Recording (with its notice), talk and sound of the window record are stopped.
void QVideoWnd::stopMediaOfRecord() {
  const VideoWndInfo_t w = m_pController->getVideoWndInfo();
  if (w.recording) recordVideo(false);
  if (w.talking) talk(false);
  if (w.audioOn) setAudio(false);
}

// --- opening and closing ---

int QVideoWnd::startRealPlay(ChannelInfo_t channel, const QString& picture) {
  if (!m_pController || !m_pSurface) return kOpenUnavailable;
  VideoWndInfo_t w = m_pController->getVideoWndInfo();
  // An offline channel is stored in the window without being opened. The special result lets the
  // grid query its recordings instead.
  if (channel.isOnline == 0) {
    w.channelInfo = channel;
    m_pController->setVideoWndInfo(w);
    refreshOsdSnapshot();
    return kOpenOfflineStored;
  }
  m_bLowPowerDevice = isLowPower(channel);
  if (m_bLowPowerDevice) {
    channel.lowPowerFlag = true;
  } else {
    // Removes a mask left over from an earlier channel together with its timers, whose timeouts
    // would otherwise act on this one.
    deleteStatusMask();
  }
  // The low-power state is taken from the window's old record, not from the channel passed in. A
  // retry on the sub stream skips this branch, so the waking countdown does not start a second
  // time.
  if ((channel.parentIsOnline == kParentAsleep || w.channelInfo.lowPowerState == kAsleep) && !m_bFallbackRetry) {
    ensureStatusMask();
    m_pStatusMask->setStatusMode(QVideoWndStatusMask::kWaking, kWakeSeconds);
    placeMask(m_pStatusMask);
    m_pStatusMask->show();
    // The waking state is stored before the open. If it is still there when the countdown ends,
    // onWakeUpCountDownTimeout knows that no video has started yet.
    channel.lowPowerState = kWaking;
    w.channelInfo = channel;
    m_pController->setVideoWndInfo(w);
  } else {
    if (m_pStatusMask) {
      m_pStatusMask->hide();
      // Hiding the mask does not end its countdown, so the timers are stopped separately.
      m_pStatusMask->stopTimers();
    }
    channel.lowPowerState = kAwake;
    surfaceLoading(picture);
  }
  if (hasPrivacyMode(channel)) {
    ensurePrivacy();
    // Read again because the waking branch above may have stored a new record in the meantime.
    w = m_pController->getVideoWndInfo();
    w.channelInfo = channel;
    m_pController->setVideoWndInfo(w);
    m_pSurface->setText(QString());
    m_pSurface->setLoading(true);
    // Set before the query goes out, so that the answer finds it. The open continues in
    // onDevicePrivacyModeNotify, which starts the video on "off" and shows the mask on "on".
    m_bPrivacyPending = true;
    m_pPrivacyManager->queryPrivacyMode(channel);
    refreshOsdSnapshot();
    // The window counts as closed until the privacy answer arrives; the result 0 below says merely
    // that the request is under way.
    emit sgnWndVideoStatusNotify(m_iWndIndex, kWndClosed, w);
    return 0;
  }
  const int r = m_pController->openRealVideo(channel);
  // A refused open goes through the full close, which takes the loading animation away again.
  if (r < 0) closeVideo();
  refreshOsdSnapshot();
  return r;
}

void QVideoWnd::openPlayback(int begin, int end, const QString& picture) {
  if (!m_pController || !m_pSurface) return;
  surfaceLoading(picture);
  VideoWndInfo_t w = m_pController->getVideoWndInfo();
  m_bLowPowerDevice = isLowPower(w.channelInfo);
  if (!m_bLowPowerDevice) deleteStatusMask();
  // Recordings can be watched while the camera is off, so the privacy mask gives way to the
  // playback.
  if (hasPrivacyMode(w.channelInfo) && m_pPrivacyMask) {
    m_pPrivacyMask->hide();
    m_bPrivacyOn = false;
  }
  // An answer still under way from a live open must not start live video on top of the playback;
  // without this flag and the mask flag, "off" opens nothing.
  m_bPrivacyPending = false;
  // Recordings from the cloud do not need the device to be awake, so the low-power handling is
  // dropped and the state set to awake before the switch below looks at it.
  if (w.recordSource == Strevo::RECORD_SRC_CLOUD) {
    m_bLowPowerDevice = false;
    deleteStatusMask();
    w.channelInfo.lowPowerState = kAwake;
    m_pController->setVideoWndInfo(w);
  }
  switch (w.channelInfo.lowPowerState) {
    case kAsleep:
      ensureStatusMask();
      // The state stays asleep during the countdown. When it runs out, onWakeUpCountDownTimeout
      // finds it unchanged and swaps the mask for the loading animation; if playback starts
      // earlier, handlePlaying sets it to awake.
      m_pStatusMask->setStatusMode(QVideoWndStatusMask::kWaking, kWakeSeconds);
      placeMask(m_pStatusMask);
      m_pStatusMask->show();
      m_pController->setVideoWndInfo(w);
      break;
    case kSleepCountdown:
      if (m_pStatusMask) {
        m_pStatusMask->setStatusMode(QVideoWndStatusMask::kSignalOnly, 0);
        // A sleep countdown left running would end in onSleepCountDownTimeout, which closes the
        // video, and so would cut off this playback.
        m_pStatusMask->stopTimers();
        m_pStatusMask->hide();
      }
      w.channelInfo.lowPowerState = kAwake;
      m_pController->setVideoWndInfo(w);
      break;
    default:
      if (m_bLowPowerDevice && m_pStatusMask) {
        m_pStatusMask->setStatusMode(QVideoWndStatusMask::kSignalOnly, 0);
        m_pStatusMask->stopTimers();
        m_pStatusMask->hide();
      }
      break;
  }
  if (m_pController->openPlayback(unsigned(begin), end) < 0) closeVideo();
  refreshOsdSnapshot();
}

void QVideoWnd::closeVideo() {
  if (!m_pController) return;
  // Recording, talk and sound are ended while the player still runs, before stopVideo below.
  stopMediaOfRecord();
  if (m_pStatusMask) {
    m_pStatusMask->hide();
    // The state is reset with the mask. Callers that want another state or a visible mask after
    // closing have to set both after this call, as onSleepCountDownTimeout does.
    setLowPowerState(kAwake);
  }
  if (m_pPrivacyMask) {
    m_pPrivacyMask->hide();
    m_bPrivacyOn = false;
  }
  // An answer to a privacy query that arrives after the close must not open the video again.
  m_bPrivacyPending = false;
  m_pController->stopVideo();
  if (m_pSurface) surfaceIdle();
  refreshOsdSnapshot();
  // Read after the stop, so that the signal carries the record as closing left it. A window
  // without a valid channel closes silently.
  const VideoWndInfo_t w = m_pController->getVideoWndInfo();
  if (w.channelInfo.valid) emit sgnWndVideoStatusNotify(m_iWndIndex, kWndClosed, w);
}

void QVideoWnd::resetWnd() {
  if (m_pController) m_pController->resetWnd();
  refreshOsdSnapshot();
  emit sgnWndResetNotify(m_iWndIndex);
}

void QVideoWnd::setChannelInfo(const ChannelInfo_t& channel) {
  if (!m_pController) return;
  // The cached recordings belong to the channel being replaced and would otherwise be shown for
  // the new one.
  m_pController->clearRecordCache();
  VideoWndInfo_t w = m_pController->getVideoWndInfo();
  w.channelInfo = channel;
  m_pController->setVideoWndInfo(w);
  refreshOsdSnapshot();
}

void QVideoWnd::setVideoWndInfo(const VideoWndInfo_t& info) {
  if (!m_pController) return;
  m_pController->clearRecordCache();
  m_pController->setVideoWndInfo(info);
  refreshOsdSnapshot();
}

VideoWndInfo_t QVideoWnd::getVideoWndInfo() const {
  return m_pController ? m_pController->getVideoWndInfo() : VideoWndInfo_t();
}

int QVideoWnd::getVideoState() const { return m_pController ? m_pController->getVideoState() : 0; }

void QVideoWnd::setWndOption(int key, bool on) {
  if (m_pController) m_pController->setWndOption(key, on);
}

void QVideoWnd::setOpenPending(bool pending) {
  if (m_pController) m_pController->setOpenPending(pending);
}

bool QVideoWnd::isOpenPending() const { return m_pController ? m_pController->isOpenPending() : true; }

QString QVideoWnd::captureLastFrame() { return m_pController ? m_pController->captureLastFrame() : QString(); }

void QVideoWnd::refreshSurface() {
  // While a video plays, the player owns the surface and a repaint by Qt would draw over its
  // picture.
  if (m_pSurface && getVideoState() != kPlaying) m_pSurface->forceRepaint();
}

// --- forwarded to the controller ---

void QVideoWnd::addDayRecords(const QString& day, const RecordQueryResult_t& result) {
  if (m_pController) m_pController->addDayRecords(day, result);
}
RecordQueryResult_t QVideoWnd::getDayRecords(const QString& day) const {
  return m_pController ? m_pController->getDayRecords(day) : RecordQueryResult_t();
}
void QVideoWnd::clearRecordCache() {
  if (m_pController) m_pController->clearRecordCache();
}
RecordCache_t QVideoWnd::getRecordCache() const { return m_pController ? m_pController->getRecordCache() : RecordCache_t(); }

int QVideoWnd::setPlaySpeed(int speed) { return m_pController ? m_pController->setPlaySpeed(speed) : -1; }
void QVideoWnd::seek(int time) {
  if (m_pController) m_pController->seek(time);
}
int QVideoWnd::isPlayByTime() const { return m_pController ? m_pController->isPlayByTime() : -1; }
qint64 QVideoWnd::getFrameTime() const { return m_pController ? m_pController->getFrameTime() : 0; }
RecordInfo_t QVideoWnd::getCurrentRecordInfo() const {
  return m_pController ? m_pController->getCurrentRecordInfo() : RecordInfo_t();
}
int QVideoWnd::getRecordBeginTime() const { return m_pController ? m_pController->getRecordBeginTime() : 0; }
int QVideoWnd::pauseVideo(bool pause) { return m_pController ? m_pController->pauseVideo(pause) : -1; }
int QVideoWnd::setAudio(bool on) { return m_pController ? m_pController->setAudio(on) : -1; }
int QVideoWnd::talk(bool start) { return m_pController ? m_pController->talk(start) : -1; }
int QVideoWnd::setRecordType(int source) { return m_pController ? m_pController->setRecordType(source) : -1; }
int QVideoWnd::openSoundAlarm(bool on) { return m_pController ? m_pController->openSoundAlarm(on) : -1; }
int QVideoWnd::openLightAlarm(bool on) { return m_pController ? m_pController->openLightAlarm(on) : -1; }

int QVideoWnd::recordVideo(bool on) {
  if (!m_pController) return -1;
  const int r = m_pController->recordVideo(on);
  // The overlay reads whether a recording runs and when it began from the copy, so the time
  // appears and disappears with this call.
  refreshOsdSnapshot();
  // The notice comes with a successful stop, when the file is complete, and not with the start.
  // Closing the pane during a recording passes through here as well.
  if (r == 0 && !on)
    notifier().AddRecordNotification(tr("Save Record Succeed"), m_pController->getVideoWndInfo().recordFilePath);
  return r;
}

int QVideoWnd::snapshotVideo() {
  if (!m_pController) return -1;
  const int r = m_pController->snapshotVideo();
  if (r == 0) notifier().AddFileNotification(tr("SnapShot Succeed"), m_pController->getVideoWndInfo().snapshotFilePath);
  return r;
}

// --- the controller's reports ---

void QVideoWnd::onVideoStatusNotify(VideoStatus_t status) { emit sgnVideoStatusNotify(status); }

void QVideoWnd::onVideoTalkStatusNotify(VideoTalkStatus_t status) { emit sgnVideoTalkStatusNotify(status); }

void QVideoWnd::onDeviceSignalNotify(int intensity) {
  if (m_pStatusMask) m_pStatusMask->setSignalIntensity(intensity);
}

void QVideoWnd::drawOsd(HDC hdc, HWND hwnd) {
  if (!m_pController) return;
  // The drawing thread reads nothing of the pane but this copy.
  const OsdInfo_t osd = osdSnapshot();
  // The start time is passed, not the elapsed time, so that each drawn frame works out the current
  // duration itself.
  if (osd.recording) drawRecordTime(hdc, hwnd, osd.recordStartTime, kRecordTimeX, kRecordTimeY);
  drawOsdText(hdc, hwnd, osd.channelName, kOsdTextX, kChannelNameY);
  // The library's "frame rate" is the received bit rate in kbit/s.
  drawOsdText(hdc, hwnd, QString::number(m_pController->getFrameRate(), 'g', 6) + QLatin1String("kbps"), kOsdTextX,
              kRateY);
}

void QVideoWnd::drawOsdText(HDC hdc, HWND hwnd, const QString& text, double x, double y) {
  if (m_pController) OsdDrawing::drawText(hdc, hwnd, text, x, y, *m_pController);
}

void QVideoWnd::drawRecordTime(HDC hdc, HWND hwnd, const QDateTime& start, double x, double y) {
  if (!m_pController) return;
  // Whole seconds by the wall clock; a change of the system time during a recording shifts the
  // displayed duration.
  const int seconds = int(start.secsTo(QDateTime::currentDateTime()));
  OsdDrawing::drawRecordTime(hdc, hwnd, seconds, x, y, *m_pController);
}

void QVideoWnd::onWndVideoTalkStatusNotify(VideoTalkStatus_t status) {
  emit sgnWndVideoTalkStatusNotify(m_iWndIndex, status.status, getVideoWndInfo());
}

void QVideoWnd::onWndVideoStatusNotify(VideoStatus_t s) {
  if (!m_pSurface || !m_pController) return;
  // Read first: the stop below clears nothing of it, but the retry decision needs the state the
  // report found.
  const bool wasPending = m_pController->isOpenPending();
  switch (s.status) {
    case kStatusReal:
    case kStatusPlayback:
      if (s.playState == kPlaying) {
        handlePlaying();
      } else if (s.playState == kStopped) {
        // Only a live open that had not yet reached playing may be retried, since handlePlaying
        // clears the pending flag. A running video that breaks off shows its error instead.
        handleStopped(s, wasPending && s.status == kStatusReal);
      }
      break;
    case kStatusReconnect:
    case kStatusPlaybackEnd:
      // The context menu offers to close a playing video, so it is switched off until playing is
      // reported again.
      setContextMenuPolicy(Qt::NoContextMenu);
      break;
    case kStatusSize:
      // The size of the picture becomes known, or changes, only with this report; with the option
      // on, the surface is then fitted into the pane in the picture's proportions.
      if (m_pController->getWndOption(CVideoWnd::kOptionKeepAspect))
        m_pSurface->setGeometry(GridLayout::fitVideoRect(s.width, s.height, width(), height()));
      break;
    case kStatusClosed:
      closeVideo();
      break;
    case kStatusWillSleep:
      handleWillSleep(s.message);
      break;
    default:
      break;
  }
  // The handlers above may have changed the window record, so the overlay's copy is renewed once
  // for them all.
  refreshOsdSnapshot();
}

void QVideoWnd::handlePlaying() {
  setContextMenuPolicy(Qt::DefaultContextMenu);
  m_pSurface->setPicture(QPixmap());
  m_pSurface->setLoading(false);
  // From here on the player draws into the surface. The still and the animation are child widgets
  // that would cover the picture, so they are removed first.
  m_pSurface->setSurfaceUpdatesEnabled(false);
  // Marks the open as having succeeded; a stop reported later is then no longer taken for a failed
  // open.
  m_pController->setOpenPending(false);
  m_bFallbackRetry = false;
  if (m_bLowPowerDevice) {
    // The controller is the receiver, so the delayed call is dropped if it is deleted within the
    // three seconds.
    QTimer::singleShot(kSignalQueryDelayMs, m_pController, &CVideoWnd::queryDeviceSignal);
    ensureStatusMask();
    // Also tells a waking countdown that the device is up; its timers are stopped in the next
    // step.
    setLowPowerState(kAwake);
    m_pStatusMask->stopTimers();
    m_pStatusMask->setStatusMode(QVideoWndStatusMask::kSignalOnly, 0);
    // The mask is a window of its own, so showing it for a pane that is not on screen would leave
    // it floating over something else.
    if (showsOnScreen()) {
      placeMask(m_pStatusMask);
      m_pStatusMask->show();
    }
  }
  emit sgnWndVideoStatusNotify(m_iWndIndex, kWndPlaying, m_pController->getVideoWndInfo());
}

void QVideoWnd::handleStopped(const VideoStatus_t& s, bool mayRetry) {
  if (m_pStatusMask) {
    setLowPowerState(kAwake);
    m_pStatusMask->stopTimers();
    m_pStatusMask->hide();
  }
  // Closing clears the surface, so the error text and the retry below have to come after it.
  closeVideo();
  m_bFallbackRetry = false;
  ChannelInfo_t channel = m_pController->getChannelInfo();
  // One retry at most: the second attempt runs in sub definition, fails this test when it stops
  // too, and ends with the error text.
  if (mayRetry && channel.definitionMode == kDefinitionMain) {
    // The main stream never played: once more on the sub stream, without an error shown.
    channel.definitionMode = kDefinitionSub;
    // Set before the call, because startRealPlay reads it to leave out the waking mask.
    m_bFallbackRetry = true;
    startRealPlay(channel, captureLastFrame());
    return;
  }
  m_pSurface->setText(s.message == QLatin1String("open timeout") ? tr("Request timeout!")
                                                                   : m_pController->playbackErrorText(s.message, s.code));
}

void QVideoWnd::handleWillSleep(const QString& message) {
  bool ok = false;
  // The message carries 8000 plus the seconds left: "8010" gives 10. Text that is no number, and
  // values of 8000 or less, fall back to 3 seconds.
  int seconds = message.toInt(&ok) - kSleepMessageBase;
  if (!ok || seconds < 1) seconds = kDefaultSleepSeconds;
  ensureStatusMask();
  placeMask(m_pStatusMask);
  m_pStatusMask->setStatusMode(QVideoWndStatusMask::kWillSleep, seconds);
  if (showsOnScreen()) m_pStatusMask->show();
  // The video keeps playing during the countdown. This state lets a record query or the start of a
  // playback call it off.
  setLowPowerState(kSleepCountdown);
}

// --- the low-power flow ---

void QVideoWnd::onSleepCountDownTimeout() {
  if (!m_pStatusMask) return;
  // closeVideo hides the mask and sets the state to awake, so the asleep mode, the showing of the
  // mask and the asleep state must follow it.
  closeVideo();
  m_pStatusMask->stopTimers();
  m_pStatusMask->setStatusMode(QVideoWndStatusMask::kAsleep, 0);
  placeMask(m_pStatusMask);
  if (showsOnScreen()) m_pStatusMask->show();
  setLowPowerState(kAsleep);
}

void QVideoWnd::onClickContinuePlayBtn() {
  if (!m_pStatusMask || !m_pController) return;
  // The video was not stopped for the countdown, so the device is merely told to stay awake and
  // nothing is opened anew.
  m_pController->rewake();
  setLowPowerState(kAwake);
  m_pStatusMask->stopTimers();
  m_pStatusMask->setStatusMode(QVideoWndStatusMask::kSignalOnly, 0);
  m_pStatusMask->show();
}

void QVideoWnd::onHandleQueryRecordEvent() {
  // Querying recordings calls off a running sleep countdown; in the other low-power states there
  // is nothing to call off.
  if (!m_pController || m_pController->getVideoWndInfo().channelInfo.lowPowerState != kSleepCountdown) return;
  if (m_pStatusMask) {
    m_pStatusMask->stopTimers();
    m_pStatusMask->hide();
  }
  setLowPowerState(kAwake);
}

void QVideoWnd::onClickAwakenDeviceBtn() {
  if (!m_pStatusMask || !m_pController) return;
  // Stored before the record is read below, so that the channel handed to openRealVideo already
  // carries the waking state.
  setLowPowerState(kWaking);
  const VideoWndInfo_t w = m_pController->getVideoWndInfo();
  // For a message's video the pane opens nothing itself; it passes the click on through the global
  // event object.
  if (w.messageVideo) {
    emit CGlobalEvent::getInstance()->sgnClickAwakenDeviceBtn();
    return;
  }
  m_pStatusMask->stopTimers();
  m_pStatusMask->setStatusMode(QVideoWndStatusMask::kWaking, kWakeSeconds);
  placeMask(m_pStatusMask);
  m_pStatusMask->show();
  m_pController->openRealVideo(w.channelInfo);
  refreshOsdSnapshot();
}

void QVideoWnd::onWakeUpCountDownTimeout() {
  if (!m_pStatusMask || !m_pController) return;
  // Still not awake means that no video has started within the countdown. The open is not given
  // up: the loading animation takes the place of the mask while the wait goes on.
  if (m_pController->getVideoWndInfo().channelInfo.lowPowerState != kAwake) {
    setLowPowerState(kAwake);
    m_pStatusMask->hide();
    m_pSurface->setText(QString());
    m_pSurface->setLoading(true);
    return;
  }
  m_pStatusMask->hide();
  m_pStatusMask->stopTimers();
}

// --- privacy mode ---

void QVideoWnd::onDevicePrivacyModeNotify(DevicePrivacyModeStatus_t& r) {
  if (!m_pController) return;
  ensurePrivacy();
  // Only a pane that waits for the answer or stands behind the privacy mask opens on "off": a
  // change pushed for the device must not reopen a pane the user has closed.
  const bool wanted = m_bPrivacyPending || m_bPrivacyOn;
  // A successful answer with any other status leaves the pane waiting for a definite one.
  if (r.code == QLatin1String("0") && (r.status == QLatin1String("on") || r.status == QLatin1String("off")))
    m_bPrivacyPending = false;
  if (r.code != QLatin1String("0")) {
    m_bPrivacyPending = false;
    // With the mask up, the failure concerns a request made from behind it, so the mask stays and
    // a notice tells the user. Without it, the message takes the place of the video.
    if (m_bPrivacyOn) {
      notifier().AddTextNotification(r.message);
    } else {
      m_pController->stopVideo();
      m_pSurface->setText(r.message);
      m_pSurface->setPicture(QPixmap());
      m_pSurface->setLoading(false);
      m_pSurface->setSurfaceUpdatesEnabled(true);
    }
  } else if (r.status == QLatin1String("on")) {
    // A playback is not interrupted by the camera going off, and the privacy flag stays unset, so
    // no mask appears later either.
    if (m_pController->getPlayMode() == Strevo::PLAY_MODE_PLAYBACK) return;
    stopMediaOfRecord();
    m_pController->stopVideo();
    surfaceIdle();
    CGlobalEvent::getInstance()->emitPTZWidgetClose();
    // On a hidden or masked-off pane the mask is not shown now. The flag set below is enough for
    // showEvent or the end of the monitor's mask to bring it up.
    if (!m_bMonitorMasked && isVisible()) {
      placeMask(m_pPrivacyMask);
      m_pPrivacyMask->show();
    }
    m_bPrivacyOn = true;
    const VideoWndInfo_t w = m_pController->getVideoWndInfo();
    if (w.channelInfo.valid) emit sgnWndVideoStatusNotify(m_iWndIndex, kWndClosed, w);
  } else if (r.status == QLatin1String("off")) {
    // Opens only from the idle state, so an "off" pushed while a video is already running does not
    // start it a second time.
    if (m_pController->getVideoState() == 0 && wanted) {
      m_pPrivacyMask->hide();
      m_pSurface->setText(QString());
      m_pSurface->setLoading(true);
      m_pController->openRealVideo(m_pController->getChannelInfo());
    }
    // Cleared whether or not a video was opened, so that later show and resize events leave the
    // mask hidden.
    m_bPrivacyOn = false;
  }
  refreshOsdSnapshot();
}

// --- masks over the pane ---

void QVideoWnd::showStatusMaskIfNeeded() {
  if (!m_pStatusMask) return;
  // Placed even if it is not shown now, so that it fits the pane when another handler shows it
  // without placing it.
  placeMask(m_pStatusMask);
  if (m_pController->getVideoWndInfo().channelInfo.lowPowerState != kAwake) {
    // Asleep, waking and countdown show the mask in whatever mode it was given; an awake device
    // gets the signal display, and that only while playing.
    m_pStatusMask->show();
  } else if (getVideoState() == kPlaying) {
    m_pStatusMask->setStatusMode(QVideoWndStatusMask::kSignalOnly, 0);
    m_pStatusMask->show();
  }
}

void QVideoWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!m_pController) return;
  // The fitted rectangle depends on the pane's size, so it is worked out again from the last known
  // size of the picture. When nothing plays, the surface fills the pane.
  if (getVideoState() == kPlaying && m_pController->getWndOption(CVideoWnd::kOptionKeepAspect)) {
    const VideoEnc_t size = m_pController->getVideoSize();
    m_pSurface->setGeometry(GridLayout::fitVideoRect(size.width, size.height, width(), height()));
  } else {
    m_pSurface->setGeometry(0, 0, width(), height());
  }
  showStatusMaskIfNeeded();
  if (m_pPrivacyMask && m_bPrivacyOn) {
    placeMask(m_pPrivacyMask);
    m_pPrivacyMask->show();
  }
}

void QVideoWnd::showEvent(QShowEvent* event) {
  // While the monitor's own mask is up, the floating masks stay hidden even if the pane is shown;
  // they return when that mask is reported gone.
  if (!m_bMonitorMasked && m_pController) {
    showStatusMaskIfNeeded();
    if (m_pPrivacyMask && m_bPrivacyOn) {
      placeMask(m_pPrivacyMask);
      m_pPrivacyMask->show();
    }
  }
  QWidget::showEvent(event);
}

void QVideoWnd::hideEvent(QHideEvent* event) {
  // Being windows of their own, the masks do not disappear with the pane. The privacy flag and the
  // low-power state are kept, so showEvent can restore them.
  if (m_pStatusMask) m_pStatusMask->hide();
  if (m_pPrivacyMask) m_pPrivacyMask->hide();
  QWidget::hideEvent(event);
}

void QVideoWnd::onVideoMonitorWidgetSetMask(bool masked) {
  // Stored first, because showEvent and the privacy answer consult it later, also for masks that
  // do not exist yet.
  m_bMonitorMasked = masked;
  onWndStatusMaskHandleSetMask(masked);
  onPrivacyModeWndMaskHandleSetMask(masked);
}

void QVideoWnd::onWndStatusMaskHandleSetMask(bool bShow) {
  if (!m_pStatusMask || !m_bLowPowerDevice) return;
  if (bShow) {
    m_pStatusMask->hide();
  } else if (m_pController->getVideoWndInfo().channelInfo.lowPowerState != kAwake || getVideoState() == kPlaying) {
    m_pStatusMask->show();
  }
}

void QVideoWnd::onPrivacyModeWndMaskHandleSetMask(bool bShow) {
  if (!m_pPrivacyMask || !m_bPrivacyOn) return;
  m_pPrivacyMask->setVisible(!bShow);
}

void QVideoWnd::onVideoPlayFullScreen(bool fullScreen) {
  onPrivacyModeWndMaskFullScreen(fullScreen);
  onWndStatusMaskHandleFullScreen(fullScreen);
}

void QVideoWnd::onPrivacyModeWndMaskFullScreen(bool) {
  if (!m_pPrivacyMask || !m_bPrivacyOn) return;
  // The direction of the change does not matter: the mask is fitted to the pane as it now is and
  // raised, as the window in its new form may lie above it.
  placeMask(m_pPrivacyMask);
  m_pPrivacyMask->show();
  m_pPrivacyMask->raise();
}

void QVideoWnd::onWndStatusMaskHandleFullScreen(bool) {
  if (!m_pStatusMask || !m_bLowPowerDevice) return;
  placeMask(m_pStatusMask);
  if (m_pController->getVideoWndInfo().channelInfo.lowPowerState != kAwake || getVideoState() == kPlaying) {
    m_pStatusMask->show();
    m_pStatusMask->raise();
  } else {
    m_pStatusMask->hide();
  }
}

void QVideoWnd::onUpdateVideoWndInfo(int wndIndex, QString key, QVariant value) {
  // The signal is global and reaches the other panes too, so each one picks out its own index.
  if (wndIndex == m_iWndIndex && m_pController) m_pController->updateWndInfo(key, value);
}

// --- mouse and context menu ---

bool QVideoWnd::eventFilter(QObject* watched, QEvent* event) {
  // The null checks come first, since neither mask exists until it is needed.
  const bool fromMask = (m_pStatusMask && watched == m_pStatusMask) || (m_pPrivacyMask && watched == m_pPrivacyMask);
  if (fromMask) {
    // Cast only for the mouse events: the masks get every other kind too.
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        mousePressEvent(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseButtonRelease:
        mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseButtonDblClick:
        mouseDoubleClickEvent(static_cast<QMouseEvent*>(event));
        break;
      default:
        break;
    }
  }
  // The event is passed on, not consumed, so the mask still handles it as usual.
  return QWidget::eventFilter(watched, event);
}

void QVideoWnd::mousePressEvent(QMouseEvent*) {
  if (m_pSurface) emit sgnWndAction(m_iWndIndex, WND_ACTION_SELECT, QVariant(0));
}

// The empty handler leaves the event accepted, so a release does not travel on to the parent
// widget as it would with QWidget's own handler.
void QVideoWnd::mouseReleaseEvent(QMouseEvent*) {}

void QVideoWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!m_pSurface || event->button() != Qt::LeftButton) return;
  QPoint p = m_pSurface->mapFromParent(event->pos());
  // With a fitted video the surface may start inside the pane, so a double click on the bar left
  // of it or above it gives negative values; these are raised to 0.
  p.setX(std::max(p.x(), 0));
  p.setY(std::max(p.y(), 0));
  emit sgnWndAction(m_iWndIndex, WND_ACTION_SINGLE_VIEW, QVariant(p));
}

void QVideoWnd::contextMenuEvent(QContextMenuEvent*) {
  if (getVideoState() != kPlaying) {
    // The policy can still allow the menu after a video has ended. The first request in that state
    // shows nothing and switches it off until playing is reported again.
    setContextMenuPolicy(Qt::NoContextMenu);
    return;
  }
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("PlayWnd"));
  // popup returns at once while the menu is still open, so the menu has to delete itself when it
  // closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(tr("Close Video"), this, &QVideoWnd::closeVideo);
  // The pane cannot close its neighbours; the grid does it on receiving this action with the value
  // 1.
  menu->addAction(tr("Close All"), this, [this] { emit sgnWndAction(m_iWndIndex, WND_ACTION_CLOSE_ALL, QVariant(1)); });
  menu->popup(QCursor::pos());
}
