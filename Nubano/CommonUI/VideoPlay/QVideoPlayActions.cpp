// The play panel's actions for the control bar's clicks and popup choices, each on the grid's
// selected window, with the failure notices and the bar set back after a failure.
#include "Common/NbLog.h"
#include "CommonUI/VideoPlay/QVideoBar.h"
#include "CommonUI/VideoPlay/QVideoPlay.h"
#include "CommonUI/VideoWnd/QVideoFrame.h"

namespace {

// Results of the grid's operations that have a notice of their own.
const int kResultConflict = -2;  // another window talks, or no records
const int kResultQuerying = -3;  // a record query still runs
const int kStandardDefinition = 1;
const int kHighDefinition = 0;

}  // namespace

// Links a button name to its handler; every handler has the same signature, even where the state
// is not needed.
struct QVideoPlay::Action {
  const char* name;
  void (QVideoPlay::*run)(const QVariant& state);
};

// Null for a name without an entry. VB_Split and VB_SpeedSet have none, since their choices arrive
// through the bar's own split and speed signals.
const QVideoPlay::Action* QVideoPlay::actionOf(const QString& objectName) {
  static const Action kActions[] = {
      {"VB_CloseAll", &QVideoPlay::closeAll},       {"VB_FullScreen", &QVideoPlay::fullScreen},
      {"VB_LocalRecord", &QVideoPlay::localRecord}, {"VB_SnapShot", &QVideoPlay::snapShot},
      {"VB_Talk", &QVideoPlay::talk},               {"VB_Definition", &QVideoPlay::definition},
      {"VB_Audio", &QVideoPlay::audio},             {"VB_Download", &QVideoPlay::download},
      {"VB_RecordType", &QVideoPlay::recordType},   {"VB_Pause", &QVideoPlay::pause},
      {"VB_Back", &QVideoPlay::stepBack},           {"VB_Forward", &QVideoPlay::stepForward},
      {"VB_OpenDoor", &QVideoPlay::openDoor},       {"VB_PTZCtrl", &QVideoPlay::ptzControl},
      {"VB_SoundAlarm", &QVideoPlay::soundAlarm},   {"VB_LightAlarm", &QVideoPlay::lightAlarm},
  };
  for (const Action& a : kActions)
    if (objectName == QLatin1String(a.name)) return &a;
  return nullptr;
}

void QVideoPlay::onVideoBarBtnClick(QString strObjName, QVariant state) {
  // The handlers use m_pFrame without testing it and rely on this check, so they must be reached
  // through here.
  if (!m_pFrame) return;
  if (const Action* a = actionOf(strObjName)) (this->*a->run)(state);
}

void QVideoPlay::setBack(const QString& objectName, const QVariant& before) {
  // The order matters: resyncBar() has the last word when a window is selected, and does nothing
  // without one, which leaves the earlier state standing.
  if (m_pBar) m_pBar->setButtonState(objectName, before);
  resyncBar();
}

void QVideoPlay::closeAll(const QVariant&) { m_pFrame->closeAllWnds(); }

void QVideoPlay::fullScreen(const QVariant& state) { setFullScreen(state.toBool()); }

// The bar has already toggled the button, so state is the wanted value and !start is what it
// showed before the click.
void QVideoPlay::localRecord(const QVariant& state) {
  const bool start = state.toBool();
  if (m_pFrame->recordVideo(start) == 0) return;
  notify(start ? QT_TR_NOOP("Open record failed!") : QT_TR_NOOP("Close record failed!"));
  setBack(QStringLiteral("VB_LocalRecord"), !start);
}

void QVideoPlay::snapShot(const QVariant&) {
  if (m_pFrame->snapshotVideo() != 0) notify(QT_TR_NOOP("SnapShot failed!"));
}

void QVideoPlay::talk(const QVariant& state) {
  const bool start = state.toBool();
  if (start) {
    // Talk and sound exclude each other: every window falls silent first.
    if (m_pFrame->closeAllAudio(false) != 0) {
      // If silencing fails, talk is not attempted. The sound button is set first so that the
      // resync inside setBack can still correct it to the window's real state.
      if (m_pBar) m_pBar->setButtonState(QStringLiteral("VB_Audio"), true);
      setBack(QStringLiteral("VB_Talk"), false);
      return;
    }
    if (m_pBar) m_pBar->setButtonState(QStringLiteral("VB_Audio"), false);
  }
  const int r = m_pFrame->talkVideo(start);
  if (r == 0) {
    // Remembered only for an accepted start, as the device's answer comes later through
    // onWndVideoTalkStatusNotify. A stop leaves the mark alone.
    if (start) m_iTalkStartWindow = selectedWndIndex();
    return;
  }
  // The sound switched off for a failed start is not switched on again here; the resync shows
  // whatever the window reports.
  setBack(QStringLiteral("VB_Talk"), !start);
  if (r == kResultConflict) {
    notify(QT_TR_NOOP("Other Device or Channel is talking"));
  } else {
    notify(start ? QT_TR_NOOP("Open talk failed!") : QT_TR_NOOP("Close talk failed!"));
  }
}

void QVideoPlay::definition(const QVariant& state) {
  const int mode = state.toInt();
  if (m_pFrame->changeDefinition(mode) == 0) return;
  notify(QT_TR_NOOP("Change definition failed!"));
  // There are two modes, so the earlier one is simply the other: a failed change to 0 puts the
  // button back to 1.
  setBack(QStringLiteral("VB_Definition"), mode == kStandardDefinition ? kHighDefinition : kStandardDefinition);
}

void QVideoPlay::audio(const QVariant& state) {
  const bool on = state.toBool();
  const int r = m_pFrame->openAudio(on);
  if (r == 0) return;
  // A refusal because of talk and any other failure both restore the button; only the notice
  // differs.
  setBack(QStringLiteral("VB_Audio"), !on);
  if (r == kResultConflict) {
    notify(QT_TR_NOOP("Can't operate sound during talking"));
  } else {
    notify(on ? QT_TR_NOOP("Open sound failed!") : QT_TR_NOOP("Close sound failed!"));
  }
}

void QVideoPlay::download(const QVariant&) { m_pFrame->downloadVideo(); }

void QVideoPlay::recordType(const QVariant& state) {
  const int source = state.toInt();
  const int r = m_pFrame->setRecordType(source);
  emit sgnRecordTypeChangeNotify(source);
  if (r != 0) resyncBar();
}

void QVideoPlay::pause(const QVariant& state) {
  const bool on = state.toBool();
  if (m_pFrame->pauseVideo(on) == 0) return;
  notify(on ? QT_TR_NOOP("Pause failed!") : QT_TR_NOOP("Resume failed!"));
  setBack(QStringLiteral("VB_Pause"), !on);
}

void QVideoPlay::stepBack(const QVariant&) { step(-CVideoFrame::kStepSeconds); }
void QVideoPlay::stepForward(const QVariant&) { step(CVideoFrame::kStepSeconds); }

// The sign of seconds gives the direction. The step buttons have no state to set back, and results
// other than these two bring no notice.
void QVideoPlay::step(int seconds) {
  const int r = m_pFrame->stepPlayback(seconds);
  if (r == kResultConflict) {
    notify(QT_TR_NOOP("Sorry, no records found"));
  } else if (r == kResultQuerying) {
    notify(QT_TR_NOOP("Wait, query record"));
  }
}

void QVideoPlay::openDoor(const QVariant&) {
  NB_LOG(4, "QVideoPlay::onVideoBarBtnClick", "OpenDoorTest##########QVideoPlay::onVideoBarBtnClick strObjName： %s",
         "VB_OpenDoor");
  // The panel does not open the door itself: it hands the selected window and its info to whoever
  // listens to the signal.
  const int window = selectedWndIndex();
  emit sgnRemoteOpenDoorNotify(window, m_pFrame->getVideoWndInfo(window));
}

void QVideoPlay::ptzControl(const QVariant& state) {
  const bool show = state.toBool();
  const int window = selectedWndIndex();
  // The whole record is read, one flag changed and the record written back, so the window's other
  // values survive. setFullScreen and onWndSelectedNotify later use this flag to announce the
  // panel again.
  VideoWndInfo_t info = m_pFrame->getVideoWndInfo(window);
  info.bPTZWidgetShow = show;
  m_pFrame->setVideoWndInfo(window, info);
  ChannelPTZParams_t params;
  params.showPTZ = show;
  sendPTZParams(params);
}

// The answer of the device comes back through the hub; a request that cannot even be made
// shows the window's state again.
void QVideoPlay::soundAlarm(const QVariant& state) {
  if (m_pFrame->openSoundAlarm(state.toBool()) != 0) resyncBar();
}

// Success changes nothing here; the new state comes in through onUpdateLightAlarmBtnState.
void QVideoPlay::lightAlarm(const QVariant& state) {
  if (m_pFrame->openLightAlarm(state.toBool()) != 0) resyncBar();
}

// --- popup choices ---

void QVideoPlay::onVideoBarSplitChanged(int windowCount) {
  if (m_pFrame) m_pFrame->setSplitCount(windowCount);
}

void QVideoPlay::onVideoBarSpeedChanged(int speed) {
  if (!m_pFrame || m_pFrame->setSpeed(speed) == 0) return;
  notify(QT_TR_NOOP("Failed to Speed!"));
  // The click carries only the new speed, so the one to show again is read from the window instead
  // of being derived.
  if (m_pBar) m_pBar->setButtonState(QStringLiteral("VB_SpeedSet"), m_pFrame->getVideoWndInfo(selectedWndIndex()).speed);
}
