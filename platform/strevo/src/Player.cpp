#include "Player.h"

#include <QPainter>
#include <chrono>
#include <cmath>

#include "CallText.h"
#include "EventQueue.h"
#include "FrameBoard.h"
#include "Library.h"
#include "Records.h"
#include "TestPicture.h"
#include "World.h"
#include "XWindow.h"
#include "ovk/DPrintLog.h"
#include "win/Gdi.h"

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

constexpr int kWillSleepBase = 8000;
constexpr int kPausedRedrawMs = 200;  // a paused or frozen picture is redrawn so the overlay keeps time
constexpr int kMinFps = 1;
constexpr int kMaxFps = 60;
constexpr float kMinSpeed = 1.0f / 16;
constexpr float kMaxSpeed = 16.0f;

std::atomic<int> g_drawingThreads{0};

bool forced(const char* function, int* result) { return World::instance().takeForced(function, result); }

void log(std::string line) { World::instance().log(std::move(line)); }

double wallSeconds() {
  using namespace std::chrono;
  return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

Clock::duration secondsToDuration(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// The rate of the frames drawn, over the last whole second (a first estimate after a fifth).
class RateMeter {
 public:
  double frame(Clock::time_point now) {
    ++m_frames;
    const auto window = m_rate > 0 ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(200);
    if (now - m_since >= window) {
      m_rate = m_frames / std::chrono::duration<double>(now - m_since).count();
      m_frames = 0;
      m_since = now;
    }
    return m_rate;
  }

 private:
  Clock::time_point m_since = Clock::now();
  int m_frames = 0;
  double m_rate = 0;
};

}  // namespace

// The drawing side of one play: where frames go and the draw callback around each one.
class Player::Drawing {
 public:
  Drawing(HWND hwnd, bool toX) : m_hwnd(hwnd) {
    if (toX) m_window = XWindow::open(hwnd);
  }

  // Paints picture (scaled to the window) with the overlay and puts it into the window.
  void draw(const QImage& picture, DrawFun fun, void* user, int port) {
    int w = picture.width();
    int h = picture.height();
    if (m_window && !m_window->size(&w, &h)) m_window.reset();
    if (w <= 0 || h <= 0) return;
    QImage frame = picture.size() == QSize(w, h) ? picture.copy() : picture.scaled(w, h);
    if (fun) {
      QPainter painter(&frame);
      HDC hdc = win::CreatePaintDC(&painter, m_hwnd);
      fun(port, hdc, m_hwnd, user);
      win::ReleasePaintDC(hdc);
    }
    if (m_window) m_window->put(frame);
    FrameBoard::instance().drawn(m_hwnd, frame);
  }

 private:
  HWND m_hwnd;
  std::unique_ptr<XWindow> m_window;
};

Player::Player(int mode, int port) : m_port(port), m_mode(mode) {}

Player::~Player() { stop(); }

int Player::drawingThreads() { return g_drawingThreads.load(); }

bool Player::addObserver(IVideoObserver* observer) { return m_observers.add(observer); }
bool Player::removeObserver(IVideoObserver* observer) { return m_observers.remove(observer); }

int Player::InitVideoPlay(HWND hwnd) {
  log(callText("InitVideoPlay", {}));
  int result = 0;
  if (forced("InitVideoPlay", &result) && result != STREVO_OK) return result;
  if (!hwnd) return STREVO_ERR_PARAM;
  bool toX = showsOnX();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (running()) return STREVO_ERR_STATE;
  m_hwnd = hwnd;
  m_toX = toX;
  return STREVO_OK;
}

int Player::RegisterDrawFun(DrawFun fun, void* pUser) {
  log(callText("RegisterDrawFun", {}));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_drawFun = fun;
  m_drawUser = pUser;
  return STREVO_OK;
}

int Player::StartRealPlay(const char* szToken, const char* szDeviceId, int nChannel, int nDefinition,
                          bool bLowPower) {
  log(callText("StartRealPlay", {kMasked, arg(szDeviceId), arg(nChannel), arg(nDefinition), arg(bLowPower)}));
  int result = 0;
  if (forced("StartRealPlay", &result) && result != STREVO_OK) return result;
  if (!szDeviceId || !*szDeviceId || (nDefinition != 0 && nDefinition != 1)) return STREVO_ERR_PARAM;
  Play play;
  play.kind = Kind::Live;
  play.tokenEmpty = !szToken || !*szToken;
  play.deviceId = szDeviceId;
  play.channel = nChannel;
  play.definition = nDefinition;
  play.lowPower = bLowPower;
  return begin(std::move(play));
}

int Player::StartPlaybackByFile(int nSource, const char* szToken, const char* szDeviceId, unsigned nBegin,
                                unsigned nEnd, const std::vector<RecordInfo>& records) {
  log(callText("StartPlaybackByFile", {arg(nSource), kMasked, arg(szDeviceId), arg(nBegin), arg(nEnd),
                                       arg(static_cast<int>(records.size()))}));
  int result = 0;
  if (forced("StartPlaybackByFile", &result) && result != STREVO_OK) return result;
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

int Player::StartPlaybackByTime(int nSource, const char* szToken, const char* szDeviceId, int nChannel,
                                unsigned nBegin, unsigned nEnd) {
  log(callText("StartPlaybackByTime",
               {arg(nSource), kMasked, arg(szDeviceId), arg(nChannel), arg(nBegin), arg(nEnd)}));
  int result = 0;
  if (forced("StartPlaybackByTime", &result) && result != STREVO_OK) return result;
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
  return s == VIDEO_STATE_OPENING || s == VIDEO_STATE_BUFFERING || s == VIDEO_STATE_PLAYING;
}

int Player::begin(Play play) {
  if (!apiOpen()) return STREVO_ERR_NOT_INIT;
  std::thread ended;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hwnd || running()) return STREVO_ERR_STATE;
    ended = std::move(m_thread);  // a play that ended by itself
  }
  if (ended.joinable()) ended.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stop = false;
  m_paused = false;
  m_speed = 1.0f;
  m_seekPending = false;
  m_rewake = false;
  m_record = RecordInfo();
  m_recordBegin = play.kind == Kind::ByTime ? play.begin : -1;
  m_lastPicture = QImage();
  m_kind = play.kind;
  m_mode = play.kind == Kind::Live ? PLAY_MODE_REAL : PLAY_MODE_PLAYBACK;
  m_frameTime = 0;
  m_rate = 0;
  m_state = VIDEO_STATE_OPENING;
  ++g_drawingThreads;
  m_thread = std::thread(&Player::run, this, std::move(play));
  return STREVO_OK;
}

int Player::StopPlay() {
  log(callText("StopPlay", {}));
  return stop();
}

int Player::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
    if (m_thread.get_id() != std::this_thread::get_id()) thread = std::move(m_thread);
  }
  if (thread.joinable()) thread.join();
  EventQueue::instance().cancel(this);
  stopRecording();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state = VIDEO_STATE_IDLE;
  m_frameTime = 0;
  m_rate = 0;
  m_paused = false;
  m_audio = false;
  return STREVO_OK;
}

int Player::SetPlaySpeed(float fSpeed) {
  log(callText("SetPlaySpeed", {arg(static_cast<double>(fSpeed))}));
  int result = 0;
  if (forced("SetPlaySpeed", &result) && result != STREVO_OK) return result;
  if (!(fSpeed >= kMinSpeed && fSpeed <= kMaxSpeed)) return STREVO_ERR_PARAM;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_kind == Kind::Live || !running()) return STREVO_ERR_STATE;
  m_speed = fSpeed;
  m_wake.notify_all();
  return STREVO_OK;
}

int Player::Seek(int nTime) {
  log(callText("Seek", {arg(nTime)}));
  int result = 0;
  if (forced("Seek", &result) && result != STREVO_OK) return result;
  if (nTime < 0) return STREVO_ERR_PARAM;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_kind == Kind::Live || !running() || m_recordBegin < 0) return STREVO_ERR_STATE;
  m_seekTo = static_cast<double>(m_recordBegin + nTime);
  m_seekPending = true;
  m_wake.notify_all();
  return STREVO_OK;
}

int Player::Pause() {
  log(callText("Pause", {}));
  int result = 0;
  if (forced("Pause", &result) && result != STREVO_OK) return result;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_kind == Kind::Live || !running()) return STREVO_ERR_STATE;
  m_paused = true;
  m_wake.notify_all();
  return STREVO_OK;
}

int Player::Resume() {
  log(callText("Resume", {}));
  int result = 0;
  if (forced("Resume", &result) && result != STREVO_OK) return result;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_kind == Kind::Live || !running()) return STREVO_ERR_STATE;
  m_paused = false;
  m_wake.notify_all();
  return STREVO_OK;
}

int Player::rewake() {
  log(callText("rewake", {}));
  int result = 0;
  if (forced("rewake", &result) && result != STREVO_OK) return result;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_kind != Kind::Live || !running()) return STREVO_ERR_STATE;
  m_rewake = true;
  m_wake.notify_all();
  return STREVO_OK;
}

int Player::OpenAudio() {
  log(callText("OpenAudio", {}));
  int result = 0;
  if (forced("OpenAudio", &result) && result != STREVO_OK) return result;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != VIDEO_STATE_PLAYING) return STREVO_ERR_STATE;
  m_audio = true;
  return STREVO_OK;
}

int Player::CloseAudio() {
  log(callText("CloseAudio", {}));
  int result = 0;
  if (forced("CloseAudio", &result) && result != STREVO_OK) return result;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_audio = false;
  return STREVO_OK;
}

int Player::StartRecord(const char* szFile) {
  log(callText("StartRecord", {arg(szFile)}));
  int result = 0;
  if (forced("StartRecord", &result) && result != STREVO_OK) return result;
  if (!szFile || !*szFile) return STREVO_ERR_PARAM;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state != VIDEO_STATE_PLAYING || m_recording) return STREVO_ERR_STATE;
  m_recording = std::fopen(szFile, "wb");
  return m_recording ? STREVO_OK : STREVO_ERR_IO;
}

int Player::StopRecord() {
  log(callText("StopRecord", {}));
  int result = 0;
  if (forced("StopRecord", &result) && result != STREVO_OK) return result;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_recording) return STREVO_ERR_STATE;
  }
  stopRecording();
  return STREVO_OK;
}

void Player::stopRecording() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_recording) std::fclose(m_recording);
  m_recording = nullptr;
}

int Player::SnapShot(const char* szFile, int nFormat) {
  log(callText("SnapShot", {arg(szFile), arg(nFormat)}));
  int result = 0;
  if (forced("SnapShot", &result) && result != STREVO_OK) return result;
  if (!szFile || !*szFile || nFormat != PIC_FORMAT_JPEG) return STREVO_ERR_PARAM;
  QImage picture;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    picture = m_lastPicture;
  }
  if (picture.isNull()) return STREVO_ERR_STATE;
  return picture.save(QString::fromLocal8Bit(szFile), "JPG") ? STREVO_OK : STREVO_ERR_IO;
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
  EventQueue::instance().post(this, [this, kind, state, message, code, width, height] {
    m_observers.forEach([&](IVideoObserver* o) { o->NotifyVideoState(kind, state, message.c_str(), code, width, height); });
  });
}

int Player::stateEvent() const { return m_kind == Kind::Live ? VIDEO_EVENT_REAL_STATE : VIDEO_EVENT_PLAYBACK_STATE; }

// Sleeps until the time given, a command or the stop; false once the play is to stop.
bool Player::wait(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_wake.wait_until(lock, until, [&] { return m_stop || m_seekPending || m_rewake; });
  return !m_stop;
}

bool Player::waitMs(int ms) {
  Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(0, ms));
  std::unique_lock<std::mutex> lock(m_mutex);
  m_wake.wait_until(lock, until, [&] { return m_stop; });
  return !m_stop;
}

void Player::run(Play play) {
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
    if (!parseTimeText(r.szBeginTime, &p.begin) || !parseTimeText(r.szEndTime, &p.end)) continue;
    p.recordBegin = p.begin;
    p.info = r;
    pieces.push_back(p);
  }
  return pieces;
}

std::vector<Timeline::Piece> piecesOfChannel(const Testing::Channel& channel, const std::string& deviceId,
                                             int source, std::int64_t begin, std::int64_t end) {
  const auto& all = source == RECORD_SRC_CLOUD ? channel.cloudRecords : channel.deviceRecords;
  std::vector<Timeline::Piece> pieces;
  int index = 0;
  for (const auto& s : segmentsIn(all, begin, end, false)) {
    Timeline::Piece p;
    p.begin = s.begin;
    p.end = s.end;
    p.recordBegin = s.begin;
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
  st = World::instance().state(play.deviceId);
  auto fail = [&](const char* message, int code) {
    failure->message = message;
    failure->code = code;
    return false;
  };
  const bool fromDevice = play.kind == Kind::Live || play.source == RECORD_SRC_DEVICE;
  if (!fromDevice && play.tokenEmpty) return fail(kUserInfoFailed, kUserInfoFailedCode);
  const int channelId = play.kind == Kind::ByFile ? fileChannel(play.deviceId, play.records) : play.channel;
  if (!st.known || !findChannel(play.deviceId, channelId, channel)) {
    return fromDevice ? fail(kOpenTimeout, 0) : fail(kPlaybackFailed, kPlaybackFailedCode);
  }
  if (fromDevice && !st.online) return fail(kOpenTimeout, 0);
  if (fromDevice && st.asleep) {
    // Only a live open that says the device is a low-power one wakes it.
    if (play.kind == Kind::Live && !play.lowPower) return fail(kOpenTimeout, 0);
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

void Player::show(Drawing& drawing, const QImage& picture) {
  DrawFun fun;
  void* user;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    fun = m_drawFun;
    user = m_drawUser;
    m_lastPicture = picture;
  }
  drawing.draw(picture, fun, user, m_port);
}

void Player::playLive(Drawing& drawing, const Play& play, const Testing::Channel& channel) {
  const int w = play.definition == 1 ? channel.width : channel.subWidth;
  const int h = play.definition == 1 ? channel.height : channel.subHeight;
  const int fps = std::min(kMaxFps, std::max(kMinFps, channel.fps));
  const Clock::duration interval = secondsToDuration(1.0 / fps);
  TestPicture picture(channel.name, w, h);
  RateMeter meter;
  bool first = true;
  bool reconnecting = false;
  bool warned = false;
  Clock::time_point awakeSince = Clock::now();
  Clock::time_point sleepAt;
  Clock::time_point next = Clock::now();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) return;
      if (m_rewake) {
        m_rewake = false;
        awakeSince = Clock::now();
        warned = false;
      }
    }
    DeviceState st = World::instance().state(play.deviceId);
    if (!st.known || st.asleep) {
      m_state = VIDEO_STATE_STOPPED;
      post(VIDEO_EVENT_CLOSED, VIDEO_STATE_STOPPED, "", 0);
      return;
    }
    if (!st.online) {
      if (!reconnecting) {
        reconnecting = true;
        m_state = VIDEO_STATE_OPENING;
        post(VIDEO_EVENT_REAL_RECONNECT, VIDEO_STATE_OPENING, "", 0);
      }
      if (!wait(Clock::now() + std::chrono::milliseconds(kPausedRedrawMs))) return;
      continue;
    }
    if (reconnecting) {
      reconnecting = false;
      m_state = VIDEO_STATE_PLAYING;
      post(VIDEO_EVENT_REAL_STATE, VIDEO_STATE_PLAYING, "", 0);
    }
    const Clock::time_point now = Clock::now();
    if (st.lowPower && st.sleepAfterMs > 0) {
      if (!warned && now - awakeSince >= std::chrono::milliseconds(st.sleepAfterMs)) {
        warned = true;
        sleepAt = now + std::chrono::seconds(st.sleepCountdownSeconds);
        post(VIDEO_EVENT_WILL_SLEEP, VIDEO_STATE_PLAYING, std::to_string(kWillSleepBase + st.sleepCountdownSeconds), 0);
      } else if (warned && now >= sleepAt) {
        World::instance().setAsleep(play.deviceId, true);
        continue;
      }
    }
    if (first) m_state = VIDEO_STATE_PLAYING;
    const double streamTime = wallSeconds();
    m_frameTime = static_cast<std::int64_t>(std::floor(streamTime));
    show(drawing, picture.render(streamTime));
    m_rate = meter.frame(now);
    if (first) {
      first = false;
      post(VIDEO_EVENT_SIZE, VIDEO_STATE_PLAYING, "", 0, w, h);
      post(VIDEO_EVENT_REAL_STATE, VIDEO_STATE_PLAYING, "", 0);
    }
    next += interval;
    if (next < Clock::now() - 2 * interval) next = Clock::now();
    if (!wait(next)) return;
  }
}

void Player::playRecords(Drawing& drawing, const Play& play, const Testing::Channel& channel, const Timeline& timeline) {
  const int w = channel.width;
  const int h = channel.height;
  const int fps = std::min(kMaxFps, std::max(kMinFps, channel.fps));
  TestPicture picture(channel.name, w, h);
  RateMeter meter;
  // Record time runs from an anchor at the play speed; seek, speed, pause and gaps move the anchor.
  double anchorTime = static_cast<double>(timeline.start());
  Clock::time_point anchorWall = Clock::now();
  float speed = 1.0f;
  bool paused = false;
  bool first = true;
  Clock::time_point next = Clock::now();
  for (;;) {
    const Clock::time_point now = Clock::now();
    double t = anchorTime + (paused ? 0.0 : speed * std::chrono::duration<double>(now - anchorWall).count());
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) return;
      if (m_seekPending) {
        m_seekPending = false;
        t = m_seekTo;
      }
      speed = m_speed;
      paused = m_paused && !first;
    }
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
    anchorTime = t;
    anchorWall = now;
    if (const Timeline::Piece* piece = timeline.pieceAt(t)) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_frameTime = static_cast<std::int64_t>(std::floor(t));
      m_record = piece->info;
      if (play.kind == Kind::ByFile) m_recordBegin = piece->recordBegin;
    }
    if (first) m_state = VIDEO_STATE_PLAYING;
    show(drawing, picture.render(t));
    m_rate = meter.frame(now);
    if (first) {
      first = false;
      post(VIDEO_EVENT_SIZE, VIDEO_STATE_PLAYING, "", 0, w, h);
      post(VIDEO_EVENT_PLAYBACK_STATE, VIDEO_STATE_PLAYING, "", 0);
    }
    // Faster than 1 the device sends every n-th picture at the usual rate; slower, pictures come
    // slower; a paused picture is only redrawn.
    const double interval = paused ? kPausedRedrawMs / 1000.0 : speed >= 1.0f ? 1.0 / fps : 1.0 / (fps * speed);
    next += secondsToDuration(interval);
    if (next < Clock::now() - secondsToDuration(2 * interval)) next = Clock::now();
    if (!wait(next)) return;
  }
}

}  // namespace sim
}  // namespace Strevo
