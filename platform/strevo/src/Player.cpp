/*
 * Plays a live stream or recordings into a window. The public calls check their arguments and
 * change fields under m_mutex; begin starts run on a worker, which opens the device and then loops
 * in playLive or playRecords until the play ends or m_stop is set. Live packets come in through
 * received on the stream's thread, recorded ones are encoded by the loop itself, and both pass
 * through present to be recorded, decoded and drawn. Observers hear of it through the event queue.
 * InitVideoPlay must come before a start, and drawing happens without m_mutex held.
 */
#include "Player.h"

#include <chrono>
#include <cmath>

#include "CallText.h"
#include "Drawing.h"
#include "EventQueue.h"
#include "Library.h"
#include "Records.h"
#include "TestPicture.h"
#include "Workers.h"
#include "World.h"
#include "XWindow.h"

namespace Strevo {
namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// Failures as the player reports them (message, code).
const char* const kOpenTimeout = "open timeout";
const char* const kPlaybackFailed = "11";
constexpr int kPlaybackFailedCode = 1;
const char* const kUserInfoFailed = "100";  // cloud records asked for without a token
constexpr int kUserInfoFailedCode = 0;

// Added to the countdown to form the sleep warning's message: 10 seconds give the text "8010".
constexpr int kWillSleepBase = 8000;
constexpr int kPausedRedrawMs = 200;  // a paused or frozen picture is redrawn so the overlay keeps time
constexpr int kMinFps = 1;
constexpr int kMaxFps = 60;
constexpr float kMinSpeed = 1.0f / 16;
constexpr float kMaxSpeed = 16.0f;
constexpr int kPollMs = 100;  // how often a waiting live player looks at its device
// Packets waiting for the decoder beyond this are dropped up to the next key picture.
constexpr size_t kMaxQueuedPackets = 50;
constexpr double kBitsPerKilobit = 1000.0;

std::atomic<int> g_drawingThreads{0};

void log(std::string line) { World::instance().log(std::move(line)); }

Clock::duration secondsToDuration(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

// The received bit rate over the last whole second (a first estimate after a fifth).
struct Player::Meter {
  // Gives kilobits per second and repeats the last value until the window closes. 10000 bytes in
  // the first 200 ms are 80 kilobits in 0.2 s, so 400. A window closes only when a packet comes,
  // and dividing by the time really passed keeps a late one from inflating the rate.
  double packet(Clock::time_point now, int bytes) {
    m_bytes += bytes;
    const auto window = m_rate > 0 ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(200);
    if (now - m_since >= window) {
      m_rate = m_bytes * 8 / kBitsPerKilobit / std::chrono::duration<double>(now - m_since).count();
      m_bytes = 0;
      m_since = now;
    }
    return m_rate;
  }
  Clock::time_point m_since = Clock::now();
  std::int64_t m_bytes = 0;
  double m_rate = 0;
};

// What a live stream hands the player: queued for its drawing thread.
class Player::Sink : public PacketSink {
 public:
  explicit Sink(Player* player) : m_player(player) {}
  // Called on the stream's thread, so it only queues: decoding here would hold up the stream's
  // other watchers.
  void onPacket(const PacketRef& packet) override { m_player->received(packet); }

 private:
  Player* m_player;
};

Player::Player(int mode, int port) : m_port(port), m_mode(mode) {}

// The drawing task and the queued events hold a bare pointer to this player, so both must be gone
// before its members are.
Player::~Player() { stop(); }

int Player::drawingThreads() { return g_drawingThreads.load(); }

bool Player::addObserver(IVideoObserver* observer) { return m_observers.add(observer); }
bool Player::removeObserver(IVideoObserver* observer) { return m_observers.remove(observer); }

int Player::InitVideoPlay(HWND hwnd) {
  int result = 0;
  if (!admit("InitVideoPlay", {}, &result)) return result;
  if (!hwnd) return STREVO_ERR_PARAM;
  bool toX = showsOnX();
  std::lock_guard<std::mutex> lock(m_mutex);
  // run copies the window once at its start, so a new one is refused until the play is over.
  if (running()) return STREVO_ERR_STATE;
  m_hwnd = hwnd;
  m_toX = toX;
  return STREVO_OK;
}

int Player::RegisterDrawFun(DrawFun fun, void* pUser) {
  log(callText("RegisterDrawFun", {}));
  std::lock_guard<std::mutex> lock(m_mutex);
  // Function and pointer change under one lock, and the drawing loop copies them together for each
  // picture. A change during a play takes hold at the next picture and never pairs the new
  // function with the old pointer.
  m_drawFun = fun;
  m_drawUser = pUser;
  return STREVO_OK;
}

int Player::StartRealPlay(const char* szToken, const char* szDeviceId, int nChannel, int nDefinition, bool bLowPower) {
  int result = 0;
  if (!admit("StartRealPlay", {kMasked, arg(szDeviceId), arg(nChannel), arg(nDefinition), arg(bLowPower)}, &result))
    return result;
  // The channel number is not checked here: an unknown one is found in open and reported by event,
  // after this call has already succeeded.
  if (!szDeviceId || !*szDeviceId || (nDefinition != 0 && nDefinition != 1)) return STREVO_ERR_PARAM;
  Play play;
  play.kind = Kind::Live;
  // Only whether the token is empty is kept, not its text; open needs no more than that.
  play.tokenEmpty = !szToken || !*szToken;
  play.deviceId = szDeviceId;
  play.channel = nChannel;
  play.definition = nDefinition;
  play.lowPower = bLowPower;
  return begin(std::move(play));
}

int Player::StartPlaybackByFile(int nSource, const char* szToken, const char* szDeviceId, unsigned nBegin,
                                unsigned nEnd, const std::vector<RecordInfo>& records) {
  int result = 0;
  if (!admit("StartPlaybackByFile",
             {arg(nSource), kMasked, arg(szDeviceId), arg(nBegin), arg(nEnd), arg(static_cast<int>(records.size()))},
             &result))
    return result;
  // The end must lie after the begin, so 100 to 100 is refused. An empty record list passes and is
  // left for open to judge.
  if (!szDeviceId || !*szDeviceId || nEnd <= nBegin || (nSource != RECORD_SRC_DEVICE && nSource != RECORD_SRC_CLOUD)) {
    return STREVO_ERR_PARAM;
  }
  Play play;
  play.kind = Kind::ByFile;
  play.source = nSource;
  play.tokenEmpty = !szToken || !*szToken;
  play.deviceId = szDeviceId;
  play.begin = nBegin;
  play.end = nEnd;
  play.records = records;
  return begin(std::move(play));
}

int Player::StartPlaybackByTime(int nSource, const char* szToken, const char* szDeviceId, int nChannel, unsigned nBegin,
                                unsigned nEnd) {
  int result = 0;
  if (!admit("StartPlaybackByTime", {arg(nSource), kMasked, arg(szDeviceId), arg(nChannel), arg(nBegin), arg(nEnd)},
             &result))
    return result;
  if (!szDeviceId || !*szDeviceId || nEnd <= nBegin || (nSource != RECORD_SRC_DEVICE && nSource != RECORD_SRC_CLOUD)) {
    return STREVO_ERR_PARAM;
  }
  Play play;
  play.kind = Kind::ByTime;
  play.source = nSource;
  play.tokenEmpty = !szToken || !*szToken;
  play.deviceId = szDeviceId;
  play.channel = nChannel;
  play.begin = nBegin;
  play.end = nEnd;
  return begin(std::move(play));
}

bool Player::running() const {
  int s = m_state.load();
  // A reconnecting live play has the opening state, so it counts as running and can't be started a
  // second time.
  return s == VIDEO_STATE_OPENING || s == VIDEO_STATE_BUFFERING || s == VIDEO_STATE_PLAYING;
}

int Player::begin(Play play) {
  if (!apiOpen()) return STREVO_ERR_NOT_INIT;
  std::shared_ptr<Task> ended;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hwnd || running()) return STREVO_ERR_STATE;
    // The state may already say stopped while the old task's thread is still finishing, and that
    // thread must not meet the fields reset below. It is waited for with the lock free, because
    // its last steps may need m_mutex.
    ended = std::move(m_task);  // a play that ended by itself
  }
  if (ended) ended->wait();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stop = false;
  m_paused = false;
  m_speed = 1.0f;
  m_seekPending = false;
  m_rewake = false;
  m_record = RecordInfo();
  // A playback by time counts seeks from the begin it was asked for. By file the begin is unknown
  // until playRecords reaches the first piece, and -1 makes Seek refuse until then.
  m_recordBegin = play.kind == Kind::ByTime ? play.begin : -1;
  m_lastFrame.reset();
  m_packets.clear();
  // The decoder is new for each play and can start only at a key picture.
  m_dropToKey = true;
  m_keyWanted = false;
  m_kind = play.kind;
  m_mode = play.kind == Kind::Live ? PLAY_MODE_REAL : PLAY_MODE_PLAYBACK;
  m_frameTime = 0;
  m_rate = 0;
  // Set before the task exists, so that calls which need a running play work at once and the
  // task's own state changes are not overwritten.
  m_state = VIDEO_STATE_OPENING;
  ++g_drawingThreads;
  m_task = Workers::instance().run([this, play] { run(play); });
  return STREVO_OK;
}

int Player::StopPlay() {
  log(callText("StopPlay", {}));
  return stop();
}

int Player::stop() {
  std::shared_ptr<Task> task;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
    task = m_task;
    if (task && !task->onItsThread()) m_task.reset();  // from a draw callback it ends after returning
  }
  // The order matters: once the loop has ended it posts no event and writes no packet, so
  // cancelling events and closing the recording come after. The lock is free during the wait
  // because the loop needs it to see m_stop.
  if (task) task->wait();
  EventQueue::instance().cancel(this);
  stopRecording();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastFrame.reset();
  m_packets.clear();
  // The state goes back to idle without an event. Stopping a player that never started takes the
  // same path and succeeds.
  m_state = VIDEO_STATE_IDLE;
  m_frameTime = 0;
  m_rate = 0;
  m_paused = false;
  m_audio = false;
  return STREVO_OK;
}

// Changes the running play under the lock and wakes its drawing loop: STREVO_ERR_STATE unless a
// live play (live true) or a playback (false) runs.
template <class Change>
int Player::control(bool live, Change change) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if ((m_kind == Kind::Live) != live || !running()) return STREVO_ERR_STATE;
  // change runs with m_mutex held, so it must not lock it again or call a method that does.
  const int result = change();
  m_wake.notify_all();
  return result;
}

int Player::SetPlaySpeed(float fSpeed) {
  int result = 0;
  if (!admit("SetPlaySpeed", {arg(static_cast<double>(fSpeed))}, &result)) return result;
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
  // limits 0.0625 and 16 are accepted.
  if (!(fSpeed >= kMinSpeed && fSpeed <= kMaxSpeed)) return STREVO_ERR_PARAM;
  return control(false, [&] {
    m_speed = fSpeed;
    return STREVO_OK;
  });
}

int Player::Seek(int nTime) {
  int result = 0;
  if (!admit("Seek", {arg(nTime)}, &result)) return result;
  if (nTime < 0) return STREVO_ERR_PARAM;
  return control(false, [&] {
    if (m_recordBegin < 0) return STREVO_ERR_STATE;
    // nTime counts seconds from the record's begin: with a begin of 1000, Seek(30) goes to 1030.
    // Of several seeks made before the loop's next pass only the last counts.
    m_seekTo = static_cast<double>(m_recordBegin + nTime);
    m_seekPending = true;
    return STREVO_OK;
  });
}

int Player::Pause() {
  int result = 0;
  if (!admit("Pause", {}, &result)) return result;
  return control(false, [&] {
    m_paused = true;
    return STREVO_OK;
  });
}

int Player::Resume() {
  int result = 0;
  if (!admit("Resume", {}, &result)) return result;
  return control(false, [&] {
    m_paused = false;
    return STREVO_OK;
  });
}

int Player::rewake() {
  int result = 0;
  if (!admit("rewake", {}, &result)) return result;
  return control(true, [&] {
    // Only leaves a mark: playLive takes it on its next pass and starts counting the device's
    // awake time anew.
    m_rewake = true;
    return STREVO_OK;
  });
}

int Player::OpenAudio() {
  int result = 0;
  if (!admit("OpenAudio", {}, &result)) return result;
  std::lock_guard<std::mutex> lock(m_mutex);
  // This also refuses while a live play reconnects, as its state is then opening.
  if (m_state != VIDEO_STATE_PLAYING) return STREVO_ERR_STATE;
  m_audio = true;
  return STREVO_OK;
}

int Player::CloseAudio() {
  int result = 0;
  if (!admit("CloseAudio", {}, &result)) return result;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_audio = false;
  return STREVO_OK;
}

int Player::StartRecord(const char* szFile) {
  int result = 0;
  if (!admit("StartRecord", {arg(szFile)}, &result)) return result;
  if (!szFile || !*szFile) return STREVO_ERR_PARAM;
  std::lock_guard<std::mutex> lock(m_mutex);
  // The last frame gives the recorder its picture size, so recording can't start before one has
  // been decoded, and a second recording is refused while one runs.
  if (m_state != VIDEO_STATE_PLAYING || m_recorder || !m_lastFrame) return STREVO_ERR_STATE;
  m_recorder = Recorder::create(szFile, m_lastFrame->width, m_lastFrame->height, m_fps);
  if (!m_recorder) return STREVO_ERR_IO;
  m_keyWanted = true;  // the copy starts at a key picture: ask the source for one now
  m_wake.notify_all();
  return STREVO_OK;
}

int Player::StopRecord() {
  int result = 0;
  if (!admit("StopRecord", {}, &result)) return result;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only tells the caller whether anything was being recorded. Should another thread take the
    // recorder before stopRecording locks again, that call finds null and does nothing.
    if (!m_recorder) return STREVO_ERR_STATE;
  }
  stopRecording();
  return STREVO_OK;
}

void Player::stopRecording() {
  std::unique_ptr<Recorder> finished;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // present writes packets under this lock, so no write is in progress when the recorder is
    // taken and none can follow.
    finished = std::move(m_recorder);
  }
  // The file's index is written here, outside the lock: drawing goes on meanwhile.
}

int Player::SnapShot(const char* szFile, int nFormat) {
  int result = 0;
  if (!admit("SnapShot", {arg(szFile), arg(nFormat)}, &result)) return result;
  if (!szFile || !*szFile || nFormat != PIC_FORMAT_JPEG) return STREVO_ERR_PARAM;
  FramePtr picture;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a reference is taken under the lock, so converting and saving don't delay the drawing
    // loop. The frame outlives a play that ended by itself, so it can still be saved until stop or
    // the next begin drops it.
    if (m_lastFrame) picture = refFrame(m_lastFrame.get());
  }
  if (!picture) return STREVO_ERR_STATE;
  return toImage(picture.get()).save(QString::fromLocal8Bit(szFile), "JPG") ? STREVO_OK : STREVO_ERR_IO;
}

int Player::GetVideoState() { return m_state.load(); }

int Player::GetPlayMode() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_mode;
}

std::int64_t Player::GetFrameTime() { return m_frameTime.load(); }

double Player::GetFrameRate() { return m_rate.load(); }

int Player::GetRecordBeginTime() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A playback by file gives -1 as well until it has reached its first record.
  return m_kind == Kind::Live ? -1 : static_cast<int>(m_recordBegin);
}

bool Player::IsPlayByTime() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_kind == Kind::ByTime;
}

RecordInfo Player::GetCurrentRecordInfo() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_record;
}

void* Player::GetObjectHandle() { return this; }

void Player::raise(int kind, int state, const std::string& message, int code, int width, int height) {
  post(kind, state, message, code, width, height);
}

void Player::post(int kind, int state, const std::string& message, int code, int width, int height) {
  // The message is copied into the event because delivery comes later, on the event thread. The
  // observer list is read at delivery too, so one added after the post still hears of it. This
  // player is the owner, which lets stop cancel what is left.
  EventQueue::instance().post(this, [this, kind, state, message, code, width, height] {
    m_observers.forEach(
        [&](IVideoObserver* o) { o->NotifyVideoState(kind, state, message.c_str(), code, width, height); });
  });
}

// Needs no lock on the drawing thread: begin sets m_kind before the task starts, and it stays the
// same until that task has ended.
int Player::stateEvent() const { return m_kind == Kind::Live ? VIDEO_EVENT_REAL_STATE : VIDEO_EVENT_PLAYBACK_STATE; }

// Sleeps until the time given, a command or the stop; false once the play is to stop.
bool Player::wait(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Pause, resume and speed are not in the test, so they take hold at the next pass. A pending
  // seek ends the sleep at once, so the loop must clear it before waiting again.
  m_wake.wait_until(lock, until, [&] { return m_stop || m_seekPending || m_rewake; });
  return !m_stop;
}

bool Player::waitMs(int ms) {
  Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(0, ms));
  std::unique_lock<std::mutex> lock(m_mutex);
  // Looks at the stop alone, so a seek or rewake sent while the device is opening can't cut its
  // delay short.
  m_wake.wait_until(lock, until, [&] { return m_stop; });
  return !m_stop;
}

void Player::run(const Play& play) {
  post(stateEvent(), VIDEO_STATE_OPENING, "", 0);
  HWND hwnd;
  bool toX;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    hwnd = m_hwnd;
    toX = m_toX;
  }
  Failure failure;
  Testing::Channel channel;
  Timeline timeline;
  if (open(play, &failure, &channel, &timeline)) {
    Drawing drawing(hwnd, toX);
    if (play.kind == Kind::Live) {
      playLive(drawing, play, channel);
    } else {
      playRecords(drawing, play, channel, timeline);
    }
  } else if (!failure.message.empty()) {
    // An empty message means that the play was stopped while opening; then neither state nor event
    // is set here.
    m_state = VIDEO_STATE_STOPPED;
    post(stateEvent(), VIDEO_STATE_STOPPED, failure.message, failure.code);
  }
  --g_drawingThreads;
}

namespace {

bool findChannel(const std::string& deviceId, int channelId, Testing::Channel* out) {
  return World::instance().channel(deviceId, channelId, out);
}

// The channel a playback by file plays: named in its records, else the device's first.
int fileChannel(const std::string& deviceId, const std::vector<RecordInfo>& records) {
  for (const auto& r : records) {
    // The record's id is asked first and its nChannel field second. The first record that names a
    // channel decides for the whole list.
    int c = channelOfRecordId(r.szRecordId);
    if (c >= 0) return c;
    if (r.nChannel >= 0) return r.nChannel;
  }
  Testing::Device device;
  if (World::instance().device(deviceId, &device) && !device.channels.empty()) return device.channels[0].channelId;
  return -1;
}

std::vector<Timeline::Piece> piecesOfRecords(const std::vector<RecordInfo>& records) {
  std::vector<Timeline::Piece> pieces;
  for (const auto& r : records) {
    Timeline::Piece p;
    // A record whose times can't be read is left out, and the others are still used.
    if (!parseTimeText(r.szBeginTime, &p.begin) || !parseTimeText(r.szEndTime, &p.end)) continue;
    p.recordBegin = p.begin;
    p.info = r;
    pieces.push_back(p);
  }
  return pieces;
}

std::vector<Timeline::Piece> piecesOfChannel(const Testing::Channel& channel, const std::string& deviceId, int source,
                                             std::int64_t begin, std::int64_t end) {
  const auto& all = source == RECORD_SRC_CLOUD ? channel.cloudRecords : channel.deviceRecords;
  std::vector<Timeline::Piece> pieces;
  int index = 0;
  for (const auto& s : segmentsIn(all, begin, end, false)) {
    Timeline::Piece p;
    p.begin = s.begin;
    p.end = s.end;
    p.recordBegin = s.begin;
    // The index counts the segments found in the asked range from 0, so the same recording can get
    // another index in another query.
    p.info = recordInfo(s, deviceId, channel.channelId, source, index++);
    pieces.push_back(p);
  }
  return pieces;
}

}  // namespace

// Waits for the device's answer and checks what it answers; false with a failure to report, or
// false with none when the play was stopped meanwhile.
bool Player::open(const Play& play, Failure* failure, Testing::Channel* channel, Timeline* timeline) {
  DeviceState st = World::instance().state(play.deviceId);
  if (!waitMs(st.openDelayMs)) return false;
  // Asked again because the device may have gone off-line or fallen asleep while the open delay
  // passed.
  st = World::instance().state(play.deviceId);
  auto fail = [&](const char* message, int code) {
    failure->message = message;
    failure->code = code;
    return false;
  };
  const bool fromDevice = play.kind == Kind::Live || play.source == RECORD_SRC_DEVICE;
  // Comes before the channel check, so a cloud playback without a token gives this failure even
  // for an unknown device.
  if (!fromDevice && play.tokenEmpty) return fail(kUserInfoFailed, kUserInfoFailedCode);
  const int channelId = play.kind == Kind::ByFile ? fileChannel(play.deviceId, play.records) : play.channel;
  if (!st.known || !findChannel(play.deviceId, channelId, channel)) {
    return fromDevice ? fail(kOpenTimeout, 0) : fail(kPlaybackFailed, kPlaybackFailedCode);
  }
  if (fromDevice && !st.online) return fail(kOpenTimeout, 0);
  if (fromDevice && st.asleep) {
    // Only a live open that says the device is a low-power one wakes it.
    if (play.kind == Kind::Live && !play.lowPower) return fail(kOpenTimeout, 0);
    // A playback from the device gets here too and wakes it like a low-power live open. The device
    // is marked awake before the play goes on, because playLive ends as soon as it sees it asleep.
    if (!waitMs(st.wakeMs)) return false;
    World::instance().setAsleep(play.deviceId, false);
  }
  if (play.kind == Kind::Live) {
    if (play.definition == 1 && channel->failDefinition1) return fail(kOpenTimeout, 0);
    return true;
  }
  auto pieces = play.kind == Kind::ByFile ? piecesOfRecords(play.records)
                                          : piecesOfChannel(*channel, play.deviceId, play.source, play.begin, play.end);
  *timeline = Timeline(std::move(pieces), play.begin, play.end);
  if (timeline->empty()) return fail(kPlaybackFailed, kPlaybackFailedCode);
  return true;
}

void Player::received(const PacketRef& packet) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // At 25 fps, 50 packets are two seconds of video. All of them go, not just the oldest, because a
  // picture that is not a key one builds on those before it. The packet in hand is kept only if it
  // is a key picture.
  if (m_packets.size() >= kMaxQueuedPackets) {
    m_packets.clear();  // the decoder fell behind: go on from the next key picture
    m_dropToKey = true;
  }
  if (m_dropToKey && !packet->key()) return;
  m_dropToKey = false;
  m_packets.push_back(packet);
  m_wake.notify_all();
}

// The next received packet, or null at the time given, a command or the stop.
PacketRef Player::nextPacket(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_wake.wait_until(lock, until, [&] { return m_stop || m_rewake || m_keyWanted || !m_packets.empty(); });
  // The stop wins over queued packets. After a rewake or a key request a packet already queued is
  // still returned, so a command loses none.
  if (m_stop || m_packets.empty()) return nullptr;
  PacketRef packet = std::move(m_packets.front());
  m_packets.pop_front();
  return packet;
}

bool Player::takeKeyWanted() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Read and cleared under one lock: several requests before a pass become one, and one made just
  // after is kept for the next pass.
  const bool wanted = m_keyWanted;
  m_keyWanted = false;
  return wanted;
}

// Records, decodes and draws one packet; false when it gave no picture.
bool Player::present(Drawing& drawing, Decoder& decoder, Meter& meter, const PacketRef& packet) {
  // Packets that give no picture still count for the rate and still go into the recording, since
  // both come before decoding.
  m_rate = meter.packet(Clock::now(), packet->packet->size);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recorder) m_recorder->write(packet);
  }
  FramePtr frame = decoder.decode(packet->packet);
  if (!frame) return false;
  DrawFun fun;
  void* user;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A reference of its own keeps the picture for snapshots and redraws after frame is gone. The
    // draw function is copied so that it can run with m_mutex free and may itself call the player,
    // StopPlay included.
    m_lastFrame = refFrame(frame.get());
    fun = m_drawFun;
    user = m_drawUser;
  }
  // Whole seconds, rounded down: 12.9 gives 12. Set before drawing, so a draw function that asks
  // gets the time of the picture in hand.
  m_frameTime = static_cast<std::int64_t>(std::floor(packet->streamTime));
  drawing.draw(frame.get(), fun, user, m_port);
  return true;
}

// Draws the last picture again (paused, or waiting for a device): the overlay keeps its time.
void Player::redraw(Drawing& drawing) {
  FramePtr frame;
  DrawFun fun;
  void* user;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_lastFrame) return;
    // Only the picture is repeated; frame time, rate and recording stay as they are.
    frame = refFrame(m_lastFrame.get());
    fun = m_drawFun;
    user = m_drawUser;
  }
  if (frame) drawing.draw(frame.get(), fun, user, m_port);
}

void Player::playLive(Drawing& drawing, const Play& play, const Testing::Channel& channel) {
  const int w = play.definition == 1 ? channel.width : channel.subWidth;
  const int h = play.definition == 1 ? channel.height : channel.subHeight;
  std::unique_ptr<Decoder> decoder = Decoder::open();
  if (!decoder) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fps = std::min(kMaxFps, std::max(kMinFps, channel.fps));
  }
  const StreamKey key{play.deviceId, channel.channelId, play.definition};
  Sink sink(this);
  LiveStreams::instance().watch(key, channel, &sink);
  struct Unwatch {
    const StreamKey& key;
    Sink* sink;
    // Runs on every return below, and before sink, which was declared earlier, is destroyed.
    // unwatch waits out a delivery in progress, so the stream can't call a dead sink.
    ~Unwatch() { LiveStreams::instance().unwatch(key, sink); }
  } unwatch{key, &sink};

  Meter meter;
  bool first = true;
  bool reconnecting = false;
  bool warned = false;
  Clock::time_point awakeSince = Clock::now();
  Clock::time_point sleepAt;
  Clock::time_point lastDrawn = Clock::now();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) return;
      // Also drops a countdown already running, so the next warning comes a full sleepAfterMs from
      // now.
      if (m_rewake) {
        m_rewake = false;
        awakeSince = Clock::now();
        warned = false;
      }
    }
    if (takeKeyWanted()) LiveStreams::instance().askKeyFrame(key);
    DeviceState st = World::instance().state(play.deviceId);
    // This is also where the loop ends after it has put the device to sleep itself, and where
    // other live players of that device notice it.
    if (!st.known || st.asleep) {
      m_state = VIDEO_STATE_STOPPED;
      post(VIDEO_EVENT_CLOSED, VIDEO_STATE_STOPPED, "", 0);
      return;
    }
    const Clock::time_point now = Clock::now();
    if (!st.online && !reconnecting) {
      reconnecting = true;
      m_state = VIDEO_STATE_OPENING;
      post(VIDEO_EVENT_REAL_RECONNECT, VIDEO_STATE_OPENING, "", 0);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dropToKey = true;  // what comes back starts at a key picture
      }
      // The stream keeps this request while the device is off-line and serves it with the first
      // picture afterwards.
      LiveStreams::instance().askKeyFrame(key);
    }
    if (st.lowPower && st.sleepAfterMs > 0) {
      // With sleepAfterMs at 20000 and a countdown of 10, the warning comes at 20 s and the sleep
      // at 30 s; a rewake at 25 s moves the next warning to 45 s. warned keeps the warning from
      // repeating at each pass.
      if (!warned && now - awakeSince >= std::chrono::milliseconds(st.sleepAfterMs)) {
        warned = true;
        sleepAt = now + std::chrono::seconds(st.sleepCountdownSeconds);
        post(VIDEO_EVENT_WILL_SLEEP, VIDEO_STATE_PLAYING, std::to_string(kWillSleepBase + st.sleepCountdownSeconds), 0);
      } else if (warned && now >= sleepAt) {
        World::instance().setAsleep(play.deviceId, true);
        continue;
      }
    }
    // The limit of 100 ms makes the loop look at the device's state again even when no packet
    // comes.
    PacketRef packet = nextPacket(now + std::chrono::milliseconds(kPollMs));
    if (!packet) {
      // A frozen picture (the device went away) is still redrawn now and then.
      if (!first && Clock::now() - lastDrawn >= std::chrono::milliseconds(kPausedRedrawMs)) {
        redraw(drawing);
        lastDrawn = Clock::now();
      }
      continue;
    }
    // The state changes before drawing, so a draw function already sees it as playing. The events
    // wait until a picture has really come out: a packet that gives none leaves first and
    // reconnecting as they are.
    if (first || reconnecting) m_state = VIDEO_STATE_PLAYING;
    if (!present(drawing, *decoder, meter, packet)) continue;
    lastDrawn = Clock::now();
    if (first) {
      first = false;
      // Posted before the playing event, and the queue keeps that order, so observers know the
      // size by the time they hear that the play runs.
      post(VIDEO_EVENT_SIZE, VIDEO_STATE_PLAYING, "", 0, w, h);
      post(VIDEO_EVENT_REAL_STATE, VIDEO_STATE_PLAYING, "", 0);
    } else if (reconnecting) {
      reconnecting = false;
      post(VIDEO_EVENT_REAL_STATE, VIDEO_STATE_PLAYING, "", 0);
    }
  }
}

void Player::playRecords(Drawing& drawing, const Play& play, const Testing::Channel& channel,
                         const Timeline& timeline) {
  const int fps = std::min(kMaxFps, std::max(kMinFps, channel.fps));
  TestPicture picture(channel.name, channel.width, channel.height);
  std::unique_ptr<Encoder> encoder = Encoder::open(picture.width(), picture.height(), fps);
  std::unique_ptr<Decoder> decoder = Decoder::open();
  if (!encoder || !decoder) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fps = fps;
  }
  Meter meter;
  // Record time runs from an anchor at the play speed; seek, speed, pause and gaps move the anchor.
  double anchorTime = static_cast<double>(timeline.start());
  Clock::time_point anchorWall = Clock::now();
  const Clock::time_point start = anchorWall;
  float speed = 1.0f;
  bool paused = false;
  bool first = true;
  Clock::time_point next = Clock::now();
  for (;;) {
    const Clock::time_point now = Clock::now();
    // Uses the speed and pause of the time just passed; the new values are read below and count
    // only from the anchor set in this pass. With the anchor at 1000 and speed 4, half a second
    // later t is 1002.
    double t = anchorTime + (paused ? 0.0 : speed * std::chrono::duration<double>(now - anchorWall).count());
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) return;
      if (m_seekPending) {
        m_seekPending = false;
        // Replaces the computed time and goes through settle like any other. During a pause only
        // the anchor moves, and the old picture stays until Resume.
        t = m_seekTo;
      }
      speed = m_speed;
      // A pause before the first picture is put off until that one is shown; otherwise there would
      // be nothing to redraw and the playing event would not come.
      paused = m_paused && !first;
    }
    // Cloud records don't depend on the device being on-line, so only a device playback ends here.
    if (play.source == RECORD_SRC_DEVICE && !World::instance().state(play.deviceId).online) {
      m_state = VIDEO_STATE_STOPPED;
      post(VIDEO_EVENT_PLAYBACK_STATE, VIDEO_STATE_STOPPED, kPlaybackFailed, kPlaybackFailedCode);
      return;
    }
    if (!timeline.settle(&t)) {
      m_state = VIDEO_STATE_STOPPED;
      post(VIDEO_EVENT_PLAYBACK_END, VIDEO_STATE_STOPPED, "", 0);
      return;
    }
    // Taken after settle, which gets t by pointer and can move it. Moving the anchor at each pass
    // keeps a change of speed from acting on time already played.
    anchorTime = t;
    anchorWall = now;
    if (const Timeline::Piece* piece = timeline.pieceAt(t)) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!paused && !first) m_frameTime = static_cast<std::int64_t>(std::floor(t));  // with its record
      m_record = piece->info;
      // Seek and GetRecordBeginTime then count from the record now playing, not from the first in
      // the list.
      if (play.kind == Kind::ByFile) m_recordBegin = piece->recordBegin;
    }
    if (paused) {
      redraw(drawing);
    } else {
      // The device's record stream: the picture of record time t, encoded as the device sends it.
      if (takeKeyWanted()) encoder->askKeyFrame();
      AVFrame* frame = picture.render(t);
      // Timestamps follow the steady clock and not record time, so they don't run backwards after
      // a backward seek.
      const std::int64_t pts = av_rescale_q(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count(),
                                            AVRational{1, 1000000}, kPacketTimeBase);
      PacketRef packet = frame ? encoder->encode(frame, pts, t) : nullptr;
      if (first && packet) m_state = VIDEO_STATE_PLAYING;
      if (packet && present(drawing, *decoder, meter, packet) && first) {
        first = false;
        post(VIDEO_EVENT_SIZE, VIDEO_STATE_PLAYING, "", 0, picture.width(), picture.height());
        post(VIDEO_EVENT_PLAYBACK_STATE, VIDEO_STATE_PLAYING, "", 0);
      }
    }
    // Faster than 1 the device sends every n-th picture at the usual rate; slower, pictures come
    // slower; a paused picture is only redrawn.
    const double interval = paused ? kPausedRedrawMs / 1000.0 : speed >= 1.0f ? 1.0 / fps : 1.0 / (fps * speed);
    next += secondsToDuration(interval);
    // Up to two intervals of delay are caught up; beyond that the schedule starts again from now,
    // so a long stall causes no burst of pictures.
    if (next < Clock::now() - secondsToDuration(2 * interval)) next = Clock::now();
    // A stop ends the play without an event. A seek returns early with true, so the new position
    // is taken up at once.
    if (!wait(next)) return;
  }
}

}  // namespace sim
}  // namespace Strevo
