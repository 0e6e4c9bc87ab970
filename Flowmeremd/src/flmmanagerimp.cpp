/*
 * Holds the global settings and divides one frame budget among the running streams. A policy
 * enters through join and goes through leave; when a stream appears or disappears, shareBuffer
 * works out the share again and hands it to each filed policy. Per-stream setters reach the
 * policies through forStream. m_mutex is held while policies are called, and they take their own
 * lock then, so policy code must not enter the manager with its own lock held.
 */
#include "flmmanagerimp.h"

#include <algorithm>

#include "Flowmere/FLMManager.h"
#include "Memory/Packet.h"
#include "debughelper.h"
#include "flmpolicyimp.h"
#include "log.h"
#include "utils.h"

namespace Velmora {
namespace Flowmere {

// Defined first because the three below copy it, and objects of one unit are initialised in the
// order of their definitions.
const FLMConfig g_configDefault = {PolicyDropFrame, 8000, 0, 2000, 2000, 20000, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}};
const FLMConfig g_configFluency = g_configDefault;
const FLMConfig g_configQuality = g_configDefault;
const FLMConfig g_configRealtime = g_configDefault;

namespace {
constexpr uint64_t kFallbackBuffer = 67108864;  // 64 MiB
inline unsigned kb(uint64_t bytes) { return static_cast<unsigned>(bytes >> 10); }
}  // namespace

bool checkFLMConfig(const FLMConfig& cfg) {
  // maxDelay has to lie above the threshold so that the delay levels between them have room.
  if (cfg.threshold <= 0 || cfg.maxDelay <= cfg.threshold || cfg.statSlot < 1000) {
    FLM_LOG(3, "Unbefitting param,maxQueueDelay:%d threshold:%d, statSlot%d\n", cfg.maxDelay, cfg.threshold,
            cfg.statSlot);
    return false;
  }
  // resumeSlot is the basic wait before a rate increase, so it matters only to the adjusting
  // policies. With maxDelay 8000 they need at least 8000, while a policy that only drops frames
  // accepts less.
  if ((cfg.policy & (PolicyAdjustBitrate | PolicyAdjustFps)) && cfg.resumeSlot < cfg.maxDelay) {
    FLM_LOG(3, "Unbefitting param,resumeSlot:%d maxQueueDelay:%d\n", cfg.resumeSlot, cfg.maxDelay);
    return false;
  }
  return true;
}

CFLMManagerImp& CFLMManagerImp::instance() {
  static CFLMManagerImp imp;
  return imp;
}

CFLMManagerImp::CFLMManagerImp() : m_config(g_configDefault) {
  // Frames may take a third of the packet pool: a pool of 300 MiB gives a budget of 100 MiB. A
  // pool that reports less than 3 bytes ends up at 0 and gets the fallback.
  m_bufferSize = Memory::CPacketManager::instance()->getBufferSize() / 3;
  if (m_bufferSize == 0) {
    FLM_LOG(4, "obj:%pBuffer too small:%u, adjust to %u.\n", (void*)this, 0u, (unsigned)kFallbackBuffer);
    m_bufferSize = kFallbackBuffer;
  }
  // No stream is filed yet, so the first one may use the whole budget.
  m_singleBufferSize = m_bufferSize;
  FLM_LOG(4, "obj:%pBuffer size:%u\n", (void*)this, (unsigned)std::min<uint64_t>(m_bufferSize, UINT32_MAX));
  CConsoEmployer::instance().registerCmd();
}

CFLMManagerImp::~CFLMManagerImp() { CConsoEmployer::instance().unregisterCmd(); }

int CFLMManagerImp::setBufferStrategy(int s) {
  FLM_LOG(4, "obj:%pBufferStrategy:%d\n", (void*)this, s);
  Tessel::CMutexGuard g(m_mutex);
  // Read by a policy when it is constructed; running ones keep theirs until
  // setStreamBufferStrategy is called for their stream.
  m_strategy = s;
  return 0;
}

int CFLMManagerImp::setFLMConfig(const FLMConfig& cfg) {
  if (!checkFLMConfig(cfg)) {
    FLM_ASSERT_ERR("checkFLMConfig(config)");
    return -1;
  }
  FLM_LOG(4, "obj:%p%#x, %d, %d, %d, %d, %u\n", (void*)this, cfg.policy, cfg.maxDelay, cfg.threshold, cfg.statSlot,
          cfg.resumeSlot, (unsigned)(cfg.adjustMethod & 0xff));
  Tessel::CMutexGuard g(m_mutex);
  // Only policies created later start from this copy. Running ones are changed through
  // setStreamConfig.
  m_config = cfg;
  return 0;
}

int CFLMManagerImp::setBufferSize(unsigned kbytes) {
  FLM_LOG(4, "obj:%pbufferSize:%u KB\n", (void*)this, kbytes);
  Tessel::CMutexGuard g(m_mutex);
  m_bufferSize = uint64_t(kbytes) * 1024;  // 64-bit: 4 GiB and more stay exact
  // The result is ignored on purpose: -1 only says that there are no streams to tell, and the new
  // size is stored already.
  shareBuffer();
  return 0;
}

int CFLMManagerImp::setLogLevel(unsigned mask) {
  FLM_LOG(4, "obj:%plevel:%#x\n", (void*)this, mask);
  // The mask is atomic and stands alone, so relaxed order is enough and m_mutex is not needed.
  traceMask().store(static_cast<int>(mask), std::memory_order_relaxed);
  return 0;
}

int CFLMManagerImp::getBufferStrategy() {
  Tessel::CMutexGuard g(m_mutex);
  return m_strategy;
}

void CFLMManagerImp::getConfig(FLMConfig& cfg) {
  Tessel::CMutexGuard g(m_mutex);
  cfg = m_config;
}

uint64_t CFLMManagerImp::bufferSize() {
  Tessel::CMutexGuard g(m_mutex);
  return m_bufferSize;
}

uint64_t CFLMManagerImp::singleBufferSize() {
  Tessel::CMutexGuard g(m_mutex);
  return m_singleBufferSize;
}

size_t CFLMManagerImp::streamCount() {
  Tessel::CMutexGuard g(m_mutex);
  return m_policies.size();
}

int CFLMManagerImp::join(CFLMPolicyImp* policy) {
  if (!policy) {
    FLM_ASSERT_ERR("policy != NULL");
    return -1;
  }
  UserInfo ui;
  // Asked for before m_mutex is taken, which keeps this call out of the locked part.
  policy->getUserInfo(ui);
  const Key key(ui.channel, ui.stream);
  Tessel::CMutexGuard g(m_mutex);
  auto it = m_policies.find(key);
  if (it != m_policies.end()) {
    if (policy->arrayPos() >= 0) return 0;  // already filed
    // A further policy on a known stream does not change the number of streams, so it takes the
    // present share and the others keep theirs.
    policy->adjustBufferSize(m_singleBufferSize);
    it->second.append(policy);
    return 0;
  }
  if (policy->arrayPos() >= 0) return -1;  // filed under another stream
  m_policies[key].append(policy);
  // The new stream lowers the share of the others, and the new policy gets its own budget in the
  // same pass.
  shareBuffer();
  return 0;
}

int CFLMManagerImp::leave(CFLMPolicyImp* policy) {
  if (!policy) {
    FLM_ASSERT_ERR("policy != NULL");
    return -1;
  }
  UserInfo ui;
  policy->getUserInfo(ui);
  Tessel::CMutexGuard g(m_mutex);
  auto it = m_policies.find(Key(ui.channel, ui.stream));
  if (it == m_policies.end()) return -1;
  it->second.remove(policy);
  if (it->second.empty()) {
    m_policies.erase(it);
    // Only the last policy of a stream frees a share: with two streams left as one, the remaining
    // stream goes from half of the budget to all of it.
    shareBuffer();
  }
  return 0;
}

int CFLMManagerImp::shareBuffer() {
  if (m_policies.empty()) {
    m_singleBufferSize = m_bufferSize;
    return -1;
  }
  // The division is by streams, not by policies. A budget of 90 MiB over three streams gives 30
  // MiB, and two policies on the same stream get 30 MiB each. The empty check above also keeps the
  // divisor from being 0.
  m_singleBufferSize = m_bufferSize / m_policies.size();
  for (auto& kv : m_policies)
    for (CFLMPolicyImp* p : kv.second) p->adjustBufferSize(m_singleBufferSize);
  return 0;
}

template <class F>
int CFLMManagerImp::forStream(int channel, int stream, F f) {
  // The lock is held over all the calls, so no policy can leave the group during the loop. What
  // f's calls return is dropped: -1 means only that the stream is unknown.
  Tessel::CMutexGuard g(m_mutex);
  auto it = m_policies.find(Key(channel, stream));
  if (it == m_policies.end()) return -1;
  for (CFLMPolicyImp* p : it->second) f(p);
  return 0;
}

int CFLMManagerImp::setStreamBufferStrategy(int channel, int stream, int s) {
  return forStream(channel, stream, [s](CFLMPolicyImp* p) { p->setBufferStrategy(static_cast<BufferStrategy>(s)); });
}

int CFLMManagerImp::setStreamAlgorithm(int channel, int stream, int alg, int state, unsigned param) {
  return forStream(channel, stream, [&](CFLMPolicyImp* p) {
    // A fresh copy for each policy, since the parameter is passed by a writable pointer.
    unsigned v = param;
    p->setAlgorithm(static_cast<Algorithm>(alg), state, &v, 4);
  });
}

int CFLMManagerImp::setStreamConfig(int channel, int stream, const FLMConfig& cfg) {
  return forStream(channel, stream, [&](CFLMPolicyImp* p) { p->config(cfg); });
}

void CFLMManagerImp::dumpGlobalConfig() {
  Tessel::CMutexGuard g(m_mutex);
  const void* self = this;
  FLM_LOG(4, "obj:%p ------  flmstat global BufferStrategy config ------\n", self);
  FLM_LOG(4, "obj:%p - bufferStrategy       :%s                   \n", self, bufferStrategyName(m_strategy));
  FLM_LOG(4, "obj:%p - m_bufferSize         :%d(Kbytes)           \n", self, (int)kb(m_bufferSize));
  FLM_LOG(4, "obj:%p - singleBufferSize     :%d(Kbyte)            \n", self, (int)kb(m_singleBufferSize));
  FLM_LOG(4, "obj:%p - Policy(DropFrame)    :%s\n", self, yesNo(m_config.policy & PolicyDropFrame));
  FLM_LOG(4, "obj:%p - Policy(AdjustBitrate):%s\n", self, yesNo(m_config.policy & PolicyAdjustBitrate));
  FLM_LOG(4, "obj:%p - Policy(AdjustFPS)    :%s\n", self, yesNo(m_config.policy & PolicyAdjustFps));
  FLM_LOG(4, "obj:%p - MaxDelay             :%d(ms)\n", self, m_config.maxDelay);
  FLM_LOG(4, "obj:%p - MaxDataLength        :%d(Kbyte)\n", self, m_config.maxDataLength);
  FLM_LOG(4, "obj:%p - Threshold            :%d(ms)\n", self, m_config.threshold);
  FLM_LOG(4, "obj:%p - StatSlot             :%d(ms)\n", self, m_config.statSlot);
  FLM_LOG(4, "obj:%p - ResumeSlot           :%d(ms)\n", self, m_config.resumeSlot);
  FLM_LOG(4, "obj:%p - AdjustMethod         :%d    \n", self, m_config.adjustMethod);
}

// ---- exported facade ----

CFLMManager& CFLMManager::instance() {
  static CFLMManager facade;
  // Builds the implementation on the first use of the facade, which sizes the budget and registers
  // the console commands before a setter runs.
  CFLMManagerImp::instance();
  return facade;
}
int CFLMManager::setBufferStrategy(BufferStrategy s) { return CFLMManagerImp::instance().setBufferStrategy(s); }
int CFLMManager::setFLMConfig(const FLMConfig& cfg) { return CFLMManagerImp::instance().setFLMConfig(cfg); }
int CFLMManager::setBufferSize(unsigned int kb) { return CFLMManagerImp::instance().setBufferSize(kb); }
int CFLMManager::setLogLevel(unsigned int mask) { return CFLMManagerImp::instance().setLogLevel(mask); }

}  // namespace Flowmere
}  // namespace Velmora
