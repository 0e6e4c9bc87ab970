// The library's entry object and the test controls over it.
#include <QDate>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "CallText.h"
#include "EventQueue.h"
#include "FrameBoard.h"
#include "Library.h"
#include "LiveStreams.h"
#include "ObserverList.h"
#include "Player.h"
#include "Records.h"
#include "Talk.h"
#include "WebPortServer.h"
#include "World.h"
#include "ovk/DPrintLog.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"

namespace Strevo {
namespace sim {
namespace {

constexpr int kAnswerGapMs = 10;  // between the parts of one record answer
constexpr int kMinYear = 1970;
constexpr int kMaxYear = 9999;
// Serves both as the state of a mapped port and as the positive result of its event.
constexpr int kP2pMapped = 1;

void log(std::string line) { World::instance().log(std::move(line)); }

// The library object behind IStrevo. Most commands pass admit first, and when it returns false
// they end with the result it set; then come the check for an open library and the parameter
// checks. Queries return at once and deliver their answers later as media events through
// EventQueue. m_mutex guards the members below except the observer list; it is not recursive, so
// code holding it must not call open, state or liveObjects.
class CStrevo : public IStrevo {
 public:
  CStrevo() {
    // The listener captures this, which stays valid because the object is never destroyed. It
    // locks m_mutex, so a call that can trigger it must not be made with that lock held.
    World::instance().setOfflineListener([this](const std::string& deviceId) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_talk) m_talk->deviceOffline(deviceId);
    });
  }

  int InitApi(const char* szHost, int nPort, const char* szReserved, bool bSecure) override {
    int result = 0;
    if (!admit("InitApi", {arg(szHost), arg(nPort), arg(szReserved), arg(bSecure)}, &result)) return result;
    // Ports 1 to 65535 pass. A refused call leaves the previous endpoint and open state as they
    // were.
    if (!szHost || !*szHost || nPort <= 0 || nPort > 65535) {
      OVK_LOG(6, "InitApi failed,reason: bad endpoint %s:%d", szHost ? szHost : "(null)", nPort);
      return STREVO_ERR_PARAM;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.initialised = true;
    m_state.host = szHost;
    m_state.port = nPort;
    m_state.secure = bSecure;
    m_reserved = szReserved ? szReserved : "";
    // Counts successful calls only. Repeated calls do not nest: a single UnitApi closes the
    // library again.
    ++m_state.initCalls;
    return STREVO_OK;
  }

  int UnitApi() override {
    log(callText("UnitApi", {}));
    // Taken before the lock below because liveObjects locks m_mutex itself. Objects still alive
    // are only logged and remembered in m_atLastUnit; closing does not destroy them.
    Testing::LiveObjects alive = liveObjects();
    if (alive.players || alive.talkAlive) {
      OVK_LOG(4, "UnitApi with %d players and a talk object %s still alive", alive.players,
              alive.talkAlive ? "" : "not");
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_atLastUnit = alive;
    m_state.initialised = false;
    ++m_state.unitCalls;
    return STREVO_OK;
  }

  bool addObserver(IMediaObserver* observer) override { return m_observers.add(observer); }
  bool removeObserver(IMediaObserver* observer) override { return m_observers.remove(observer); }

  int AddDevices(const char* szToken, const char* szDevices) override {
    std::string masked;
    // Runs ahead of admit because admit is given the masked text it produces.
    const bool valid = szDevices && World::instance().registerDevices(szDevices, &masked);
    int result = 0;
    if (!admit("AddDevices", {kMasked, valid ? masked : std::string("(invalid)")}, &result)) return result;
    if (!open()) return STREVO_ERR_NOT_INIT;
    return valid ? STREVO_OK : STREVO_ERR_PARAM;
  }

  int GetWebP2pPort(const char* szToken, const char* szDeviceId) override {
    int result = 0;
    if (!admit("GetWebP2pPort", {kMasked, arg(szDeviceId)}, &result)) return result;
    if (!open()) return STREVO_ERR_NOT_INIT;
    if (!szDeviceId || !*szDeviceId) return STREVO_ERR_PARAM;
    // The event runs after this call has returned, when the caller's pointer may be gone, so it
    // captures a copy.
    std::string deviceId = szDeviceId;
    Testing::Device device;
    const bool known = World::instance().device(deviceId, &device);
    // STREVO_OK only says that the request was taken. An unknown or offline device is reported in
    // the event's nResult, and an unknown one without delay.
    EventQueue::instance().post(
        this,
        [this, deviceId] {
          MediaEvent event;
          event.nKind = MEDIA_EVENT_WEB_P2P_PORT;
          event.szDeviceId = deviceId;
          event.nResult = mapWebPort(deviceId);
          notify(event);
        },
        known ? device.openDelayMs : 0);
    return STREVO_OK;
  }

  PortState GetDevWebP2pPort(const char* szDeviceId) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = szDeviceId ? m_ports.find(szDeviceId) : m_ports.end();
    // A null identifier or a device without a mapping gives a default PortState.
    return it == m_ports.end() ? PortState() : it->second.state;
  }

  int ClearDevWebPort(const char* szDeviceId) override {
    int result = 0;
    if (!admit("ClearDevWebPort", {arg(szDeviceId)}, &result)) return result;
    if (!szDeviceId) return STREVO_ERR_PARAM;
    std::unique_ptr<WebPortServer> server;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_ports.find(szDeviceId);
      // Clearing a device that has no mapping counts as success.
      if (it == m_ports.end()) return STREVO_OK;
      server = std::move(it->second.server);
      m_ports.erase(it);
    }
    return STREVO_OK;  // the server stops as it goes out of scope, outside the lock
  }

  int QueryRecord(const RecordParam& p) override {
    int result = 0;
    if (!admit("QueryRecord",
               {arg(p.nWndIndex), arg(p.nCloud), arg(p.szDeviceId), arg(p.szBeginTime), arg(p.szEndTime), kMasked,
                arg(p.nChannel), arg(p.nPurpose), arg(p.nQueryTime), arg(p.nRequesterId), arg(p.nAccessSource),
                arg(p.nRecordType), arg(p.nMaxPerAnswer)},
               &result))
      return result;
    if (!open()) return STREVO_ERR_NOT_INIT;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    // begin equal to end is accepted, since the end second belongs to the query.
    if (p.szDeviceId.empty() || !parseTimeText(p.szBeginTime, &begin) || !parseTimeText(p.szEndTime, &end) ||
        end < begin) {
      return STREVO_ERR_PARAM;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Remembered for QueryRecordBitmap, whose parameters carry neither window nor requester. A
      // later query for the same device and channel replaces the pair.
      m_lastQuery[{p.szDeviceId, p.nChannel}] = {p.nWndIndex, p.nRequesterId};
    }
    const int source = p.nCloud ? RECORD_SRC_CLOUD : RECORD_SRC_DEVICE;
    Testing::Device device;
    Testing::Channel channel;
    int answer = reachable(p.szDeviceId, source, p.szToken, &device);
    std::vector<Testing::Segment> segments;
    // An unknown channel on a reachable device leaves segments empty, so the caller gets a single
    // answer with 0 records, not an error.
    if (answer > 0 && World::instance().channel(p.szDeviceId, p.nChannel, &channel)) {
      // segmentsIn excludes its end, so one second is added to include it: a query from 10:00:00
      // to 10:00:00 still finds a segment that starts at 10:00:00.
      segments = segmentsIn(source == RECORD_SRC_CLOUD ? channel.cloudRecords : channel.deviceRecords, begin, end + 1,
                            p.nRecordType == 1);
    }
    // The caller's limit goes before the device's own part size.
    const int perAnswer = p.nMaxPerAnswer > 0 ? p.nMaxPerAnswer : device.segmentsPerAnswer;
    // Each part is posted 10 ms after the one before, so a device delay of 200 gives 200, 210 and
    // 220 and the parts arrive in the order of their numbers.
    int delay = device.openDelayMs;
    for (auto& event : recordAnswers(p, answer, segments, perAnswer)) {
      EventQueue::instance().post(
          this, [this, event] { notify(event); }, delay);
      delay += kAnswerGapMs;
    }
    return STREVO_OK;
  }

  int QueryRecordBitmap(int nSource, const char* szToken, const char* szDeviceId, int nChannel, int nYear,
                        int nMonth) override {
    int result = 0;
    if (!admit("QueryRecordBitmap", {arg(nSource), kMasked, arg(szDeviceId), arg(nChannel), arg(nYear), arg(nMonth)},
               &result))
      return result;
    if (!open()) return STREVO_ERR_NOT_INIT;
    if (!szDeviceId || !*szDeviceId || nMonth < 1 || nMonth > 12 || nYear < kMinYear || nYear > kMaxYear ||
        (nSource != RECORD_SRC_DEVICE && nSource != RECORD_SRC_CLOUD)) {
      return STREVO_ERR_PARAM;
    }
    MediaEvent event;
    event.nKind = MEDIA_EVENT_RECORD_BITMAP;
    event.szDeviceId = szDeviceId;
    event.nChannel = nChannel;
    event.nRecordSource = nSource;
    event.nYear = nYear;
    event.nMonth = nMonth;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Without an earlier QueryRecord for this device and channel the event keeps its default
      // window and requester.
      auto it = m_lastQuery.find({event.szDeviceId, nChannel});
      if (it != m_lastQuery.end()) {
        event.nWndIndex = it->second.first;
        event.nRequesterId = it->second.second;
      }
    }
    Testing::Device device;
    Testing::Channel channel;
    // nResult first holds reachability and is replaced further down by the number of days with
    // records. A failure code stays, and 0 then means reachable but without records.
    event.nResult = reachable(event.szDeviceId, nSource, szToken ? szToken : "", &device);
    std::vector<Testing::Segment> segments;
    if (event.nResult > 0 && World::instance().channel(event.szDeviceId, nChannel, &channel)) {
      segments = nSource == RECORD_SRC_CLOUD ? channel.cloudRecords : channel.deviceRecords;
    }
    // Computed on failure too: with no segments the text is all '0', still one character per day
    // of the month.
    event.szBitmap = monthBitmap(segments, nYear, nMonth);
    if (event.nResult > 0) {
      event.nResult = static_cast<int>(std::count(event.szBitmap.begin(), event.szBitmap.end(), '1'));
    }
    EventQueue::instance().post(
        this, [this, event] { notify(event); }, device.openDelayMs);
    return STREVO_OK;
  }

  VideoPlay* CreateVideoPlay(int nMode) override {
    log(callText("CreateVideoPlay", {arg(nMode)}));
    if ((nMode != PLAY_MODE_REAL && nMode != PLAY_MODE_PLAYBACK) || World::instance().playerCreateFails()) {
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The port number is taken under the lock, so two players created at the same time get
    // different ones. The caller hands the player back through DestroyVideoPlay; m_players only
    // keeps track of it.
    auto* player = new Player(nMode, m_nextPort++);
    m_players.insert(player);
    return player;
  }

  void DestroyVideoPlay(VideoPlay* player) override {
    log(callText("DestroyVideoPlay", {}));
    Player* found = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The pointer is only compared, not dereferenced. For null or a player not in the set, found
      // stays null, and both the erase and the delete do nothing.
      for (Player* p : m_players) {
        if (static_cast<VideoPlay*>(p) == player) found = p;
      }
      m_players.erase(found);
    }
    // Must stay outside the lock: destroying a player waits for its drawing thread, and a draw
    // callback calling into the library at that moment would wait for m_mutex.
    delete found;  // stops it first
  }

  AudioTalk* InitAudioTalk() override {
    log(callText("InitAudioTalk", {}));
    if (World::instance().talkCreateFails()) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    // All callers share one talk object. Each successful InitAudioTalk needs its own
    // UnitAudioTalk: after two of the first, only the second UnitAudioTalk destroys it.
    if (!m_talk) m_talk.reset(new Talk);
    ++m_talkRefs;
    return m_talk.get();
  }

  void UnitAudioTalk() override {
    log(callText("UnitAudioTalk", {}));
    std::unique_ptr<Talk> last;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // A surplus call is ignored, so the count cannot go below zero.
      if (m_talkRefs == 0) return;
      // Moved into last, which lives outside the block, so the talk object is destroyed after
      // m_mutex has been released.
      if (--m_talkRefs == 0) last = std::move(m_talk);
    }
  }

  // Test side.
  bool open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.initialised;
  }
  Testing::ApiState state() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
  }
  // Returns state, queries, port mappings, the world and the frame board to their start and lets
  // held events go. Players, the talk object, observers and the port counter are left alone.
  void reset() {
    std::map<std::string, Mapping> ports;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_state = Testing::ApiState();
      m_atLastUnit = Testing::LiveObjects();
      m_lastQuery.clear();
      // Swapped out so that the web servers stop when ports goes out of scope, without m_mutex
      // held.
      ports.swap(m_ports);
    }
    World::instance().reset();
    FrameBoard::instance().clear();
    EventQueue::instance().release();
  }
  Testing::LiveObjects liveObjects() {
    Testing::LiveObjects alive;
    // These counts come from other objects and are read before the lock, so the result is not one
    // consistent snapshot while other threads are at work.
    alive.mediaObservers = m_observers.size();
    alive.drawingThreads = Player::drawingThreads();
    alive.liveEncoders = LiveStreams::instance().encoding();
    std::lock_guard<std::mutex> lock(m_mutex);
    alive.players = static_cast<int>(m_players.size());
    alive.talkRefs = m_talkRefs;
    alive.talkAlive = m_talk != nullptr;
    return alive;
  }
  Testing::LiveObjects atLastUnit() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_atLastUnit;
  }
  void raise(VideoPlay* player, int kind, int state, const std::string& message, int code, int width, int height) {
    // Held across the call so that DestroyVideoPlay cannot delete the player meanwhile. A pointer
    // not in the set is ignored.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Player* p : m_players) {
      if (static_cast<VideoPlay*>(p) == player) p->raise(kind, state, message, code, width, height);
    }
  }

 private:
  struct Mapping {
    PortState state;
    std::unique_ptr<WebPortServer> server;
  };

  // Called from posted events only, without m_mutex, so an observer may call back into the
  // library.
  void notify(const MediaEvent& event) {
    m_observers.forEach([&](IMediaObserver* o) { o->NotifyMediaEvent(event); });
  }

  // > 0 when the records of source can be had from the device or the cloud, else the failure.
  static int reachable(const std::string& deviceId, int source, const std::string& token, Testing::Device* device) {
    if (!World::instance().device(deviceId, device)) return STREVO_ERR_DEVICE;
    // The cloud needs a token but not a device that is online; the device's own records need it
    // online and ignore the token.
    if (source == RECORD_SRC_CLOUD) return token.empty() ? STREVO_ERR_PARAM : 1;
    return device->online ? 1 : STREVO_ERR_DEVICE;
  }

  // Runs on the event thread when the device answers: the local end of its web port.
  int mapWebPort(const std::string& deviceId) {
    Testing::Device device;
    if (!World::instance().device(deviceId, &device) || !device.online || device.webPort <= 0) {
      return STREVO_ERR_DEVICE;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_ports.find(deviceId);
      // A mapping is reused while the device's port is unchanged. If the port differs, a new
      // server is started and takes the old one's place.
      if (it != m_ports.end() && it->second.state.nDevicePort == device.webPort) return kP2pMapped;
    }
    std::vector<std::string> names;
    for (const auto& c : device.channels) names.push_back(c.name);
    // Started between the two locked sections, so other calls are not held up meanwhile.
    std::unique_ptr<WebPortServer> server = WebPortServer::start(devicePage(deviceId, device.webPort, names));
    if (!server) return STREVO_ERR_IO;
    // Locals are destroyed in reverse order, so the old server, declared before the lock, stops
    // after the lock is released. Swapping these two lines would stop it under m_mutex.
    std::unique_ptr<WebPortServer> replaced;
    std::lock_guard<std::mutex> lock(m_mutex);
    Mapping& m = m_ports[deviceId];
    replaced = std::move(m.server);
    // The port has to be read before server is moved into the mapping below, which leaves it null.
    m.state.nLocalPort = server->port();
    m.state.nDevicePort = device.webPort;
    m.state.nState = kP2pMapped;
    m.server = std::move(server);
    return kP2pMapped;
  }

  std::mutex m_mutex;
  Testing::ApiState m_state;
  std::string m_reserved;
  ObserverList<IMediaObserver> m_observers;
  // Holds living players only: DestroyVideoPlay removes an entry before deleting the player.
  std::set<Player*> m_players;
  int m_nextPort = 1;
  std::unique_ptr<Talk> m_talk;
  // Above zero exactly while m_talk is set; both change together under m_mutex.
  int m_talkRefs = 0;
  std::map<std::string, Mapping> m_ports;
  // The key is device identifier and channel.
  std::map<std::pair<std::string, int>, std::pair<int, int>> m_lastQuery;  // -> window, requester
  Testing::LiveObjects m_atLastUnit;
};

CStrevo& instance() {
  static CStrevo* s = new CStrevo;  // outlives the library's threads at exit
  return *s;
}

}  // namespace

// Lets PtzControlDll, which is not part of CStrevo, check for an open library.
bool apiOpen() { return instance().open(); }

}  // namespace sim

IStrevo* IStrevo::GetInstance() { return &sim::instance(); }

PtzControlDll::PtzControlDll() = default;
PtzControlDll::~PtzControlDll() = default;

int PtzControlDll::PtzMoveControl(const PtzMoveParam& param) {
  using namespace sim;
  int result = 0;
  if (!admit("PtzMoveControl",
             {arg(param.szDeviceId), kMasked, arg(param.nChannel), arg(param.nTimeout), arg(param.nDirection)},
             &result))
    return result;
  if (!apiOpen()) return STREVO_ERR_NOT_INIT;
  if (param.szDeviceId.empty()) return STREVO_ERR_PARAM;
  Testing::Device device;
  // Unlike the record queries, this call reports an unknown or offline device in its return value
  // and raises no event. Nothing is moved: success only means that the checks passed.
  if (!World::instance().device(param.szDeviceId, &device) || !device.online) return STREVO_ERR_DEVICE;
  return STREVO_OK;
}

namespace Testing {

ApiState apiState() { return sim::instance().state(); }
void reset() { sim::instance().reset(); }

// The device controls go straight to World and do not create the library object, so devices can be
// set up before GetInstance is first called.
void setDevice(const Device& device) { sim::World::instance().setDevice(device); }
void removeDevice(const std::string& deviceId) { sim::World::instance().removeDevice(deviceId); }
void setDeviceOnline(const std::string& deviceId, bool online) { sim::World::instance().setOnline(deviceId, online); }
void setDeviceAsleep(const std::string& deviceId, bool asleep) { sim::World::instance().setAsleep(deviceId, asleep); }
std::string lastAddDevices() { return sim::World::instance().lastAddDevices(); }

void failNext(const std::string& function, std::vector<int> results) {
  sim::World::instance().failNext(function, std::move(results));
}
void setCreateFails(bool playerFails, bool talkFails) { sim::World::instance().setCreateFails(playerFails, talkFails); }

// Passing false does the same as releaseEvents.
void holdEvents(bool hold) {
  if (hold) {
    sim::EventQueue::instance().hold();
  } else {
    sim::EventQueue::instance().release();
  }
}
void releaseEvents() { sim::EventQueue::instance().release(); }

void raiseVideoEvent(VideoPlay* player, int kind, int state, const std::string& message, int code, int width,
                     int height) {
  sim::instance().raise(player, kind, state, message, code, width, height);
}

std::vector<std::string> callLog() { return sim::World::instance().callLog(); }
void clearCallLog() { sim::World::instance().clearCallLog(); }

LiveObjects liveObjects() { return sim::instance().liveObjects(); }
// The counts as UnitApi found them on entry; default values before the first UnitApi and after
// reset.
LiveObjects liveObjectsAtLastUnitApi() { return sim::instance().atLastUnit(); }

// Pictures and counts are looked up by window, not by player, and reset clears the board.
QImage lastDrawnFrame(HWND hwnd) { return sim::FrameBoard::instance().last(hwnd); }
std::int64_t drawnFrameCount(HWND hwnd) { return sim::FrameBoard::instance().count(hwnd); }

}  // namespace Testing
}  // namespace Strevo
