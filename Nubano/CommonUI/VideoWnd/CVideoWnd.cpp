/*
 * Runs one video pane: it creates a library player on demand, starts live video or playback with
 * it, and keeps the window record in step with what the library accepted. Library events are
 * copied, posted through the hand-off and checked against a play generation that stopVideo
 * advances, so late events of a stopped player are dropped. The talk object is shared and
 * reference counted, so it is taken on the first talk and given back at destruction. Siren, light
 * and signal commands go out as tagged gateway requests; the tag leads the network callbacks back
 * to the right request and channel, and a failure restores the earlier button state.
 */
#include "CommonUI/VideoWnd/CVideoWnd.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "Common/CNetWork.h"
#include "Common/NbLog.h"
#include "CommonUI/VideoWnd/MediaFiles.h"
#include "CommonUI/VideoWnd/StrevoRecords.h"
#include "ConfigInfo/CBaseInfo.h"
#include "ConfigInfo/CUserConfig.h"
#include "CEventHub.h"
#include "Common/CNetWorkTag.h"
#include "kxgui/KxMessageNotify.h"
#include "ovk/DCharsetConv.h"

using StrevoRecords::bytes;

namespace {

const int kPlaying = Strevo::VIDEO_STATE_PLAYING;
// These two are this class's own results and share the return value with library codes, where the
// code below treats 0 as success.
const int kResultUnavailable = -1;
const int kResultTalkBusy = -2;
const int kSampleOk = 1;  // StartSampleAudio and OpenSound report success as 1
const char kRecordTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

struct KindStatus {
  int kind;
  int status;
};
// A kind without a row here leaves VideoStatus_t's default status in place.
const KindStatus kKindStatus[] = {
    {Strevo::VIDEO_EVENT_REAL_STATE, 0},    {Strevo::VIDEO_EVENT_REAL_RECONNECT, 1},
    {Strevo::VIDEO_EVENT_PLAYBACK_STATE, 2}, {Strevo::VIDEO_EVENT_PLAYBACK_END, 3},
    {Strevo::VIDEO_EVENT_SIZE, 4},          {Strevo::VIDEO_EVENT_CLOSED, 5},
    {Strevo::VIDEO_EVENT_WILL_SLEEP, 6},
};
// Must equal the status in the VIDEO_EVENT_SIZE row above, or toVideoStatus stops copying the
// picture size.
const int kSizeStatus = 4;
const int kReportedStates[] = {Strevo::VIDEO_STATE_OPENING, Strevo::VIDEO_STATE_PLAYING,
                               Strevo::VIDEO_STATE_STOPPED};

// Returned by value: a pointer from constData() lives only as long as the array, so use it within
// the same call or keep the array in a local.
QByteArray token() { return ConfigInfo::CBaseInfo::getInstance()->getZuvToken().toUtf8(); }

QByteArray localFile(const QString& path) { return QFile::encodeName(path); }

}  // namespace

CVideoWnd::CVideoWnd(IVideoWndListener* listener, int wndIndex)
    : m_listener(listener), m_iWndIndex(wndIndex), m_pHandOff(new CGuiHandOff(this)) {}

CVideoWnd::~CVideoWnd() {
  // The pane stops its video first; a player left over would keep drawing into a gone listener.
  stopVideo();
  releaseTalk();
  m_listener.store(nullptr, std::memory_order_release);
}

// Does nothing without a talk object, so UnitAudioTalk runs once for each InitAudioTalk that
// succeeded in talk().
void CVideoWnd::releaseTalk() {
  if (!m_talker) return;
  // Stopped only if this pane's record says it is talking, because the object is shared and the
  // talk could belong to another user.
  if (m_wndInfo.talking) m_talker->StopTalk();
  // The observer goes before the reference is given back, since the object may not exist
  // afterwards.
  m_talker->removeObserver(this);
  m_talker = nullptr;
  // This controller's one reference: the library frees the talk object with its last user.
  Strevo::IStrevo::GetInstance()->UnitAudioTalk();
}

// --- events from the media library ---

VideoStatus_t CVideoWnd::toVideoStatus(int kind, int state, const char* message, int code, int width, int height) {
  VideoStatus_t s;
  for (const KindStatus& k : kKindStatus)
    if (k.kind == kind) s.status = k.status;
  // A state outside the reported ones leaves playState at its default, so the listener sees no
  // value for it.
  for (int reported : kReportedStates)
    if (reported == state) s.playState = state;
  s.message = QString::fromUtf8(message ? message : "");
  s.code = code;
  // Other kinds keep the default size, so their width and height arguments are not passed on.
  if (s.status == kSizeStatus) {
    s.width = width;
    s.height = height;
  }
  return s;
}

// Folds every library failure into -1: a result of 7 becomes -1, and only 0 stays 0.
VideoTalkStatus_t CVideoWnd::toTalkStatus(int result, int operation) {
  VideoTalkStatus_t t;
  t.status = result == 0 ? 0 : -1;
  t.operation = operation;
  return t;
}

void CVideoWnd::NotifyVideoState(int nKind, int nState, const char* szMessage, int nCode, int nWidth, int nHeight) {
  // Read before posting and compared when the posted call runs. An event posted at generation 3 is
  // dropped if stopVideo has meanwhile made it 4.
  const quint64 generation = m_playGeneration.load(std::memory_order_acquire);
  // Converted before posting so that the queued call holds its own QString and not the library's
  // message pointer.
  const VideoStatus_t status = toVideoStatus(nKind, nState, szMessage, nCode, nWidth, nHeight);
  m_pHandOff->post([this, generation, nKind, status] {
    if (generation == m_playGeneration.load(std::memory_order_relaxed)) handlePlayerEvent(nKind, status);
  });
}

// Carries no generation of its own; handleTalkEvent checks the player handle and m_talkGeneration
// instead.
void CVideoWnd::NotifyTalkState(int nResult, int nOperation, void* hPlayer) {
  m_pHandOff->post([this, nResult, nOperation, hPlayer] { handleTalkEvent(nResult, nOperation, hPlayer); });
}

void CVideoWnd::handlePlayerEvent(int kind, const VideoStatus_t& status) {
  IVideoWndListener* listener = m_listener.load(std::memory_order_acquire);
  if (!listener) return;
  // Stored before the listener is called, so a listener that reads the window record finds the new
  // size.
  if (kind == Strevo::VIDEO_EVENT_SIZE) m_wndInfo.videoEnc = VideoEnc_t(status.width, status.height);
  listener->onVideoStatusNotify(status);
}

void CVideoWnd::handleTalkEvent(int result, int operation, void* handle) {
  IVideoWndListener* listener = m_listener.load(std::memory_order_acquire);
  Strevo::VideoPlay* p = player();
  // The shared talk object can report on another player's talk, hence the handle comparison.
  // isPlaying() must come before it, as it proves that p is not null.
  if (!listener || !isPlaying() || !m_talker || handle != p->GetObjectHandle()) return;
  // A talk started with an earlier player of this pane is not this player's, whatever its handle.
  if (m_talkGeneration != m_playGeneration.load(std::memory_order_relaxed)) return;
  const VideoTalkStatus_t status = toTalkStatus(result, operation);
  // Only a successful start means talking; a failed start and any other operation both clear the
  // flag.
  if (status.status != 0 || status.operation != Strevo::TALK_OP_START) {
    m_wndInfo.talking = false;
  } else {
    m_wndInfo.talking = true;
    // Sampling is opened before sound, and a failure undoes what was already started in reverse
    // order: sampling first, then the talk. Success is 1 here, unlike the 0 of StartTalk and
    // StopTalk.
    if (m_talker->StartSampleAudio() != kSampleOk) {
      NB_LOG(4, "CVideoWnd::NotifyTalkState", "here in m_pAudiaTalk->StartSampleAudio failed");
      m_talker->StopTalk();
      m_wndInfo.talking = false;
    } else if (m_talker->OpenSound() != kSampleOk) {
      NB_LOG(4, "CVideoWnd::NotifyTalkState", "here in m_pAudiaTalk->OpenSound failed");
      m_talker->StopSampleAudio();
      m_talker->StopTalk();
      m_wndInfo.talking = false;
    }
  }
  listener->onVideoTalkStatusNotify(status);
}

void CVideoWnd::drawCallback(int, HDC hdc, HWND hwnd, void* user) {
  // The user pointer is the one createPlayer registered. The listener is loaded once, so the null
  // test and the call see the same pointer.
  auto* self = static_cast<CVideoWnd*>(user);
  if (IVideoWndListener* listener = self->m_listener.load(std::memory_order_acquire)) listener->drawOsd(hdc, hwnd);
}

// --- the window record ---

void CVideoWnd::updateWndInfo(const QString& key, const QVariant& value) {
  // The only key taken over; others are ignored without notice.
  if (key == QLatin1String("bPTZWidgetShow")) m_wndInfo.bPTZWidgetShow = value.toBool();
}

// Forgets the record, the cached segments and the last picture's path, but leaves the player, the
// talk and the picture file as they are.
void CVideoWnd::resetWnd() {
  m_wndInfo = VideoWndInfo_t();
  m_recordCache.clear();
  m_lastFramePicture.clear();
}

// --- the player ---

bool CVideoWnd::isPlaying() const {
  // A missing player counts as not playing, so callers may use player() after a true result
  // without another null check.
  Strevo::VideoPlay* p = player();
  return p && p->GetVideoState() == kPlaying;
}

bool CVideoWnd::createPlayer(int mode) {
  Strevo::VideoPlay* p = Strevo::IStrevo::GetInstance()->CreateVideoPlay(mode);
  if (!p) return false;
  p->InitVideoPlay(m_surfaceHandle);
  p->addObserver(this);
  p->RegisterDrawFun(&CVideoWnd::drawCallback, this);
  // Published last, so a thread that loads the pointer finds a player whose surface, observer and
  // draw function are already set.
  m_player.store(p, std::memory_order_release);
  return true;
}

int CVideoWnd::openRealVideo(const ChannelInfo_t& channel) {
  // Stored even if no player can be created, so the pane still knows its channel and a later open
  // can use it.
  m_wndInfo.channelInfo = channel;
  // A player that still exists is reused; stopVideo drops it, and the next open then creates a new
  // one.
  if (!player() && !createPlayer(Strevo::PLAY_MODE_REAL)) return kResultUnavailable;
  m_bOpenPending = true;
  m_wndInfo.playMode = 0;
  const ChannelInfo_t& c = m_wndInfo.channelInfo;
  return player()->StartRealPlay(token().constData(), c.deviceId.toUtf8().constData(), c.channelId,
                                 c.definitionMode, c.lowPowerFlag);
}

// Plays from begin to end, both in seconds since the epoch, using the cached record segments that
// overlap the range. The channel and the record source come from the window record, so they must
// be set beforehand.
int CVideoWnd::openPlayback(unsigned begin, int end) {
  if (!player() && !createPlayer(Strevo::PLAY_MODE_PLAYBACK)) return kResultUnavailable;
  std::vector<Strevo::RecordInfo> segments;
  for (const RecordInfo_t& r : RecordCache::segmentsOverlapping(m_recordCache.records(), begin, unsigned(end)))
    segments.push_back(StrevoRecords::toLibrary(r));
  // Moves the start forward to the first segment when the range begins in a gap: asked for
  // 09:00:00 with a first segment at 09:10:00, playback starts at 09:10:00. A start inside the
  // segment stays, as does one with no cached segments.
  if (!segments.empty()) {
    const QDateTime first =
        QDateTime::fromString(QString::fromStdString(segments.front().szBeginTime), QLatin1String(kRecordTimeFormat));
    if (first.isValid() && first.toTime_t() > begin) begin = first.toTime_t();
  }
  const QByteArray t = token();
  // The frame time, record begin time and current record getters answer only while this is 1.
  m_wndInfo.playMode = 1;
  const ChannelInfo_t& c = m_wndInfo.channelInfo;
  const QByteArray device = c.deviceId.toUtf8();
  if (m_wndInfo.recordSource == Strevo::RECORD_SRC_CLOUD)
    return player()->StartPlaybackByFile(Strevo::RECORD_SRC_CLOUD, t.constData(), device.constData(), begin,
                                         unsigned(end), segments);
  // Device recordings play by file only if the access source, the ability and the model all allow
  // it. A KV-REC2204TM plays by time even when it lists the ability. The call by time takes the
  // channel number in place of the segments.
  const bool byFile = c.accessSource != 2 && c.devAbility.contains(QLatin1String("PlaybackByFilename")) &&
                      !c.deviceModel.contains(QLatin1String("KV-REC2204TM")) &&
                      !c.deviceModel.contains(QLatin1String("KV-REC2208TM"));
  if (byFile)
    return player()->StartPlaybackByFile(Strevo::RECORD_SRC_DEVICE, t.constData(), device.constData(), begin,
                                         unsigned(end), segments);
  return player()->StartPlaybackByTime(Strevo::RECORD_SRC_DEVICE, t.constData(), device.constData(), c.channelId,
                                       begin, unsigned(end));
}

void CVideoWnd::stopVideo() {
  // Reset even without a player, so the next play does not inherit the old speed in the record.
  m_wndInfo.speed = 1;
  Strevo::VideoPlay* p = player();
  if (!p) return;
  // StopPlay returns when no draw call and no event of this play can follow.
  p->StopPlay();
  p->removeObserver(this);
  // Cleared before the player is destroyed, so player() cannot hand out a pointer to a destroyed
  // object.
  m_player.store(nullptr, std::memory_order_release);
  Strevo::IStrevo::GetInstance()->DestroyVideoPlay(p);
  // Makes events that were posted before the observer was removed, but have not run yet, fail the
  // check in NotifyVideoState.
  m_playGeneration.fetch_add(1, std::memory_order_acq_rel);
}

int CVideoWnd::getVideoState() const {
  Strevo::VideoPlay* p = player();
  return p ? p->GetVideoState() : 0;
}

int CVideoWnd::getPlayMode() const {
  Strevo::VideoPlay* p = player();
  return p ? p->GetPlayMode() : 0;
}

int CVideoWnd::setPlaySpeed(int speed) {
  if (!isPlaying()) return kResultUnavailable;
  const int r = player()->SetPlaySpeed(float(speed));
  // The record follows only what the library accepted; after a failure it keeps the previous
  // speed.
  if (r == 0) m_wndInfo.speed = speed;
  return r;
}

int CVideoWnd::seek(int time) { return isPlaying() ? player()->Seek(time) : kResultUnavailable; }

// Resume, too, is reached only while the library reports the playing state. If the player is not
// playing, the flag is cleared so that a stale pause does not stay in the record.
int CVideoWnd::pauseVideo(bool pause) {
  if (!isPlaying()) {
    m_wndInfo.paused = false;
    return kResultUnavailable;
  }
  const int r = pause ? player()->Pause() : player()->Resume();
  if (r == 0) m_wndInfo.paused = pause;
  return r;
}

// Has three results: 1 by time, 0 by file, and -1 when nothing is playing or the pane shows live
// video. Do not test it as a bool, since -1 would count as true.
int CVideoWnd::isPlayByTime() const {
  if (m_wndInfo.playMode == 0 || !isPlaying()) return kResultUnavailable;
  return player()->IsPlayByTime() ? 1 : 0;
}

qint64 CVideoWnd::getFrameTime() const {
  // Returns 0 when there is no playback, whereas getRecordBeginTime returns -1 in the same case.
  return m_wndInfo.playMode == 1 && isPlaying() ? qint64(player()->GetFrameTime()) : 0;
}

int CVideoWnd::getRecordBeginTime() const {
  return m_wndInfo.playMode == 1 && isPlaying() ? player()->GetRecordBeginTime() : kResultUnavailable;
}

RecordInfo_t CVideoWnd::getCurrentRecordInfo() const {
  if (m_wndInfo.playMode != 1 || !isPlaying()) return RecordInfo_t();
  return StrevoRecords::fromLibrary(player()->GetCurrentRecordInfo());
}

double CVideoWnd::getFrameRate() const {
  Strevo::VideoPlay* p = player();
  return p && p->GetVideoState() == kPlaying ? p->GetFrameRate() : 0;
}

int CVideoWnd::setRecordType(int source) {
  // The cached segments belong to the old source, and openPlayback would otherwise send them to
  // the new one. Setting the same source again keeps the cache.
  if (source != m_wndInfo.recordSource) {
    m_wndInfo.recordSource = source;
    m_recordCache.clear();
  }
  return 0;
}

int CVideoWnd::rewake() { return player() ? player()->rewake() : kResultUnavailable; }

// --- recording, snapshots, pictures ---

QString CVideoWnd::mediaFolder(const QString& base, const char* function) {
  // Stays empty as the result on failure, after the log has named the folder level that failed;
  // callers test isEmpty() before building a file name.
  QString folder;
  switch (MediaFiles::makeMediaFolder(base, m_wndInfo.channelInfo.shopName, m_wndInfo.channelInfo.channelName,
                                      folder)) {
    case MediaFiles::FolderResult::Ok:
      return folder;
    case MediaFiles::FolderResult::BaseFailed:
      NB_LOG(4, function, "Create one level catalog failed!");
      break;
    case MediaFiles::FolderResult::ShopFailed:
      NB_LOG(4, function, "Create two level catalog failed!");
      break;
    case MediaFiles::FolderResult::ChannelFailed:
      NB_LOG(4, function, "Create three level catalog failed!");
      break;
  }
  return QString();
}

// Starting needs a playing player, while stopping needs only a player. The file and start time
// enter the record only after the library has accepted the start.
int CVideoWnd::recordVideo(bool start) {
  Strevo::VideoPlay* p = player();
  if (!start) {
    // A player that stopped by itself still holds its recording: stopping it finishes the file.
    if (!p) {
      m_wndInfo.recording = false;
      return kResultUnavailable;
    }
    const int r = p->StopRecord();
    if (r == 0) m_wndInfo.recording = false;
    return r;
  }
  if (!isPlaying()) {
    m_wndInfo.recording = false;
    return kResultUnavailable;
  }
  const QString folder =
      mediaFolder(ConfigInfo::CUserConfig::getInstance()->getRecordConfig().RecPath, "CVideoWnd::recordVideo");
  if (folder.isEmpty()) return kResultUnavailable;
  // One time serves for both the file name and recordStartTime, so the two agree.
  const QDateTime now = QDateTime::currentDateTime();
  const QString file = MediaFiles::timedFileName(folder, QStringLiteral(".mp4"), now);
  const int r = p->StartRecord(localFile(file).constData());
  if (r == 0) {
    m_wndInfo.recording = true;
    m_wndInfo.recordStartTime = now;
    m_wndInfo.thumbnailPath = takeFramePicture(m_wndInfo.thumbnailPath);
    m_wndInfo.recordFilePath = file;
  }
  return r;
}

// Needs a player but not the playing state. The thumbnail is stricter: if the video is not
// playing, takeFramePicture returns the old one and it stays.
int CVideoWnd::snapshotVideo() {
  Strevo::VideoPlay* p = player();
  if (!p) return kResultUnavailable;
  const QString folder =
      mediaFolder(ConfigInfo::CUserConfig::getInstance()->getPicturePath(), "CVideoWnd::snapshotVideo");
  if (folder.isEmpty()) return kResultUnavailable;
  const QString file = MediaFiles::timedFileName(folder, QStringLiteral(".jpg"), QDateTime::currentDateTime());
  const int r = p->SnapShot(localFile(file).constData(), Strevo::PIC_FORMAT_JPEG);
  if (r == 0) {
    m_wndInfo.thumbnailPath = takeFramePicture(m_wndInfo.thumbnailPath);
    m_wndInfo.snapshotFilePath = file;
  }
  return r;
}

// Replaces one picture with a new one and returns the path to keep. The old file may be gone
// afterwards, so the caller must store the result even when it is empty, which means the new
// snapshot failed.
QString CVideoWnd::takeFramePicture(const QString& old) {
  if (!isPlaying()) return old;
  // Only a picture this program put into its "tmp" is ever deleted: the path comes from a window
  // record that pages may set.
  if (MediaFiles::isLastFramePicture(old)) QFile::remove(old);
  const QString file =
      MediaFiles::timedFileName(MediaFiles::pictureFolder(), QStringLiteral(".jpg"), QDateTime::currentDateTime());
  return player()->SnapShot(localFile(file).constData(), Strevo::PIC_FORMAT_JPEG) == 0 ? file : QString();
}

// Call it before stopVideo, which drops the player; without one the result is empty. The path is
// remembered so that the next capture can delete this picture.
QString CVideoWnd::captureLastFrame() {
  if (!player()) return QString();
  m_lastFramePicture = takeFramePicture(m_lastFramePicture);
  return m_lastFramePicture;
}

// --- talk and sound ---

int CVideoWnd::talk(bool start) {
  if (!start) {
    // Also when the player has stopped: the shared talk would otherwise stay taken.
    if (!m_talker) {
      m_wndInfo.talking = false;
      return kResultUnavailable;
    }
    const int r = m_talker->StopTalk();
    if (r == 0) m_wndInfo.talking = false;
    return r;
  }
  if (!isPlaying()) {
    m_wndInfo.talking = false;
    return kResultUnavailable;
  }
  // Taken once and kept across talks until releaseTalk, which keeps the library's reference count
  // balanced.
  if (!m_talker) {
    m_talker = Strevo::IStrevo::GetInstance()->InitAudioTalk();
    if (!m_talker) return kResultUnavailable;
    m_talker->addObserver(this);
  }
  // Asks the shared object, so a talk begun by another user of it also counts as busy.
  if (m_talker->IsTalking()) return kResultTalkBusy;
  const ChannelInfo_t& c = m_wndInfo.channelInfo;
  // Only a model containing "NVR" gets a channel number: channel 3 of such a device sends 3, any
  // other model sends -1.
  const int channel = c.deviceModel.contains(QLatin1String("NVR")) ? c.channelId : -1;
  const int r = m_talker->StartTalk(token().constData(), c.deviceId.toUtf8().constData(), channel,
                                    player()->GetObjectHandle());
  // Set as soon as the start is accepted; the later talk event confirms the flag or clears it. The
  // generation ties that event to the present player.
  if (r == 0) {
    m_wndInfo.talking = true;
    m_talkGeneration = m_playGeneration.load(std::memory_order_relaxed);
  }
  return r;
}

int CVideoWnd::setAudio(bool on) {
  Strevo::VideoPlay* p = player();
  // Switching sound on needs a playing video; switching it off needs only a player.
  if (!p || (on && !isPlaying())) {
    m_wndInfo.audioOn = false;
    return kResultUnavailable;
  }
  if (m_talker && m_talker->IsTalking()) return kResultTalkBusy;
  const int r = on ? p->OpenAudio() : p->CloseAudio();
  if (r == 0) m_wndInfo.audioOn = on;
  return r;
}

// --- texts ---

QString CVideoWnd::playbackErrorText(const QString& text, int code) const {
  // The text and code always lead the message, as in "[100,0]User information exception!"; text
  // 100 with any other code gets the general wording.
  const QString head = "[" + text + "," + QString::number(code) + "]";
  if (text == QLatin1String("100") && code == 0) return head + QObject::tr("User information exception!");
  return head + QObject::tr("Playback failure!");
}

int CVideoWnd::convertText(const char* source, int sourceLength, char* target, int targetLength) const {
  // Negative lengths are refused because the casts to size_t below would turn them into huge ones.
  if (!source || !target || sourceLength < 0 || targetLength <= 0) return 0;
  ovk::DCharsetConv conv;
  conv.SetCP(ovk::DCharsetConv::CP_UTF8, ovk::DCharsetConv::CP_UTF16);
  return conv.Conv(source, size_t(sourceLength), target, size_t(targetLength));
}

// --- device requests: siren, white light, SIM signal ---

namespace {

// These names open the request tags, and requestOf, handleDeviceReply and restoreAfterFailure
// compare against them, so they must stay distinct.
const char kLightName[] = "openLightAlarm";
const char kSirenName[] = "openSoundAlarm";
const char kSignalName[] = "queryDeviceSignal";
const char kLightPath[] = "/gateway/devicemanage/ability/setDeviceCameraStatus";
const char kSirenStartPath[] = "/gateway/devicemanage/ability/setDeviceSirenStart";
const char kSirenStopPath[] = "/gateway/devicemanage/ability/setDeviceSirenStop";
const char kSignalPath[] = "/gateway/devicemanage/lowPower/getSimSignalStrength";
const char kSuccess[] = "0";
const int kSirenTickMs = 1000;

// A case-sensitive substring test, so a longer ability word that contains this one matches too.
bool has(const QString& abilities, const char* word) { return abilities.contains(QLatin1String(word)); }

KXGUI::KxMessageNotify& notifier() { return KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance(); }

// The gateway's siren time, kept to what a countdown may show.
int boundedSirenSeconds(double seconds) {
  // Bounded while still a double, so a huge value cannot overflow the int: -5 gives 0, and
  // anything above the maximum gives the maximum.
  return int(qBound(0.0, seconds, double(CVideoWnd::kMaxSirenSeconds)));
}

}  // namespace

// Shows the new state at once and always returns 0; a failure arrives later through
// restoreAfterFailure.
int CVideoWnd::openLightAlarm(bool on) {
  // Saved only when no request is running, so quick clicks keep the state from before the first
  // one. Off, then on, then off again before an answer still restores to off.
  if (!m_lightRequest.running()) m_bLightBefore = m_wndInfo.lightOn;
  m_wndInfo.lightOn = on;
  const ChannelInfo_t& c = m_wndInfo.channelInfo;
  QJsonObject body{{"deviceId", c.deviceId}, {"enableType", "whiteLight"}, {"enable", on}};
  if (has(c.chnAbility, "ChnWhiteLight")) body.insert("channelId", c.channelId);
  m_lightRequest.post(Common::joinRequestTag(kLightName, c.deviceId, QString::number(c.channelId)), kLightPath, body);
  return 0;
}

int CVideoWnd::openSoundAlarm(bool on) {
  if (!m_sirenRequest.running()) m_bSirenBefore = m_wndInfo.sirenOn;
  m_wndInfo.sirenOn = on;
  const ChannelInfo_t& c = m_wndInfo.channelInfo;
  // The body does not say on or off; the path chosen below does. The quoted T is literal, giving a
  // time such as 20240102T0304.
  QJsonObject body{{"deviceId", c.deviceId},
                   {"clientLocalTime", QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmm"))}};
  // With this ability the siren is addressed by channel, and handleSirenReply then looks for the
  // time in the matching entry of the reply's channel list.
  if (has(c.chnAbility, "ChnSiren")) body.insert("channels", QJsonArray{QString::number(c.channelId)});
  m_sirenRequest.post(Common::joinRequestTag(kSirenName, c.deviceId, QString::number(c.channelId)),
                      on ? kSirenStartPath : kSirenStopPath, body);
  return 0;
}

void CVideoWnd::queryDeviceSignal() {
  const ChannelInfo_t& c = m_wndInfo.channelInfo;
  // The signal belongs to the device, so the tag carries a fixed "0", and handleDeviceReply
  // finishes with this request before it compares channels.
  m_signalRequest.post(Common::joinRequestTag(kSignalName, c.deviceId, "0"), kSignalPath,
                       QJsonObject{{"deviceId", c.deviceId}});
}

// Returns null for a tag that is none of the three, which the network callbacks take as a reason
// to do nothing.
Common::CDeviceRequest* CVideoWnd::requestOf(const QString& tag) {
  const QString name = Common::splitRequestTag(tag).name;
  if (name == QLatin1String(kLightName)) return &m_lightRequest;
  if (name == QLatin1String(kSirenName)) return &m_sirenRequest;
  if (name == QLatin1String(kSignalName)) return &m_signalRequest;
  return nullptr;
}

void CVideoWnd::onNetWorkDataCallBack(QByteArray data, QString tag) {
  if (Common::CDeviceRequest* request = requestOf(tag)) request->onData(data);
}

void CVideoWnd::onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>>, QString) {}

void CVideoWnd::onNetWorkFinished(QString tag) {
  Common::CDeviceRequest* request = requestOf(tag);
  QJsonObject reply;
  if (request && request->onFinished(&reply) == Common::CDeviceRequest::Outcome::Answer) handleDeviceReply(tag, reply);
}

void CVideoWnd::onNetWorkError(int code, QString text, QString tag) {
  Common::CDeviceRequest* request = requestOf(tag);
  if (!request) return;
  QJsonObject reply;
  switch (request->onError(code, &reply)) {
    // A request that ended in an error can still yield a usable JSON answer, which then takes the
    // same path as a normal reply.
    case Common::CDeviceRequest::Outcome::Answer:
      return handleDeviceReply(tag, reply);
    case Common::CDeviceRequest::Outcome::Failure:
      NB_LOG(6, "CVideoWnd::onNetWorkError", "[%d] [%s] [%s]", code, qUtf8Printable(text), qUtf8Printable(tag));
      return restoreAfterFailure(Common::splitRequestTag(tag).name, text == QLatin1String("onNetWorkTimeOut")
                                                                      ? tr("NetWorkTimeOut request fail!")
                                                                      : tr("request fail!"));
    case Common::CDeviceRequest::Outcome::Ignored:
      return;
  }
}

void CVideoWnd::handleDeviceReply(const QString& tag, const QJsonObject& reply) {
  const Common::RequestTag t = Common::splitRequestTag(tag);
  const ChannelInfo_t& c = m_wndInfo.channelInfo;
  // A reply for a channel the pane no longer shows, or one that failed, changes nothing there.
  if (!t.valid || t.deviceId != c.deviceId) return;
  // The code must be a JSON string: toString() gives an empty string for a number, which does not
  // count as success.
  const bool success = reply.value("code").toString() == QLatin1String(kSuccess);
  if (t.name == QLatin1String(kSignalName)) {
    IVideoWndListener* listener = m_listener.load(std::memory_order_acquire);
    if (success && listener) listener->onDeviceSignalNotify(reply.value("data").toObject().value("intensity").toInt());
    return;
  }
  bool channelOk = false;
  // channelOk keeps tag text that is not a number from passing as channel 0, since toInt returns 0
  // on failure.
  if (t.channel.toInt(&channelOk) != c.channelId || !channelOk) return;
  if (!success) return restoreAfterFailure(t.name, tr("request fail!"));
  // A successful light reply needs no work, as openLightAlarm has already stored the new state.
  if (t.name == QLatin1String(kSirenName)) handleSirenReply(reply);
}

void CVideoWnd::handleSirenReply(const QJsonObject& reply) {
  const QJsonObject data = reply.value("data").toObject();
  // Stays 0 if the reply has no time or no entry for this channel, and setSirenCountdown treats 0
  // as siren off.
  double seconds = 0;
  if (has(m_wndInfo.channelInfo.chnAbility, "ChnSiren")) {
    for (const QJsonValue& v : data.value("channels").toArray()) {
      const QJsonObject channel = v.toObject();
      if (channel.value("channelId").toString().toInt() == m_wndInfo.channelInfo.channelId)
        seconds = channel.value("time").toDouble();
    }
  } else {
    seconds = data.value("time").toDouble();
  }
  setSirenCountdown(true, boundedSirenSeconds(seconds));
}

// The button goes back to what it showed before the click; the bar hears of it either way.
void CVideoWnd::restoreAfterFailure(const QString& name, const QString& notice) {
  CGlobalEvent* hub = CGlobalEvent::getInstance();
  if (name == QLatin1String(kSirenName)) {
    notifier().AddTextNotification(notice);
    m_wndInfo.sirenOn = m_bSirenBefore;
    // The earlier "on" counts only while the countdown still runs. If it ended while the request
    // was pending, the button goes to off with 0 seconds.
    const bool running = m_bSirenBefore && m_pSirenTimer && m_pSirenTimer->isActive();
    if (!running) m_wndInfo.sirenOn = false;
    hub->emitUpdateSoundAlarmBtnState(m_iWndIndex, running, running ? m_iSirenSeconds : 0);
  } else if (name == QLatin1String(kLightName)) {
    notifier().AddTextNotification(notice);
    m_wndInfo.lightOn = m_bLightBefore;
    hub->emitUpdateLightAlarmBtnState(m_iWndIndex, m_bLightBefore);
  }
}

// Starts or ends the countdown and reports it to the button. Zero seconds ends it even when on is
// true, so the timer runs only with a positive count, which onSoundAlarmTimeout relies on.
void CVideoWnd::setSirenCountdown(bool on, int seconds) {
  m_iSirenSeconds = seconds;
  bool state = false;
  if (on && seconds > 0) {
    if (!m_pSirenTimer) {
      m_pSirenTimer = new QTimer(this);
      m_pSirenTimer->setSingleShot(true);
      connect(m_pSirenTimer, &QTimer::timeout, this, &CVideoWnd::onSoundAlarmTimeout);
    }
    // A new siren time replaces a countdown in progress and begins a full second again.
    m_pSirenTimer->stop();
    m_pSirenTimer->start(kSirenTickMs);
    state = true;
  } else {
    if (m_pSirenTimer) m_pSirenTimer->stop();
    m_wndInfo.sirenOn = false;
  }
  CGlobalEvent::getInstance()->emitUpdateSoundAlarmBtnState(m_iWndIndex, state, m_iSirenSeconds);
}

void CVideoWnd::onSoundAlarmTimeout() {
  // From 3 seconds the ticks report 2, then 1, then off with 0. The test below looks for exactly
  // 1, so a count that started at 0 or less would never end.
  const int previous = m_iSirenSeconds--;
  m_pSirenTimer->stop();
  if (previous != 1) {
    m_pSirenTimer->start(kSirenTickMs);
    CGlobalEvent::getInstance()->emitUpdateSoundAlarmBtnState(m_iWndIndex, true, m_iSirenSeconds);
    return;
  }
  m_wndInfo.sirenOn = false;
  CGlobalEvent::getInstance()->emitUpdateSoundAlarmBtnState(m_iWndIndex, false, m_iSirenSeconds);
}
