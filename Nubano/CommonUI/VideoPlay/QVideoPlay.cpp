/*
 * Joins a video grid to a button bar and keeps the bar matching the window selected in the grid.
 * Reports from the grid come in through the onWnd... slots; those about the selected window run
 * through syncBarToWindow, which decides the buttons shown and their states, and then the reports
 * are re-emitted for the page. Requests from the page go the other way to the grid, though a
 * record query may be answered from its cache and playback starts only when the cached records
 * cover the time. PTZ, siren and light states travel over the CGlobalEvent hub. The grid pointer
 * is null while the panel is being destroyed, so it is tested before use.
 */
#include "CommonUI/VideoPlay/QVideoPlay.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <QtPlatformHeaders/QWindowsWindowFunctions>

#include "CEventHub.h"
#include "CommonUI/VideoPlay/QVideoBar.h"
#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "kxgui/KxMessageNotify.h"

namespace {

// Compared with the status the grid reports and with getVideoState(); in any other status the
// buttons that need a running picture are hidden.
const int kPlaying = 3;
// Any other play mode makes syncLiveButtons swap the live buttons for the playback ones.
const int kLivePlayMode = 0;
// A channel whose PTZ goes through the cloud PTZ service.
const int kCloudPtzAccess = 11;
// Sent through the hub as text, so the compiler does not tie it to the VideoWndInfo_t member of
// the same name: rename both together.
const char kPtzShownField[] = "bPTZWidgetShow";

// VB_Split is in none of the lists used while syncing to a window, so once hidden here it stays
// hidden through every later sync.
const QStringList kRemoteDoorHidden = {"VB_RecordType", "VB_Audio",      "VB_CloseAll",  "VB_Split",
                                       "VB_PTZCtrl",    "VB_SoundAlarm", "VB_LightAlarm"};
// Shown at the start of each sync; the later steps take away what does not fit the window.
const QStringList kAlwaysShown = {"VB_RecordType", "VB_Audio", "VB_FullScreen", "VB_CloseAll"};
// Clears the bar before the cloud PTZ buttons are chosen, so nothing left from the window selected
// before stays visible.
const QStringList kCloudPtzHidden = {"VB_CircleDetail", "VB_LocalRecord", "VB_SnapShot",   "VB_OpenDoor",
                                     "VB_Talk",         "VB_Definition",  "VB_Back",       "VB_Pause",
                                     "VB_Forward",      "VB_Stop",        "VB_SpeedSet",   "VB_LightAlarm",
                                     "VB_PTZCtrl",      "VB_SoundAlarm",  "VB_RecordType", "VB_Download",
                                     "VB_FullScreen",   "VB_CloseAll"};
const QStringList kCloudPtzShown = {"VB_LocalRecord", "VB_SnapShot", "VB_Talk", "VB_Audio", "VB_FullScreen", "VB_CloseAll"};
// These are the kCloudPtzShown buttons less VB_FullScreen and VB_CloseAll, so only those two of
// that list remain when nothing plays.
const QStringList kCloudPtzWhilePlaying = {"VB_LocalRecord", "VB_Talk", "VB_Audio", "VB_SnapShot"};
const QStringList kLiveButtons = {"VB_Talk", "VB_Definition", "VB_PTZCtrl", "VB_SoundAlarm", "VB_LightAlarm"};
// Holds VB_FullScreen, which thus depends on playing here, and none of the ability buttons.
const QStringList kRemoteDoorLiveButtons = {"VB_Talk", "VB_Definition", "VB_LocalRecord", "VB_SnapShot", "VB_FullScreen"};
const QStringList kPlaybackButtons = {"VB_Back", "VB_Pause", "VB_Forward", "VB_SpeedSet"};
// The same four names as kAlwaysShown: the remote-door bar undoes that first step, and its live
// list may then bring VB_FullScreen back.
const QStringList kRemoteDoorNotLive = {"VB_RecordType", "VB_Audio", "VB_FullScreen", "VB_CloseAll"};

// The buttons that a window shows only for a device ability, with the state they take from it.
struct AbilityButton {
  const char* name;
  const char* ability;
  // A pointer to member lets one loop read a different flag for each button as info.*state; it can
  // only name bool fields.
  bool VideoWndInfo_t::*state;
};
const AbilityButton kAbilityButtons[] = {
    {"VB_PTZCtrl", "PT", &VideoWndInfo_t::bPTZWidgetShow},
    {"VB_SoundAlarm", "Siren", &VideoWndInfo_t::sirenOn},
    {"VB_LightAlarm", "WhiteLight", &VideoWndInfo_t::lightOn},
};

// The ability counts when either the device or the channel reports it.
bool hasAbility(const ChannelInfo_t& c, const char* ability) {
  return c.devAbility.contains(QLatin1String(ability)) || c.chnAbility.contains(QLatin1String(ability));
}

}  // namespace

QVideoPlay::QVideoPlay(int mode, int windowCount, int initialWindows, QWidget* parent)
    : QWidget(parent), m_iMode(mode) {
  // The windows and the first layout are made before any signal is connected, so what the grid
  // emits meanwhile does not reach this panel, whose bar does not exist yet.
  m_pFrame = new QVideoFrame(mode, this);
  m_pFrame->createWnds(windowCount);
  m_pFrame->setSplitCount(initialWindows);
  m_pFrame->show();
  connect(m_pFrame, &QVideoFrame::sgnWndVideoStatusNotify, this, &QVideoPlay::onWndVideoStatusNotify);
  connect(m_pFrame, &QVideoFrame::sgnWndVideoTalkStatusNotify, this, &QVideoPlay::onWndVideoTalkStatusNotify);
  connect(m_pFrame, &QVideoFrame::sgnWndSelectedNotify, this, &QVideoPlay::onWndSelectedNotify);
  connect(m_pFrame, &QVideoFrame::sgnBeforeOpenNewVideo, this, &QVideoPlay::sgnBeforeOpenNewVideo);
  connect(m_pFrame, &QVideoFrame::sgnStartQueryRecordNotify, this, &QVideoPlay::sgnStartQueryRecordNotify);
  connect(m_pFrame, &QVideoFrame::sgnEndQueryRecordNotify, this, &QVideoPlay::sgnEndQueryRecordNotify);
  connect(m_pFrame, &QVideoFrame::sgnEndQueryRecordBitmapNotify, this, &QVideoPlay::sgnEndQueryRecordBitmapNotify);
  connect(m_pFrame, &QVideoFrame::sgnSplitWnd, this, &QVideoPlay::onSplitWnd);
  connect(m_pFrame, &QVideoFrame::sgnWndResetNotify, this, &QVideoPlay::sgnWndResetNotify);

  m_pBar = new QVideoBar(this);
  m_pBar->show();
  connect(m_pBar, &QVideoBar::sgnButtonClicked, this, &QVideoPlay::onVideoBarBtnClick);
  connect(m_pBar, &QVideoBar::sgnSplitChanged, this, &QVideoPlay::onVideoBarSplitChanged);
  connect(m_pBar, &QVideoBar::sgnRecordSpeedSet, this, &QVideoPlay::onVideoBarSpeedChanged);

  // The hub is shared, so its reports may concern a window that is not selected here; the two
  // slots compare the index themselves.
  CGlobalEvent* hub = CGlobalEvent::getInstance();
  connect(hub, &CGlobalEvent::sgnUpdateSoundAlarmBtnState, this, &QVideoPlay::onUpdateSoundAlarmBtnState);
  connect(hub, &CGlobalEvent::sgnUpdateLightAlarmBtnState, this, &QVideoPlay::onUpdateLightAlarmBtnState);

  // Has to follow the creation of the bar, because it hides buttons on it.
  configureForMode(mode);
  if (QWindow* window = windowHandle()) QWindowsWindowFunctions::setHasBorderInFullScreen(window, true);
}

QVideoPlay::~QVideoPlay() {
  // The grid goes first, while the panel is still whole: its panes report their close on the way.
  QVideoFrame* frame = m_pFrame;
  // Cleared before the delete, so a slot that runs during it finds no grid and selectedWndIndex()
  // answers -1.
  m_pFrame = nullptr;
  delete frame;
}

void QVideoPlay::configureForMode(int mode) {
  m_iMode = mode;
  if (m_iMode == kModeRemoteDoor && m_pBar) m_pBar->setButtonsVisible(kRemoteDoorHidden, false);
}

// --- operations of the pages ---

void QVideoPlay::setWndOption(int key, bool on) {
  if (m_pFrame) m_pFrame->setWndOption(key, on);
}
void QVideoPlay::openVideo(const QList<ChannelInfo_t>& channels) {
  if (m_pFrame) m_pFrame->openVideo(channels);
}
void QVideoPlay::reopenVideo(int window) {
  if (m_pFrame) m_pFrame->reopenVideo(window);
}
void QVideoPlay::closeChannels(const QList<ChannelInfo_t>& channels) {
  if (m_pFrame) m_pFrame->closeChannels(channels);
}
void QVideoPlay::removeChannels(const QList<ChannelInfo_t>& channels) {
  if (m_pFrame) m_pFrame->removeChannels(channels);
}
void QVideoPlay::closeWnd(int window) {
  if (m_pFrame) m_pFrame->closeWnd(window);
}
void QVideoPlay::selectWnd(int window) {
  if (m_pFrame) m_pFrame->selectWnd(window);
}
int QVideoPlay::selectedWndIndex() const { return m_pFrame ? m_pFrame->selectedWndIndex() : -1; }
void QVideoPlay::queryRecordBitmap(int window, int year, int month) {
  if (m_pFrame) m_pFrame->queryRecordBitmap(window, year, month);
}
RecordCache_t QVideoPlay::getRecordQueryResult(int window) const {
  return m_pFrame ? m_pFrame->getRecordQueryResult(window) : RecordCache_t();
}
QList<qint64> QVideoPlay::getFrameTimes() const { return m_pFrame ? m_pFrame->getFrameTimes() : QList<qint64>(); }
channelSnapShotInfo_t QVideoPlay::getChannelSnapShotInfo(int window) {
  return m_pFrame ? m_pFrame->getChannelSnapShotInfo(window) : channelSnapShotInfo_t();
}
void QVideoPlay::applyPrivacyModeChange(const DevicePrivacyModeChange_t& change) {
  if (m_pFrame) m_pFrame->applyPrivacyModeChange(change);
}
void QVideoPlay::setWndChannelInfo(int window, const ChannelInfo_t& channel) {
  if (m_pFrame) m_pFrame->setWndChannelInfo(window, channel);
}
void QVideoPlay::setBarButtonsVisible(const QStringList& objectNames, bool visible) {
  if (m_pBar) m_pBar->setButtonsVisible(objectNames, visible);
}

void QVideoPlay::queryRecord(int window, int purpose, const QString& begin, const QString& end, uint dayTime) {
  if (!m_pFrame) return;
  // The cache is keyed by day, so a hit ignores begin and end and returns the whole cached entry.
  // Today is left out because its records can still grow.
  const QString day = RecordCache::dayKey(dayTime);
  const RecordCache_t cache = m_pFrame->getRecordQueryResult(window);
  if (day != RecordCache::dayKey(QDateTime::currentSecsSinceEpoch()) && cache.contains(day)) {
    // Works on a copy: the entry is relabelled with this request's time and purpose, and the cache
    // keeps its own values. The signal is emitted before this method returns, so a caller must be
    // ready for the answer during the call.
    RecordQueryResult_t cached = cache.value(day);
    cached.queryTime = int(dayTime);
    cached.purpose = purpose;
    cached.newRecords = true;
    emit sgnEndQueryRecordNotify(cached);
    return;
  }
  m_pFrame->startQueryRecord(window, purpose, begin, end, int(dayTime));
}

int QVideoPlay::playbackByTime(int window, uint begin, uint end) {
  if (!m_pFrame) return -1;
  // A non-zero check is passed on unchanged and nothing is opened, so the days wanted must have
  // been queried beforehand.
  const int check = m_pFrame->isRangeInRecord(window, begin, end);
  if (check != 0) return check;
  m_pFrame->openPlayback(window, int(begin), int(end));
  return 0;
}

int QVideoPlay::playbackFromTime(int window, uint begin) {
  if (!m_pFrame) return -1;
  const int check = m_pFrame->isTimeInRecord(window, begin);
  if (check != 0) return check;
  // With no end given, playback is asked for up to the present moment; only the start is checked
  // against the records.
  m_pFrame->openPlayback(window, int(begin), int(QDateTime::currentSecsSinceEpoch()));
  return 0;
}

// --- the bar in step with the selected window ---

const QVideoWnd* QVideoPlay::selectedWnd() const {
  // Null without a grid or a model, so callers have to test the result.
  if (!m_pFrame || !m_pFrame->model()) return nullptr;
  return m_pFrame->model()->getWnd(m_pFrame->selectedWndIndex());
}

void QVideoPlay::resyncBar() {
  // Without a window the bar keeps the state it was set back to: there is nothing else to show.
  if (const QVideoWnd* w = selectedWnd()) syncBarToWindow(w->getVideoState(), w->getVideoWndInfo());
}

// The order matters, since later steps override earlier ones: first the common buttons are shown,
// then the branch for the window's access source adjusts them, and last full screen forces its own
// button visible. It is meant for the selected window only, because the PTZ messages below take
// their window from selectedWndIndex().
void QVideoPlay::syncBarToWindow(int status, const VideoWndInfo_t& info) {
  if (!m_pBar) return;
  const bool playing = status == kPlaying;
  const bool hasPT = hasAbility(info.channelInfo, "PT");
  m_pBar->setButtonsVisible(kAlwaysShown, true);
  if (info.channelInfo.accessSource == kCloudPtzAccess) {
    syncCloudPtzButtons(playing, info, hasPT);
  } else if (!syncLiveButtons(status, info) && hasPT) {
    // The window's PTZ panel cannot stay open while its button is gone.
    CGlobalEvent::getInstance()->emitUpdateWndInfo(selectedWndIndex(), QLatin1String(kPtzShownField), false);
    ChannelPTZParams_t params;
    params.showPTZ = false;
    sendPTZParams(params);
  }
  // Full screen is left by the bar whatever the window shows.
  if (isFullScreen()) m_pBar->setButtonVisible(QStringLiteral("VB_FullScreen"), true);
}

void QVideoPlay::syncCloudPtzButtons(bool playing, const VideoWndInfo_t& info, bool hasPT) {
  m_pBar->setButtonsVisible(kCloudPtzHidden, false);
  // Comes after the hiding above, which includes VB_PTZCtrl; the other way round the button would
  // never appear.
  m_pBar->setButtonVisible(QStringLiteral("VB_PTZCtrl"), hasPT && playing);
  m_pBar->setButtonsVisible(kCloudPtzShown, true);
  m_pBar->setButtonState(QStringLiteral("VB_Talk"), info.talking);
  m_pBar->setButtonState(QStringLiteral("VB_Audio"), info.audioOn);
  m_pBar->setButtonState(QStringLiteral("VB_LocalRecord"), info.recording);
  // Last, since it narrows the list shown just above: with nothing playing, recording, talk, sound
  // and snapshot disappear again.
  m_pBar->setButtonsVisible(kCloudPtzWhilePlaying, playing);
}

// Sets the buttons of a window outside the cloud PTZ service, in live view or playback. The result
// tells syncBarToWindow whether the PTZ button is on show, and false makes it close an open PTZ
// panel.
bool QVideoPlay::syncLiveButtons(int status, const VideoWndInfo_t& info) {
  const bool playing = status == kPlaying;
  m_pBar->setButtonsVisible({"VB_LocalRecord", "VB_SnapShot"}, playing);
  m_pBar->setButtonState(QStringLiteral("VB_LocalRecord"), info.recording);
  m_pBar->setButtonState(QStringLiteral("VB_Audio"), info.audioOn);
  m_pBar->setButtonState(QStringLiteral("VB_RecordType"), info.recordSource);
  QStringList live = kLiveButtons;
  if (m_iMode == kModeRemoteDoor) {
    m_pBar->setButtonsVisible(kRemoteDoorNotLive, false);
    live = kRemoteDoorLiveButtons;
  }
  if (info.playMode != kLivePlayMode) {
    // In remote-door mode this list also holds VB_LocalRecord and VB_SnapShot, so playback hides
    // them although they were shown above.
    m_pBar->setButtonsVisible(live, false);
    m_pBar->setButtonsVisible(kPlaybackButtons, playing);
    m_pBar->setButtonState(QStringLiteral("VB_Pause"), info.paused);
    m_pBar->setButtonState(QStringLiteral("VB_SpeedSet"), info.speed);
    return false;
  }
  // First shows the whole live list, ability buttons included; the loop below then removes those
  // the device lacks. For a playing live-view channel with only "Siren", VB_PTZCtrl and
  // VB_LightAlarm are hidden again, VB_SoundAlarm stays, and the result is false.
  m_pBar->setButtonsVisible(live, playing);
  m_pBar->setButtonsVisible(kPlaybackButtons, false);
  m_pBar->setButtonState(QStringLiteral("VB_Talk"), info.talking);
  m_pBar->setButtonState(QStringLiteral("VB_Definition"), info.channelInfo.definitionMode);
  // The ability buttons belong to the mode's live list: the remote-door bar never shows them.
  bool ptzShown = false;
  for (const AbilityButton& b : kAbilityButtons) {
    const QString name = QLatin1String(b.name);
    if (!live.contains(name)) continue;
    const bool shown = hasAbility(info.channelInfo, b.ability) && playing;
    m_pBar->setButtonVisible(name, shown);
    if (shown) m_pBar->setButtonState(name, info.*b.state);
    if (shown && name == QLatin1String("VB_PTZCtrl")) ptzShown = true;
  }
  return ptzShown;
}

// Callers choose only showPTZ; the device, channel, access source and full-screen fields are
// overwritten here from the selected window and the panel. Without a grid the ids are those of a
// default VideoWndInfo_t.
void QVideoPlay::sendPTZParams(ChannelPTZParams_t params) {
  const VideoWndInfo_t info = m_pFrame ? m_pFrame->getVideoWndInfo(selectedWndIndex()) : VideoWndInfo_t();
  params.deviceId = info.channelInfo.deviceId;
  params.channelId = info.channelInfo.channelId;
  params.accessSource = info.channelInfo.accessSource;
  params.fullScreen = isFullScreen();
  CGlobalEvent::getInstance()->emitSelectWndInfo(params);
}

// --- the grid's reports ---

void QVideoPlay::onWndSelectedNotify(int iWndIndex, int iStatus, VideoWndInfo_t info) {
  syncBarToWindow(iStatus, info);
  emit sgnWndSelectedNotify(iWndIndex, iStatus, info);
  // Sent even when the panel is not to be shown, so that the hub learns the newly selected
  // window's channel.
  ChannelPTZParams_t params;
  params.showPTZ = info.bPTZWidgetShow;
  sendPTZParams(params);
}

void QVideoPlay::onWndVideoStatusNotify(int iWndIndex, int iStatus, VideoWndInfo_t info) {
  // Other windows must not change the bar, but the page still hears of every window.
  if (iWndIndex == selectedWndIndex()) syncBarToWindow(iStatus, info);
  emit sgnWndVideoStatusNotify(iWndIndex, iStatus, info);
}

void QVideoPlay::onWndVideoTalkStatusNotify(int iWndIndex, int iOperation, VideoWndInfo_t info) {
  if (iWndIndex == selectedWndIndex() && m_pBar) m_pBar->setButtonState(QStringLiteral("VB_Talk"), info.talking);
  // What arrives as the operation is the answer's status, and a stop is answered like a start: the
  // answer to the start this panel asked for is known by its window.
  if (iWndIndex != m_iTalkStartWindow) return;
  // Cleared at the first answer, so one start gives at most one notice. After a start on window 2,
  // an answer from window 0 is passed over, and one from window 2 without talking brings the
  // notice.
  m_iTalkStartWindow = -1;
  if (!info.talking) notify(QT_TR_NOOP("Open talk failed, please check your micophone!"));
}

void QVideoPlay::onSplitWnd(int layoutIndex) {
  // Setting the state does not count as a click, so the layout is not sent back to the grid.
  if (m_pBar) m_pBar->setButtonState(QStringLiteral("VB_Split"), layoutIndex);
  emit sgnSplitWnd(layoutIndex);
}

void QVideoPlay::onUpdateSoundAlarmBtnState(int iWndIndex, bool on, int seconds) {
  // A report for another window is dropped; the bar reads that window's siren flag from its
  // VideoWndInfo_t once it is selected and the button is shown.
  if (m_pBar && iWndIndex == selectedWndIndex()) m_pBar->setSoundAlarmState(on, seconds);
}

void QVideoPlay::onUpdateLightAlarmBtnState(int iWndIndex, bool on) {
  if (m_pBar && iWndIndex == selectedWndIndex()) m_pBar->setLightAlarmOn(on);
}

// --- full screen, layout, keys ---

void QVideoPlay::setFullScreen(bool on) {
  // When the panel is already in the wanted state, only the bar's buttons are refreshed: no window
  // flags change and no signal goes out.
  const bool switching = on != isFullScreen();
  if (switching && on) {
    // rect() starts at (0,0), so leaving full screen restores the old size at the parent's
    // top-left corner.
    m_normalRect = rect();
    // Read before the flags change, while the panel still belongs to its page's window.
    QScreen* target = screen();
    // Changing the flags hides the widget, so it has to be shown again afterwards, here by
    // showFullScreen() and on the way back by showNormal().
    setWindowFlags(Qt::Window);
    // Without a window manager that honours the full-screen state (X11 may have none) the window
    // would keep its size: it takes the screen its page is on itself.
    if (target) setGeometry(target->geometry());
    showFullScreen();
    activateWindow();
    setFocus();
  } else if (switching) {
    setWindowFlags(Qt::SubWindow);
    showNormal();
    setGeometry(m_normalRect);
  }
  if (switching) emit CGlobalEvent::getInstance()->sgnVideoPlayFullScreen(on);
  if (m_pBar) {
    m_pBar->setButtonState(QStringLiteral("VB_FullScreen"), on);
    if (m_iMode == kModeRemoteDoor) m_pBar->setButtonVisible(QStringLiteral("VB_OpenDoor"), on);
  }
  if (!switching) return;
  // An open PTZ panel is announced again because the fullScreen field of its parameters has just
  // changed.
  if (m_pFrame && m_pFrame->getVideoWndInfo(selectedWndIndex()).bPTZWidgetShow) {
    ChannelPTZParams_t params;
    params.showPTZ = true;
    sendPTZParams(params);
  }
  // In full screen the bar always offers the way back; outside it the window's rules apply again.
  if (on && m_pBar) m_pBar->setButtonVisible(QStringLiteral("VB_FullScreen"), true);
  if (!on) resyncBar();
}

void QVideoPlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRect r = rect();
  if (!m_pBar) {
    if (m_pFrame) m_pFrame->setGeometry(r);
    return;
  }
  // The bar keeps its fixed height at the bottom: a panel 650 high gives the grid 600 and puts the
  // bar at y = 600.
  if (m_pFrame) m_pFrame->setGeometry(r.left(), r.top(), r.width(), r.height() - kBarHeight);
  m_pBar->setGeometry(r.left(), r.top() + r.height() - kBarHeight, r.width(), kBarHeight);
}

void QVideoPlay::keyPressEvent(QKeyEvent* event) {
  // Keys stop here: none travels on to the page.
  event->accept();
  if (event->key() == Qt::Key_Escape && isFullScreen()) setFullScreen(false);
}

void QVideoPlay::notify(const char* text) {
  // Translates at run time, so callers pass literals marked with QT_TR_NOOP; otherwise the
  // translation tools would not collect them.
  KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance().AddTextNotification(tr(text));
}
