/*
 * Runs the process-wide pool of send threads and supplies the default transmit table with its
 * check. Exported calls go to one instance, whose settings, thread lists and launched flag share
 * one mutex. Thread settings are accepted until create() launches the pool; from then on channels
 * are handed to the least loaded slotted thread, the socket-select thread or a paced thread.
 * destroy() empties the lists and permits a new launch. The transmit table is put into the
 * configuration manager during create(), before the threads' handlers are built.
 */
#include "streamchannel/assistance.h"

#include "Component/Component.h"
#include "Manager/ConfigManager.h"
#include "Tessel/Time.h"
#include "flmmanagerimp.h"
#include "log.h"
#include "poolconsole.h"
#include "utils.h"

namespace Velmora {
namespace Flowmere {

// ---- exported facade ----

int CAssistance::init(int threadNum) { return CAssistanceImp::instance().create(threadNum); }
int CAssistance::destroy() { return CAssistanceImp::instance().destroy(); }
int CAssistance::setSlot(int ms) { return CAssistanceImp::instance().setSlot(ms); }
int CAssistance::setThread(int priority, int policy) { return CAssistanceImp::instance().setThread(priority, policy); }
int CAssistance::setThreadMode(ThreadMode mode) { return CAssistanceImp::instance().setThreadMode(mode); }
int CAssistance::setUniformMode(UniformMode mode) { return CAssistanceImp::instance().setUniformMode(mode); }

int poolDumpConfig() { return CAssistanceImp::instance().dumpConfig(); }
int poolDump(int channel, int stream) { return CAssistanceImp::instance().dump(channel, stream); }

// ---- implementation ----

CAssistanceImp& CAssistanceImp::instance() {
  static CAssistanceImp imp;
  return imp;
}

// The manager is made first so that it outlives the pool at exit: stopping the pool then still
// takes its channels' policies out of the manager.
CAssistanceImp::CAssistanceImp() { CFLMManagerImp::instance(); }

// If the pool was already destroyed or never launched, destroy() returns -1 here and does nothing.
CAssistanceImp::~CAssistanceImp() { destroy(); }

// Shared gate of create() and the thread setters. The caller holds m_mutex, so the flag cannot
// change between this check and the write that follows it.
bool CAssistanceImp::launchedRefused() {
  if (!m_launched) return false;
  FLM_LOG(3, "obj:%pSystem has already launched!\n", (void*)this);
  return true;
}

// A refused call also returns 0; the log line is the one sign that the values were not taken. The
// handlers get priority and policy in their constructors, so a later change would not reach them.
int CAssistanceImp::setThread(int priority, int policy) {
  Tessel::CMutexGuard g(m_mutex);
  if (!launchedRefused()) {
    m_settings.priority = priority;
    m_settings.policy = policy;
  }
  return 0;
}

int CAssistanceImp::setThreadMode(int mode) {
  Tessel::CMutexGuard g(m_mutex);
  if (!launchedRefused()) m_settings.threadMode = mode;
  return 0;
}

int CAssistanceImp::setUniformMode(int mode) {
  Tessel::CMutexGuard g(m_mutex);
  if (!launchedRefused()) m_settings.uniformMode = mode;
  return 0;
}

// Accepted after launch too, unlike the other setters, because a handler reads its slot anew while
// running. Out-of-range values are clamped: 0 becomes 1 and 100 becomes 40. Paced threads have no
// slot and are not told.
int CAssistanceImp::setSlot(int ms) {
  ms = ms < 1 ? 1 : (ms > 40 ? 40 : ms);
  Tessel::CMutexGuard g(m_mutex);
  m_settings.slotMs = ms;
  if (m_launched)
    for (auto& h : m_slotted) h->setSlot(ms);
  return 0;
}

// A positive threadNum is the thread count itself, 0 means one per processor, and a negative one
// is a multiple of the processors: on 4 processors, -2 gives 8. A repeated launch is logged and
// returns 0.
int CAssistanceImp::create(int threadNum) {
  {
    Tessel::CMutexGuard g(m_mutex);
    if (launchedRefused()) return 0;
  }
  // Runs without m_mutex, so the configuration manager is not called under the pool's lock. The
  // launch check is repeated afterwards because another thread may have completed create() in
  // between.
  registerTransmitTable();
  Tessel::CMutexGuard g(m_mutex);
  if (launchedRefused()) return 0;
  const int cpus = static_cast<int>(Tessel::processorCount());
  int n = threadNum > 0 ? threadNum : (threadNum == 0 ? cpus : -threadNum * cpus);
  // The pool has at least two threads of each kind, even on one processor or when 1 is asked for.
  if (n <= 1) n = 2;
  m_settings.threadNum = n;
  if (m_slotted.empty()) {
    for (int i = 0; i < n; ++i)
      m_slotted.emplace_back(new CChannelHandler(m_settings.priority, m_settings.policy, i, n, CChannelHandler::ModeSlot));
    // The select handler goes in last, at index n; addChannel relies on that position to find it
    // and to leave it out of load balancing.
    if (m_settings.threadMode == ThreadModeSelect)
      m_slotted.emplace_back(new CChannelHandler(m_settings.priority, m_settings.policy, n, n, CChannelHandler::ModeSelect));
  }
  if (m_paced.empty()) {
    // High precision replaces the configured priority and policy with 1 for the paced threads; the
    // slotted ones keep the configured values.
    const bool high = m_settings.uniformMode == MODE_HIGHPRECISION;
    for (int i = 0; i < n; ++i)
      m_paced.emplace_back(new CFlowCtrlChannelHandler(high ? 1 : m_settings.priority, high ? 1 : m_settings.policy, i, n));
  }
  m_launched = true;
  return 0;
}

// Returns -1 when the pool is not launched. The lists are swapped into locals under the mutex, so
// a concurrent addChannel finds empty lists and fails instead of reaching a handler that is being
// stopped. The handlers are deleted when the locals go out of scope, after every stop() has
// returned.
int CAssistanceImp::destroy() {
  std::vector<std::unique_ptr<CChannelHandler>> slotted;
  std::vector<std::unique_ptr<CFlowCtrlChannelHandler>> paced;
  {
    Tessel::CMutexGuard g(m_mutex);
    if (!m_launched) return -1;
    m_launched = false;
    slotted.swap(m_slotted);
    paced.swap(m_paced);
  }
  // Outside the settings mutex: stopping tells each channel, whose mutex comes first elsewhere.
  for (auto& h : slotted) h->stop();
  for (auto& h : paced) h->stop();
  return 0;
}

int CAssistanceImp::addChannel(const Memory::TSharedPtr<CStreamChannel>& channel, int srcMode, const ChannelProcs& procs) {
  Tessel::CMutexGuard g(m_mutex);
  if (m_slotted.empty()) {
    FLM_LOG(1, "Please initialize Assistance first\n");
    return -1;
  }
  // With a select thread present, SrcModeFL channels go to it and the other source modes are
  // spread over the slotted threads in front of it.
  const bool select = m_settings.threadMode == ThreadModeSelect;
  if (select && srcMode == SrcModeFL) return m_slotted.back()->addChannel(channel, procs);
  const size_t n = select ? m_slotted.size() - 1 : m_slotted.size();
  size_t best = 0;
  // The strict comparison gives ties to the lowest index: counts 2, 1, 1 choose thread 1. The
  // counts are atomics, read without the handlers' list mutexes.
  for (size_t i = 1; i < n; ++i)
    if (m_slotted[i]->channelCount() < m_slotted[best]->channelCount()) best = i;
  return m_slotted[best]->addChannel(channel, procs);
}

int CAssistanceImp::addFlowCtrlChannel(const Memory::TSharedPtr<CStreamChannel>& channel, int, const ChannelProcs& procs) {
  Tessel::CMutexGuard g(m_mutex);
  if (m_paced.empty()) {
    FLM_LOG(1, "Please initialize Assistance first\n");
    return -1;
  }
  // Threads are filled in order up to 6 channels each, so counts 6, 3, 0 choose thread 1, not the
  // empty thread 2. best equal to the list size means that none was found yet.
  size_t best = m_paced.size();
  for (size_t i = 0; i < m_paced.size() && best == m_paced.size(); ++i)
    if (m_paced[i]->channelCount() < 6) best = i;
  if (best == m_paced.size()) {
    // Every thread has 6 channels or more, so the choice falls back to the least loaded: counts 8,
    // 6, 7 choose thread 1.
    best = 0;
    for (size_t i = 1; i < m_paced.size(); ++i)
      if (m_paced[i]->channelCount() < m_paced[best]->channelCount()) best = i;
  }
  return m_paced[best]->addChannel(channel, procs);
}

// A pool that is not launched gives -1, which tells it apart from a launched pool with no
// channels, which gives 0.
int CAssistanceImp::channelAmount() {
  Tessel::CMutexGuard g(m_mutex);
  if (!m_launched) return -1;
  int n = 0;
  for (auto& h : m_slotted) n += h->channelCount();
  for (auto& h : m_paced) n += h->channelCount();
  return n;
}

int CAssistanceImp::settings(AssistanceSettings& out) {
  Tessel::CMutexGuard g(m_mutex);
  out = m_settings;
  return 0;
}

int CAssistanceImp::dumpConfig() {
  AssistanceSettings s;
  // Works on a copy taken under the mutex, so the lock is not held while the lines are logged.
  settings(s);
  const void* self = this;
  FLM_LOG(4, "obj:%p ----------flmstat global thread config----------------\n", self);
  FLM_LOG(4, "obj:%p - ThreadNum         :%d                 \n", self, s.threadNum);
  FLM_LOG(4, "obj:%p - ThreadSlot        :%d                 \n", self, s.slotMs);
  FLM_LOG(4, "obj:%p - ThreadPolicy      :%s                 \n", self, s.policy == 0 ? "threadNormal" : "threadRealtime");
  FLM_LOG(4, "obj:%p - ThreadPriority    :%s                 \n", self, threadPriorityName(s.priority));
  FLM_LOG(4, "obj:%p - uniformMode       :%s                 \n", self,
          s.uniformMode == MODE_HIGHPRECISION ? "MODE_HIGHPRECISION" : "MODE_NORMAL");
  return 0;
}

int CAssistanceImp::dump(int channel, int stream) {
  // channelAmount() takes m_mutex itself, so it is called before the guard below. The amount
  // logged is -1 when the pool is not launched.
  FLM_LOG(4, "obj:%p - ChannelAmount     :%d     \n", (void*)this, channelAmount());
  Tessel::CMutexGuard g(m_mutex);
  if (!m_launched) return 0;
  for (auto& h : m_slotted) h->dump(channel, stream);
  for (auto& h : m_paced) h->dump(channel, stream);
  return 0;
}

size_t CAssistanceImp::slottedCount() {
  Tessel::CMutexGuard g(m_mutex);
  return m_slotted.size();
}
size_t CAssistanceImp::pacedCount() {
  Tessel::CMutexGuard g(m_mutex);
  return m_paced.size();
}
int CAssistanceImp::slottedChannels(size_t i) {
  Tessel::CMutexGuard g(m_mutex);
  // An index past the end gives -1, as in the two views below, since 0 is a valid channel count.
  return i < m_slotted.size() ? m_slotted[i]->channelCount() : -1;
}
int CAssistanceImp::pacedChannels(size_t i) {
  Tessel::CMutexGuard g(m_mutex);
  return i < m_paced.size() ? m_paced[i]->channelCount() : -1;
}
int CAssistanceImp::slottedSlotUs(size_t i) {
  Tessel::CMutexGuard g(m_mutex);
  return i < m_slotted.size() ? m_slotted[i]->slotUs() : -1;
}

// ---- the transmit table ----

Json::Value CAssistanceImp::defaultTransmitTable() {
  Json::Value t(Json::objectValue);
  // Indexing a missing key creates it, so this also builds the FlowControl object.
  auto flow = [](Json::Value& p, int maxDelay, int coef) {
    p["FlowControl"]["MaxDelay"] = maxDelay;
    p["FlowControl"]["Coefficient"] = coef;
  };
  Json::Value& rtsp = t["Rtsp"];
  rtsp["UdpSndBufSize"] = 512;
  rtsp["UdpRcvBufSize"] = 512;
  rtsp["SliceSize"] = 1472;
  flow(rtsp, 240, 50);
  rtsp["DisorderWindow"]["Type"] = 0;
  rtsp["DisorderWindow"]["Value"] = 100;
  // The ForTcp sections carry flow control alone, with coefficient 0.
  flow(t["RtspForTcp"], 240, 0);
  Json::Value& nvxp = t["NVXP"];
  nvxp["UdpSndBufSize"] = 512;
  nvxp["MaxSize"] = 1400;
  flow(nvxp, 240, 50);
  nvxp["ReTransit"]["Type"] = 0;
  nvxp["ReTransit"]["Value"] = 500;
  flow(t["NVXPForTcp"], 240, 0);
  Json::Value& gb = t["GB28181"];
  gb["UdpSndBufSize"] = 512;
  gb["MaxSize"] = 1400;
  flow(gb, 240, 50);
  flow(t["GB28181ForTcp"], 240, 0);
  return t;
}

namespace {
// The integer at path; false for a missing member or one of another type (never a throw).
bool intAt(const Json::Value& t, std::initializer_list<const char*> path, int& out) {
  const Json::Value* v = &t;
  for (const char* key : path) {
    // The object test comes first because isMember raises an error on a value such as a string or
    // number.
    if (!v->isObject() || !v->isMember(key)) return false;
    v = &(*v)[key];
  }
  // Refuses numbers with a fraction and those outside int, so asInt below cannot throw.
  if (!v->isIntegral() || !v->isInt()) return false;
  out = v->asInt();
  return true;
}
struct Rule {
  std::initializer_list<const char*> path;
  int lo, hi;
};
// Bounds are inclusive, and a missing or mistyped value fails the group just as an out-of-range
// one does.
bool groupPasses(const Json::Value& t, std::initializer_list<Rule> rules) {
  for (const Rule& r : rules) {
    int v = 0;
    if (!intAt(t, r.path, v) || v < r.lo || v > r.hi) return false;
  }
  return true;
}
constexpr int kMax = INT32_MAX;
}  // namespace

// Groups are checked in turn and the first failure ends the check, so one bad table logs one line.
// The flag is OR-ed in, which keeps bits already set in result; a table that passes leaves result
// untouched.
void CAssistanceImp::verifyFlowmarkTransmitCfg(const Json::Value& t, int& result) {
  const void* self = &instance();
  if (!groupPasses(t, {{{"Rtsp", "UdpRcvBufSize"}, 1, kMax},
                       {{"Rtsp", "UdpSndBufSize"}, 1, kMax},
                       {{"Rtsp", "SliceSize"}, 1, kMax},
                       {{"Rtsp", "FlowControl", "MaxDelay"}, 0, kMax},
                       {{"Rtsp", "FlowControl", "Coefficient"}, 0, 100},
                       {{"Rtsp", "DisorderWindow", "Type"}, 0, kMax},
                       {{"Rtsp", "DisorderWindow", "Value"}, 1, kMax},
                       {{"RtspForTcp", "FlowControl", "MaxDelay"}, 0, kMax},
                       {{"RtspForTcp", "FlowControl", "Coefficient"}, 0, 100}})) {
    FLM_LOG(2, "obj:%pverifyFlowmarkTransmitConfig RTSP is failed!\n", self);
    result |= 0x20;
    return;
  }
  if (!groupPasses(t, {{{"NVXP", "UdpSndBufSize"}, 1, kMax},
                       {{"NVXP", "MaxSize"}, 1, kMax},
                       {{"NVXP", "FlowControl", "MaxDelay"}, 0, kMax},
                       {{"NVXP", "FlowControl", "Coefficient"}, 0, 100},
                       {{"NVXP", "ReTransit", "Type"}, 0, kMax},
                       {{"NVXP", "ReTransit", "Value"}, 1, kMax},
                       {{"NVXPForTcp", "FlowControl", "MaxDelay"}, 0, kMax},
                       {{"NVXPForTcp", "FlowControl", "Coefficient"}, 0, 100}})) {
    FLM_LOG(2, "obj:%pverifyFlowmarkTransmitConfig nvxp is failed!\n", self);
    result |= 0x20;
    return;
  }
  if (!groupPasses(t, {{{"GB28181", "UdpSndBufSize"}, 1, kMax},
                       {{"GB28181", "MaxSize"}, 1, kMax},
                       {{"GB28181", "FlowControl", "MaxDelay"}, 0, kMax},
                       {{"GB28181", "FlowControl", "Coefficient"}, 0, 100},
                       {{"GB28181ForTcp", "FlowControl", "MaxDelay"}, 0, kMax},
                       {{"GB28181ForTcp", "FlowControl", "Coefficient"}, 0, 100}})) {
    FLM_LOG(2, "obj:%pverifyFlowmarkTransmitConfig gb28181 is failed!\n", self);
    result |= 0x20;
  }
}

// Without a configuration manager this returns quietly and create() goes on, so the pool does not
// depend on the table being registered.
void CAssistanceImp::registerTransmitTable() {
  Component::IClient* client = nullptr;
  auto* f = dynamic_cast<Manager::IConfigManager::IFactory*>(Component::getComponentFactory(
      "ConfigManager", Component::ClassID::local, Component::ServerInfo::none, client));
  Manager::IConfigManager* cm = f ? Component::makeComponentInstance(f->create()) : nullptr;
  if (!cm) {
    // The factory lookup may have supplied a client even though no manager came of it, so it is
    // released on this path too.
    if (client) client->release();
    return;
  }
  cm->setAsCurrentUser(client);
  const Json::Value table = defaultTransmitTable();
  cm->setDefault("FlowmarkTransmit", table);
  int result = 0;
  cm->setConfig("FlowmarkTransmit", table, result, 0x100);
  // Attached after the default table has been set above, so later tables are the ones it is there
  // to check.
  cm->attachVerify("FlowmarkTransmit", Manager::IConfigManager::Verifier(&CAssistanceImp::verifyFlowmarkTransmitCfg));
  cm->release();
  if (client) client->release();
}

}  // namespace Flowmere
}  // namespace Velmora
