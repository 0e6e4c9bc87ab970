/*
 * Queues the frames of one receiver and reacts when they pile up, by dropping queued frames or by
 * asking for another bit rate. pushFrame meters the input and lets measureAndDrop judge the queue
 * delay; once per statistics slot adjustDecision turns delay, drops and both bandwidths into a
 * request for the callbacks and the adjuster. popFrame or reportSent supplies the output side of
 * that comparison. m_mutex covers the queue and these figures, and the callbacks run while it is
 * held.
 */
#include "flmpolicyimp.h"

#include <algorithm>
#include <new>

#include "Tessel/Time.h"
#include "encodeadjust/encodeadjust.h"
#include "flmmanagerimp.h"
#include "log.h"

namespace Velmora {
namespace Flowmere {

// The two macros belong together: the prefix is pasted before a literal format, and PO_ARGS has to
// come first among the arguments to fill its fields.
#define PO_PREFIX "obj:%p" UI_FMT
#define PO_ARGS (const void*)this, UI_ARGS(m_options.userInfo())

// ---- exported interface: defaults follow the not-implemented rule ----

IFLMPolicy::ILockHelper::~ILockHelper() {}
IFLMPolicy::~IFLMPolicy() {}
// The comma operator calls setNotImplemented and then yields the failure value, so a class that
// overrides only part of the interface still links and returns -1, 0 or null for the rest.
int IFLMPolicy::config(const FLMConfig&) { return setNotImplemented(), -1; }
int IFLMPolicy::pushFrame(FramePtr&) { return setNotImplemented(), -1; }
int IFLMPolicy::popFrame(FramePtr&) { return setNotImplemented(), -1; }
int IFLMPolicy::getFrame(FramePtr&) { return setNotImplemented(), -1; }
void IFLMPolicy::setPushProc(PushProc) { setNotImplemented(); }
int IFLMPolicy::frameSize(int) { return setNotImplemented(), -1; }
int IFLMPolicy::dataLength(int) { return setNotImplemented(), -1; }
unsigned long long IFLMPolicy::frameDelay() { return setNotImplemented(), 0; }
void IFLMPolicy::reset() { setNotImplemented(); }
void IFLMPolicy::setBandwidthHandler(BandwidthHandler) { setNotImplemented(); }
void IFLMPolicy::setUserData(const void*) { setNotImplemented(); }
const void* IFLMPolicy::getUserData() const { return setNotImplemented(), nullptr; }
void IFLMPolicy::setShieldLevel(int) { setNotImplemented(); }
void IFLMPolicy::dump(int) { setNotImplemented(); }
int IFLMPolicy::setAlgorithm(Algorithm, int, void*, int) { return setNotImplemented(), -1; }
void IFLMPolicy::setAlgorithm(int) { setNotImplemented(); }
void IFLMPolicy::getIOBitrate(int&, int&) { setNotImplemented(); }
void IFLMPolicy::getUserInfo(UserInfo&) { setNotImplemented(); }
void IFLMPolicy::getConfig(FLMConfig&) { setNotImplemented(); }
int IFLMPolicy::getFps() { return setNotImplemented(), -1; }
int IFLMPolicy::setSyncProc(const SyncProc&) { return setNotImplemented(), -1; }
int IFLMPolicy::setBufferStrategy(BufferStrategy) { return setNotImplemented(), -1; }
int IFLMPolicy::setNetInfoProc(const NetInfoProc&, bool) { return setNotImplemented(), -1; }
FLM_REV16(IFLMPolicy)

Memory::TSharedPtr<IFLMPolicy> IFLMPolicy::create(const UserInfo& info) {
  CFLMPolicyImp* p = new (std::nothrow) CFLMPolicyImp(info);
  if (!p) return Memory::TSharedPtr<IFLMPolicy>();
  Memory::TSharedPtr<IFLMPolicy> ptr(static_cast<IFLMPolicy*>(p));
  FLMConfig cfg;
  CFLMManagerImp::instance().getConfig(cfg);
  // A rejected configuration is only logged. The caller still gets a policy, running on the
  // default set by the constructor.
  if (p->config(cfg) != 0) FLM_LOG(2, "config failed.\n");
  return ptr;
}

Memory::TSharedPtr<IFLMPolicy> IFLMPolicy::create(const UserInfo& info, const Memory::TSharedPtr<IEncodeConfig>&) {
  return create(info);
}

Memory::TSharedPtr<IEncodeConfig> IFLMPolicy::getDftEncodeCfg() { return Memory::TSharedPtr<IEncodeConfig>(); }

void IFLMPolicy::setLogLevel(int) {}

// ---- implementation ----

CFLMPolicyImp::CFLMPolicyImp(const UserInfo& info)
    : m_options(info), m_lockHelper(m_mutex), m_config(g_configDefault) {
  // Read once: a later global change reaches new policies only.
  m_strategy = CFLMManagerImp::instance().getBufferStrategy();
  updateThresh();
  updateDropMethod();
  m_queue = new CFrameQueue(&m_options, CFrameQueue::kDefaultCapacity);
}

CFLMPolicyImp::~CFLMPolicyImp() {
  // A policy destroyed while still filed must not leave a dangling entry in the registry.
  if (arrayPos() >= 0) CFLMManagerImp::instance().leave(this);
  // The queue goes after the policy has left the registry, because shareBuffer may call
  // adjustBufferSize on a filed policy from another thread.
  delete m_queue;
  m_queue = nullptr;
  if (m_adjust) {
    // The same test on the low byte decides in adjustDecision whether the adjuster is given
    // requests.
    if ((m_config.adjustMethod & 0xff) == 0) m_adjust->restore();
    delete m_adjust;
    m_adjust = nullptr;
  }
}

void CFLMPolicyImp::deleteAdjuster() {
  if (!m_adjust) return;
  m_adjust->restore();
  delete m_adjust;
  m_adjust = nullptr;
}

int CFLMPolicyImp::config(const FLMConfig& cfg) {
  if (!checkFLMConfig(cfg)) {
    FLM_ASSERT_ERR("checkFLMConfig(config)");
    return -1;
  }
  Tessel::CMutexGuard g(m_mutex);
  // The old adjuster is restored and deleted first, so that two adjusters of one policy never
  // exist together.
  deleteAdjuster();
  if (cfg.policy & (PolicyAdjustBitrate | PolicyAdjustFps)) {
    CEncodeAdjust::ensureFactory();
    m_adjust = createObject<CEncodeAdjust>("CEncodeAdjust", &m_options);
    if (!m_adjust) {
      FLM_LOG(2, PO_PREFIX "createObject<CEncodeAdjust> failed.\n", PO_ARGS);
      return -1;
    }
    // The bit-rate flag is added even for a policy that asks for the frame rate alone, because the
    // frame rate follows the fidelity of the bit-rate algorithm.
    if (!m_adjust->setPolicy(static_cast<int>(cfg.policy | PolicyAdjustBitrate))) {
      delete m_adjust;  // the old configuration stays, without an adjuster
      m_adjust = nullptr;
      return -1;
    }
  }
  // A fixed budget applies at once: 512 gives 524288 bytes. With 0 the queue keeps its present
  // size until the manager next shares out the global budget.
  if (cfg.maxDataLength > 0) m_queue->adjustBufferSize(uint64_t(cfg.maxDataLength) * 1024);
  // Has to precede updateThresh, which reads the thresholds from m_config.
  m_config = cfg;
  updateThresh();
  FLM_TRACE(TraceConfig, PO_PREFIX "%#x, %d, %d, %d, %d, %u\n", PO_ARGS, cfg.policy, cfg.maxDelay, cfg.threshold,
            cfg.statSlot, cfg.resumeSlot, (unsigned)cfg.adjustMethod);
  return 0;
}

int CFLMPolicyImp::pushFrame(FramePtr& frame) {
  if (!frame || !m_queue) {
    FLM_ASSERT_ERR("frame != NULL && m_queue != NULL");
    return -1;
  }
  const int level = frame->getLevel();
  const int length = frame->length();
  FLM_TRACE(TraceFrame, PO_PREFIX "push level:%d, size:%u, seq:%d\n", PO_ARGS, level, (unsigned)length,
            frame->getSequence());
  Tessel::CMutexGuard g(m_mutex);
  const uint64_t len = length > 0 ? static_cast<uint64_t>(length) : 0;
  if (m_config.policy != 0) {
    // Measured before the meter takes this frame, so a slot that closes here holds earlier frames
    // only.
    if (level > 0) measureAndDrop(frame->getUtc(), level);
    // Counted before the space check, so that refused frames are part of the input bandwidth;
    // otherwise a full queue would look like a slower source.
    m_inMeter.add(len);
    // A negative length was metered as 0 bytes and is refused here. The congestion flag lets the
    // next frame start dropping without waiting for the slot to end.
    if (length < 0 || m_queue->reserveBufferSize(len, level) < 0) {
      m_congestion = true;
      return -1;
    }
  } else {
    m_inMeter.add(len);
    // Without a policy nothing is measured or dropped to make room; a frame larger than the idle
    // space is refused.
    if (length < 0 || m_queue->idleSize() < len) {
      FLM_TRACE(TraceDrop,
                PO_PREFIX "Buffer full, Framelevel:%d, Framelength:%d,bufferIdle:%d(byte),bufferUsed:%d(byte)\n",
                PO_ARGS, level, length, (int)std::min<uint64_t>(m_queue->idleSize(), INT32_MAX),
                (int)std::min<uint64_t>(m_queue->usedSize(), INT32_MAX));
      return -1;
    }
  }
  const int r = m_queue->pushFrame(frame);
  // Called with m_mutex held, so a slow callback also holds up popFrame and the other calls on
  // this policy.
  if (!m_syncProc.empty()) m_syncProc(frame, m_lockHelper, m_options.userInfo());
  return r;
}

int CFLMPolicyImp::popFrame(FramePtr& frame) {
  int r;
  int level, length, seq;
  {
    Tessel::CMutexGuard g(m_mutex);
    if (!m_queue) {
      FLM_ASSERT_ERR("m_queue != NULL");
      return -1;
    }
    // While a push callback is set, it replaces the queue as the source of frames.
    r = !m_pushProc.empty() ? m_pushProc(frame) : m_queue->popFrame(frame);
    if (r < 0 || !frame) return -1;
    length = frame->length();
    // Popped bytes stand in for sent bytes until the first reportSent; counting both would inflate
    // the output bandwidth.
    if (!m_sendReported && length > 0) m_outMeter.add(static_cast<uint64_t>(length));
    if (!traceOn(TraceFrame)) return r;
    // Copied under the lock so that the log line can be written after its release.
    level = frame->getLevel();
    seq = frame->getSequence();
  }
  FLM_LOG(4, PO_PREFIX "pop level:%d, size:%u, seq:%d\n", PO_ARGS, level, (unsigned)length, seq);
  return r;
}

void CFLMPolicyImp::reportSent(uint64_t bytes) {
  Tessel::CMutexGuard g(m_mutex);
  // Stays set, through reset() as well.
  m_sendReported = true;
  m_outMeter.count(bytes, 0);
}

int CFLMPolicyImp::getFrame(FramePtr& frame) {
  return onQueue(-1, [&frame](CFrameQueue& q) { return q.getFrame(frame); });
}

void CFLMPolicyImp::setPushProc(PushProc proc) {
  Tessel::CMutexGuard g(m_mutex);
  // A second callback is ignored without notice until an empty one has removed the first.
  // setSyncProc has the same rule but returns -1.
  if (m_pushProc.empty() || proc.empty()) m_pushProc = proc;
}

template <class R, class F>
R CFLMPolicyImp::onQueue(R failure, F f) {
  Tessel::CMutexGuard g(m_mutex);
  if (!m_queue) {
    FLM_ASSERT_ERR("m_queue != NULL");
    return failure;
  }
  return f(*m_queue);
}

int CFLMPolicyImp::frameSize(int level) {
  return onQueue(-1, [level](CFrameQueue& q) { return q.frameSize(level); });
}

int CFLMPolicyImp::dataLength(int level) {
  return onQueue(-1, [level](CFrameQueue& q) { return q.dataLength(level); });
}

unsigned long long CFLMPolicyImp::frameDelay() {
  // Measured against the current time, while measureAndDrop uses the time stamp of the incoming
  // frame, so the two delays can differ for the same queue.
  return onQueue(0ull, [](CFrameQueue& q) { return q.frameDelay(Tessel::CTime::getCurrentMilliSecond()); });
}

void CFLMPolicyImp::reset() {
  Tessel::CMutexGuard g(m_mutex);
  if (m_queue) m_queue->reset();
  // The next slot starts with empty meters. The drop count, thresholds and last bandwidth figures
  // are kept.
  m_inMeter.clear();
  m_outMeter.clear();
  m_estSocket = -1;
  m_congestion = false;  // an emptied queue is not congested
}

void CFLMPolicyImp::setBandwidthHandler(BandwidthHandler) {}

void CFLMPolicyImp::setUserData(const void* p) {
  Tessel::CMutexGuard g(m_mutex);
  m_userData = p;
}

const void* CFLMPolicyImp::getUserData() const {
  Tessel::CMutexGuard g(m_mutex);
  return m_userData;
}

void CFLMPolicyImp::setShieldLevel(int level) {
  Tessel::CMutexGuard g(m_mutex);
  if (m_queue) m_queue->setShieldLevel(level);
}

int CFLMPolicyImp::setAlgorithm(Algorithm alg, int state, void* param, int size) {
  Tessel::CMutexGuard g(m_mutex);
  return m_options.setAlgorithm(alg, state, static_cast<unsigned*>(param), size) ? 0 : -1;
}

void CFLMPolicyImp::setAlgorithm(int alg) { setAlgorithm(static_cast<Algorithm>(alg), 1, nullptr, 0); }

// Gives the bandwidths of the last closed slot, capped so that the conversion to int cannot turn
// negative.
void CFLMPolicyImp::getIOBitrate(int& in, int& out) {
  Tessel::CMutexGuard g(m_mutex);
  in = static_cast<int>(std::min<uint32_t>(m_inBandWidth, INT32_MAX));
  out = static_cast<int>(std::min<uint32_t>(m_outBandWidth, INT32_MAX));
}

void CFLMPolicyImp::getUserInfo(UserInfo& info) { info = m_options.userInfo(); }

void CFLMPolicyImp::getConfig(FLMConfig& cfg) {
  Tessel::CMutexGuard g(m_mutex);
  cfg = m_config;
}

int CFLMPolicyImp::getFps() {
  Tessel::CMutexGuard g(m_mutex);
  return m_fpsCalc;
}

int CFLMPolicyImp::setSyncProc(const SyncProc& proc) {
  Tessel::CMutexGuard g(m_mutex);
  if (!m_syncProc.empty() && !proc.empty()) return -1;
  m_syncProc = proc;
  return 0;
}

int CFLMPolicyImp::setBufferStrategy(BufferStrategy s) {
  Tessel::CMutexGuard g(m_mutex);
  m_strategy = s;
  updateDropMethod();
  return 0;
}

// Adding returns the new number of callbacks, -2 for one already registered or -3 when the eight
// slots are full. Removing returns the number left, or -1 when it is not found. m_mutex is taken
// before m_netInfoMutex, the same order as in a push.
int CFLMPolicyImp::setNetInfoProc(const NetInfoProc& proc, bool add) {
  if (proc.empty()) {
    FLM_ASSERT_ERR("!proc.empty()");
    return -1;
  }
  Tessel::CMutexGuard g(m_mutex);
  Tessel::CMutexGuard t(m_netInfoMutex);
  int found = -1, freeSlot = -1;
  for (int i = 0; i < 8; ++i) {
    if (m_netInfo[i].used && m_netInfo[i].proc == proc) found = i;
    if (!m_netInfo[i].used && freeSlot < 0) freeSlot = i;
  }
  if (add) {
    if (found >= 0) return -2;
    if (freeSlot < 0) return -3;
    m_netInfo[freeSlot] = NetInfoSlot();
    m_netInfo[freeSlot].proc = proc;
    m_netInfo[freeSlot].used = true;
    return ++m_netInfoCount;
  }
  if (found < 0) return -1;
  m_netInfo[found] = NetInfoSlot();
  return --m_netInfoCount;
}

void CFLMPolicyImp::callNetInfoProcs(NetInfo& info) {
  const UserInfo& ui = m_options.userInfo();
  for (int i = 0; i < 8; ++i) {
    NetInfoProc proc;
    {
      Tessel::CMutexGuard t(m_netInfoMutex);
      if (!m_netInfo[i].used) continue;
      // The callback is copied and then called outside m_netInfoMutex, which is held only for the
      // bookkeeping.
      proc = m_netInfo[i].proc;
      ++m_netInfo[i].inCall;
    }
    const uint64_t start = Tessel::CTime::getCurrentMicroSecond();
    proc(ui, info);
    const uint64_t end = Tessel::CTime::getCurrentMicroSecond();
    Tessel::CMutexGuard t(m_netInfoMutex);
    --m_netInfo[i].inCall;
    // A call too short for the clock, or one during which the clock stepped back, is recorded as
    // 1.
    m_netInfo[i].lastCallUs = end > start ? end - start : 1;
  }
}

int CFLMPolicyImp::adjustBufferSize(uint64_t bytes) {
  return onQueue(-1, [&](CFrameQueue& q) {
    if (m_config.maxDataLength == 0) q.adjustBufferSize(bytes);  // a fixed budget stays
    return 0;
  });
}

bool CFLMPolicyImp::isRefLevel(int level) const {
  return level == 1 || (m_options.test(ALG_LGOP_REFI) && level == static_cast<int>(m_options.smartRefLevel()));
}

CFLMPolicyImp::State CFLMPolicyImp::state() {
  Tessel::CMutexGuard g(m_mutex);
  // The values follow the member order of State, so a member added or moved there has to be
  // matched here.
  return State{m_netLevel,    m_congestion,   m_countDrop,  m_threshCD,   m_resumeCoef, m_threshReal,
               m_threshBot,   m_threshMed,    m_threshTop,  m_inBandWidth, m_outBandWidth, m_lastMethod,
               m_dropMethod,  m_queue ? m_queue->capacity() : 0};
}

// ---- measurement, dropping and triggers ----

void CFLMPolicyImp::updateThresh() {
  m_threshBot = static_cast<uint32_t>(std::max(0, m_config.threshold));
  // Keeps the thresholds in ascending order, which the tests in netLevelOf rely on.
  if (m_threshBot < m_threshReal) m_threshReal = m_threshBot;
  m_threshTop = static_cast<uint32_t>(std::max(0, m_config.maxDelay));
  // The midpoint, added in 64 bits: threshold 2000 and maxDelay 8000 give 5000.
  m_threshMed = static_cast<uint32_t>((uint64_t(m_threshBot) + m_threshTop) / 2);
  FLM_TRACE(TraceConfig, PO_PREFIX "Bot:%u, Med:%u, Top:%u\n", PO_ARGS, m_threshBot, m_threshMed, m_threshTop);
}

void CFLMPolicyImp::updateDropMethod() {
  if (m_strategy == BufferStrategyRealtime) {
    m_dropMethod = DropRealtime;
    m_threshCD = 4;
  } else if (m_strategy == BufferStrategyFluency) {
    // m_threshCD needs no value here, because adjustDecision clears the drop count under this
    // strategy before comparing it.
    m_dropMethod = DropFluency;
  } else {
    m_dropMethod = DropDefault;
    m_threshCD = 2;
  }
  FLM_TRACE(TraceConfig, PO_PREFIX "BufferStrtegy:%d\n", PO_ARGS, m_strategy);
}

// A threshold belongs to the level above it. With 2000, 5000 and 8000, a delay of 4999 is level 2,
// 5000 is level 3 and 8000 is level 4.
int CFLMPolicyImp::netLevelOf(uint64_t d) const {
  if (d >= m_threshTop) return 4;
  if (d >= m_threshMed) return 3;
  if (d >= m_threshBot) return 2;
  if (d >= m_threshReal) return 1;
  return 0;
}

// stage is 0 for a non-reference frame, 1 for a reference frame and 2 for one that also closed a
// statistics slot. Time comes from the frames themselves, so no slot closes while nothing is
// pushed.
void CFLMPolicyImp::measureAndDrop(uint64_t t, int level) {
  const uint64_t delay = m_queue->frameDelay(t);
  int stage = 0;
  if (isRefLevel(level)) {
    stage = 1;
    // Restarts the slot on the first frame or when time stamps go back; otherwise the unsigned
    // difference would wrap and close a slot at once.
    if (m_lastStatTime == 0 || m_lastStatTime > t) m_lastStatTime = t;
    if (t - m_lastStatTime > static_cast<uint64_t>(std::max(0, m_config.statSlot))) {
      m_lastStatTime = t;
      stage = 2;
      // Closed together, so that the two bandwidths compared in decreaseAllowed cover the same
      // span.
      m_inMeter.close();
      m_outMeter.close();
      m_inBandWidth = m_inMeter.kbps();
      m_outBandWidth = m_outMeter.kbps();
      if (m_options.test(ALG_ESTBW_TCP) && m_estSocket < 0) m_estSocket = m_options.estBwFd();
      m_estBandWidth = 0;  // the connection estimate gives nothing on this platform
      m_fpsCalc = static_cast<int>(m_inMeter.fps());
      // A delay equal to the bottom threshold meets neither condition and leaves the flag as it
      // was.
      if (delay > m_threshBot) {
        m_congestion = true;
      } else if (netLevelOf(delay) < 2) {
        m_congestion = false;  // back to normal: later key frames keep their queue
      }
      FLM_TRACE(TraceStat,
                PO_PREFIX "netLevel:%d:%u, InBandWidth:%u, \t\t\t\t\t\t\t\t\t\t\t\t  OutBandWidth:%u, EstBandWidth:%u, "
                          "Fps:%u, Delay:%u, DropCount:%u,bufferCount:%d\n",
                PO_ARGS, (int)m_congestion, (unsigned)m_netLevel, m_inBandWidth, m_outBandWidth, m_estBandWidth,
                (unsigned)m_fpsCalc, (unsigned)delay, m_countDrop, m_queue->frameSize(0));
      // Runs before this frame's dropping, so it sees the drop count left by earlier frames.
      if (m_config.policy & (PolicyAdjustBitrate | PolicyAdjustFps)) adjustDecision(t, delay);
    }
  }
  if ((m_config.policy & PolicyDropFrame) && m_congestion) {
    // A drop also restarts the wait before the next increase.
    if (runDropMethod(delay, level, stage) > 0) m_lastAdjustTime = t;
  } else if (stage > 0 && quiet(delay, level)) {
    // No drop method runs once congestion has cleared: a count left by a drop after the last
    // decision would otherwise block every increase for good.
    m_countDrop = 0;
  }
}

int CFLMPolicyImp::queuedRefFrames(int level) const {
  if (m_options.test(ALG_LGOP_REFI))
    return m_queue->frameSize(1) + m_queue->frameSize(static_cast<int>(m_options.smartRefLevel()));
  return m_queue->frameSize(level);
}

bool CFLMPolicyImp::quiet(uint64_t delay, int level) const {
  return queuedRefFrames(level) == 0 && delay <= m_threshReal;
}

int CFLMPolicyImp::runDropMethod(uint64_t delay, int level, int stage) {
  switch (m_dropMethod) {
    case DropRealtime: return dropRealtime(delay, level, stage);
    case DropFluency: return dropFluency(delay, level, stage);
    default: return dropDefault(delay, level, stage);
  }
}

int CFLMPolicyImp::dropDefault(uint64_t delay, int level, int stage) {
  if (stage == 0) return 0;
  const int n = queuedRefFrames(level);
  if (n == 0) {
    if (quiet(delay, level)) m_countDrop = 0;
    return 0;
  }
  // With level 1, three queued reference frames lead to clearGTLevel(1) and four to
  // clearGTLevel(0).
  if (n >= 2) {
    ++m_countDrop;
    return m_queue->clearGTLevel(n > 3 ? level - 1 : level);
  }
  // Exactly one reference frame is queued here. This clearing is not counted, so it brings a
  // decrease no nearer.
  if (m_options.test(ALG_SVC_FIRST)) return m_queue->clearGTLevel(static_cast<int>(m_options.svcFirstLevel()));
  return 0;
}

int CFLMPolicyImp::dropFluency(uint64_t delay, int level, int stage) {
  if (stage == 0 || delay < m_threshBot) return 0;
  // Only a delay above the top threshold is counted as a drop; from the bottom threshold up to the
  // top one, just the ALG_SVC_FIRST clearing can run.
  if (delay > m_threshTop) {
    ++m_countDrop;
    return m_queue->clearGTLevel(level - 1);
  }
  if (m_options.test(ALG_SVC_FIRST)) return m_queue->clearGTLevel(static_cast<int>(m_options.svcFirstLevel()));
  return 0;
}

int CFLMPolicyImp::dropRealtime(uint64_t, int level, int stage) {
  if (stage > 0) {
    const int r = m_queue->clearGTLevel(level - 1);
    // Counts the reference frames in a row that found something to clear. One that clears nothing
    // sets it back to 0, so only a lasting backlog gets past the limit of 4.
    m_countDrop = r == 0 ? 0 : m_countDrop + 1;
    return r;
  }
  if (m_options.test(ALG_SVC_FIRST) && level == static_cast<int>(m_options.svcFirstLevel()))
    return m_queue->clearGTLevel(level);
  return 0;
}

bool CFLMPolicyImp::decreaseAllowed() const {
  // A lower bit rate helps only if more comes in than goes out. With ALG_SVC_FIRST, an excess that
  // isClose still accepts asks for no decrease.
  if (m_inBandWidth <= m_outBandWidth) return false;
  return !(m_options.test(ALG_SVC_FIRST) && isClose(m_inBandWidth, m_outBandWidth, 10));
}

// Picks at most one request per slot. An idle queue without drops asks for an increase after the
// wait; the top level, a rise to level 2 or higher, or too many drops ask for a decrease. Staying
// on level 2 or 3 asks for nothing unless drops pile up.
void CFLMPolicyImp::adjustDecision(uint64_t t, uint64_t delay) {
  const int nl = netLevelOf(delay);
  NetInfo info = {};
  info.bandwidth = m_outBandWidth;
  info.delay = static_cast<uint32_t>(delay);
  // Under this strategy drops never call for a decrease; they only postpone the next increase.
  if (m_strategy == BufferStrategyFluency && m_countDrop > 0) {
    m_countDrop = 0;
    m_lastAdjustTime = t;
  }
  if (delay == 0 && m_countDrop == 0) {
    // The wait grows with the coefficient: resumeSlot 20000 and coefficient 3 need 60000 ms
    // without an adjustment or drop.
    const uint64_t wait = uint64_t(std::max(0, m_config.resumeSlot)) * m_resumeCoef;
    if (elapsedMs(t, m_lastAdjustTime) >= wait) info.method = NetMethodIncrease;
    // The last increase left the queue idle, so the longer waits end. The test above still used
    // the old coefficient.
    if (m_lastMethod == NetMethodIncrease) m_resumeCoef = 1;
  } else if (nl == 4 || (nl > m_netLevel && nl > 1) || m_countDrop > m_threshCD) {
    if (decreaseAllowed()) {
      info.method = NetMethodDecrease;
      if (m_lastMethod == NetMethodIncrease) {
        // A decrease after an increase, at about the output of the decrease before, suggests that
        // the limit has not moved. The next try then waits longer, with the coefficient going 1,
        // 2, 3 and so on up to 10.
        if (isClose(m_lastDecreaseOut, m_outBandWidth, 10)) {
          m_resumeCoef = std::min<uint32_t>(m_resumeCoef + 1, 10);
        } else {
          m_resumeCoef = 1;
        }
      }
      m_lastDecreaseOut = m_outBandWidth;
    } else {
      FLM_TRACE(TraceAdjust, PO_PREFIX "Decrease ignored,Out:%u, In:%u\n", PO_ARGS, m_outBandWidth, m_inBandWidth);
      m_lastAdjustTime = t;
    }
  }
  // Stored even when no request follows, so that a rise is judged against the previous slot.
  m_netLevel = nl;
  if (info.method == NetMethodNone) return;
  FLM_TRACE(TraceAdjust,
            PO_PREFIX "netLevel:%d, role:%d, bandWidth:%u, delay:%u, dropCount:%u, method:%u, resumeCoef:%u\n", PO_ARGS,
            nl, m_config.adjustMethod, info.bandwidth, info.delay, m_countDrop, (unsigned)info.method, m_resumeCoef);
  callNetInfoProcs(info);
  // The callbacks above get the request whatever adjustMethod says; the adjuster gets it only when
  // the low byte is 0.
  if (m_adjust && (m_config.adjustMethod & 0xff) == 0) m_adjust->notifyAdjust(info);
  m_lastAdjustTime = t;
  m_lastMethod = info.method;
}

void CFLMPolicyImp::dump(int) {
  // Held for the whole dump, so that a push cannot change the figures between two lines.
  Tessel::CMutexGuard g(m_mutex);
  const void* self = this;
  FLM_LOG(4, "obj:%p     |- flmstat  policy info   \n", self);
  FLM_LOG(4, "obj:%p         |- Policy(DropFrame)    :%s\n", self, yesNo(m_config.policy & PolicyDropFrame));
  FLM_LOG(4, "obj:%p         |- Policy(AdjustBitrate):%s\n", self, yesNo(m_config.policy & PolicyAdjustBitrate));
  FLM_LOG(4, "obj:%p         |- Policy(AdjustFPS)    :%s\n", self, yesNo(m_config.policy & PolicyAdjustFps));
  FLM_LOG(4, "obj:%p         |- MaxDelay             :%d(ms)\n", self, m_config.maxDelay);
  FLM_LOG(4, "obj:%p         |- MaxDataLength        :%d(Kbytes)\n", self, m_config.maxDataLength);
  FLM_LOG(4, "obj:%p         |- Threshold            :%d(ms)\n", self, m_config.threshold);
  FLM_LOG(4, "obj:%p         |- StatSlot             :%d(ms)\n", self, m_config.statSlot);
  FLM_LOG(4, "obj:%p         |- ResumeSlot           :%d(ms)\n", self, m_config.resumeSlot);
  FLM_LOG(4, "obj:%p         |- AdjustMethod         :%d    \n", self, m_config.adjustMethod);
  FLM_LOG(4, "obj:%p         |- bufferStrategy    :%s    \n", self, bufferStrategyName(m_strategy));
  FLM_LOG(4, "obj:%p         |- fpsCalc           :%u    \n", self, (unsigned)m_fpsCalc);
  FLM_LOG(4, "obj:%p         |- netLevel          :%u    \n", self, (unsigned)m_netLevel);
  FLM_LOG(4, "obj:%p         |- inBandWidth       :%u(Kbps)    \n", self, m_inBandWidth);
  FLM_LOG(4, "obj:%p         |- outBandWidth      :%u(Kbps)    \n", self, m_outBandWidth);
  FLM_LOG(4, "obj:%p         |- estBandWidth      :%u(Kbps)    \n", self, m_estBandWidth);
  FLM_LOG(4, "obj:%p         |- countDrop         :%u    \n", self, m_countDrop);
  FLM_LOG(4, "obj:%p         |- threshReal        :%u    \n", self, m_threshReal);
  FLM_LOG(4, "obj:%p         |- threshBot         :%u    \n", self, m_threshBot);
  FLM_LOG(4, "obj:%p         |- threshMed         :%u    \n", self, m_threshMed);
  FLM_LOG(4, "obj:%p         |- threshTop         :%u    \n", self, m_threshTop);
  FLM_LOG(4, "obj:%p         |- threshCD          :%u    \n", self, m_threshCD);
  FLM_LOG(4, "obj:%p         |- resumeCoef        :%u    \n", self, m_resumeCoef);
  if (m_queue) m_queue->dump();
  m_options.dump();
  if (m_adjust) m_adjust->dump();
}

}  // namespace Flowmere
}  // namespace Velmora
