/*
 * Moves frames from a policy's queue to the user's send callback, in steps driven by the pool
 * through handle or by the policy through sync. Both take m_mutex before step, so the current
 * frame, its unsent byte count and the pacing objects belong to one thread at a time. step uses
 * flowcontrolHandler when a pacing strategy is set and filterHandler otherwise; a partly sent
 * frame stays in hand for the next step. config has to supply a callback before start accepts the
 * channel. The sockets have their own lock, so getState does not wait for m_mutex.
 */
#include "streamchannel/streamchannel.h"

#include <algorithm>

#include "Tessel/Time.h"
#include "flmmanagerimp.h"
#include "flmpolicyimp.h"
#include "log.h"
#include "streamchannel/assistance.h"
#include "streamchannel/constrain.h"
#include "streamchannel/uniform.h"
#include "utils.h"

namespace Velmora {
namespace Flowmere {

#define CH_PREFIX "obj:%pchn:%d,stream:%d, "
// Supplies the three values that CH_PREFIX formats, in the same order; usable only where
// m_userInfo is in scope.
#define CH_ARGS (const void*)this, m_userInfo.channel, m_userInfo.stream

// ---- exported handle ----

CStreamChannel::CStreamChannel() : m_internal(nullptr) {}
CStreamChannel::~CStreamChannel() { delete m_internal; }

// The policy is tested before Internal is built because that constructor already calls it. An
// empty policy yields an empty pointer.
Memory::TSharedPtr<CStreamChannel> CStreamChannel::create(Memory::TSharedPtr<IFLMPolicy>& policy) {
  if (!policy.get()) {
    FLM_ASSERT_ERR("policy.get() != NULL");
    return Memory::TSharedPtr<CStreamChannel>();
  }
  CStreamChannel* c = new CStreamChannel;
  c->m_internal = new Internal(policy);
  return Memory::TSharedPtr<CStreamChannel>(c);
}

int CStreamChannel::config(const ChannelInfo& info, SendProc proc) { return m_internal ? m_internal->config(info, proc) : -1; }
int CStreamChannel::setHdlItem(const HandleParam& param) { return m_internal ? m_internal->setHdlItem(param) : -1; }
int CStreamChannel::start(const Memory::TSharedPtr<CStreamChannel>& self) {
  return m_internal ? m_internal->start(this, self) : -1;
}
int CStreamChannel::pause() { return m_internal ? m_internal->pause() : -1; }
int CStreamChannel::close() { return m_internal ? m_internal->close() : -1; }
int CStreamChannel::attachSock(int* const socks, int count) { return m_internal ? m_internal->attachSock(socks, count) : -1; }

// ---- internal ----

CStreamChannel::Internal::Internal(const Memory::TSharedPtr<IFLMPolicy>& policy)
    : m_policy(policy), m_imp(dynamic_cast<CFLMPolicyImp*>(policy.get())), m_info(), m_userInfo() {
  // The identity is copied once; logging, dump and the send callback all use this copy. m_imp
  // stays null for a policy of another class, so its uses are guarded.
  m_policy->getUserInfo(m_userInfo);
}

CStreamChannel::Internal::~Internal() {
  delete m_uniform;
  delete m_constrain;
}

int CStreamChannel::Internal::state() { return m_state.load(); }

int CStreamChannel::Internal::config(const ChannelInfo& info, const SendProc& proc) {
  if (proc.empty()) {
    FLM_LOG(2, "obj:%pconfig param error: HandleProc is empty!\n", (void*)this);
    return -1;
  }
  Tessel::CMutexGuard g(m_mutex);
  m_info = info;
  // The uniform bit counts only when setHdlItem has built the strategy. Otherwise it is cleared
  // here and the channel runs through filterHandler until setHdlItem sets the bit again.
  if ((m_info.hdlPolicy & HdlUniform) && !m_uniform) {
    m_info.hdlPolicy &= ~HdlUniform;
    FLM_LOG(3, "obj:%pplease use setHdlItem set uniform alg, current alg[%d]\n", (void*)this, m_info.hdlPolicy);
  }
  {
    // m_sockMutex is taken inside m_mutex, here and in start. Keep that order: getState and
    // attachSock take m_sockMutex alone and must not reach for m_mutex while holding it.
    Tessel::CMutexGuard s(m_sockMutex);
    m_chnState.srcMode = m_info.srcMode;
  }
  m_proc = proc;
  if (m_info.hdlPolicy < 0 || m_info.srcMode < 0 || m_info.sendMode < 0 || m_info.bandwidth < 0) {
    FLM_LOG(2, "obj:%pconfig param error: hdlPolicy:%d, srcMode:%d, sendMode:%d, bandwidth:%d!\n", (void*)this,
            m_info.hdlPolicy, m_info.srcMode, m_info.sendMode, m_info.bandwidth);
    return -1;
  }
  if (m_info.hdlPolicy & HdlConstrain) {
    if (!m_constrain) {
      CConstrain::ensureFactory();
      m_constrain = createObject<CConstrain>("CConstrain", nullptr);
      if (!m_constrain) {
        FLM_ASSERT_ERR("m_constrain");
        return -1;
      }
    }
    // Also runs for an object kept from an earlier config. init replaces budget and window length
    // but not the used count, so a new bandwidth applies within the current window.
    m_constrain->init(m_info.bandwidth, 500);
  }
  return 0;
}

int CStreamChannel::Internal::setHdlItem(const HandleParam& p) {
  if (p.alg != FlowControlByBitrate) {
    FLM_LOG(3, "obj:%punsupported flowControl alg:%d\n", (void*)this, p.alg);
    return -1;
  }
  if (p.bitrate < 0 || p.delay < 0 || p.sliceSize <= 0) {
    FLM_LOG(3, "obj:%pFlowControlByBitrate param error: bitrate:%d, delay:%d, sliceSize:%d, bitrateCtrl:%d\n",
            (void*)this, p.bitrate, p.delay, p.sliceSize, p.bitrateCtrl);
    return -1;
  }
  // Set-up time, but a send thread may already run: under the channel mutex all the same.
  Tessel::CMutexGuard g(m_mutex);
  if (m_info.sendMode & SendModeFast)
    FLM_LOG(3, "obj:%psetHdlItem: [chn:%d, stream:%d] uniform and SendModeFast all opened.\n", (void*)this,
            m_userInfo.channel, m_userInfo.stream);
  if (!m_uniform) {
    CUniformStrategy::ensureFactory();
    m_uniform = createObject<CUniformStrategy>("CUniformStrategy", nullptr);
    if (!m_uniform) {
      FLM_ASSERT_ERR("m_uniform");
      return -1;
    }
  }
  m_uniform->setHdlItem(p);
  // Set only once m_uniform exists, since start and step choose pacing when both the bit and the
  // object are present.
  m_info.hdlPolicy |= HdlUniform;
  return 0;
}

int CStreamChannel::Internal::start(CStreamChannel* owner, const Memory::TSharedPtr<CStreamChannel>& self) {
  // The pool is given self together with procs bound to this Internal, so both must mean the same
  // channel. An empty pointer or one to another channel is refused.
  if (self.get() != owner) {
    FLM_LOG(2, "obj:%pchn:%d,stream:%d, different object!\n", CH_ARGS);
    return -1;
  }
  Tessel::CMutexGuard g(m_mutex);
  if (m_proc.empty()) {
    FLM_LOG(2, "obj:%pchn:%d,stream:%d, consume proc is empty!\n", CH_ARGS);
    return -1;
  }
  switch (m_state.load()) {
    // A paused channel is still registered from its earlier start, so nothing is added to the pool
    // again. clear puts the strategy back into its unpaced first phase.
    case StreamStatePaused:
      m_policy->reset();
      m_state = StreamStateRunning;
      if ((m_info.hdlPolicy & HdlUniform) && m_uniform) m_uniform->clear();
      return 0;
    case StreamStateRunning:
      FLM_LOG(3, "obj:%pchn:%d,stream:%d, This channel already started!\n", CH_ARGS);
      return 0;
    // Closed is final: start, pause and detached all leave it as it is, and start still answers 0.
    case StreamStateClosed:
      FLM_LOG(1, "obj:%pchn:%d,stream%d, assert This channel already closed!\n", CH_ARGS);
      FLM_LOG(1, "This channel already closed!\n");
      return 0;
    default:
      break;
  }
  // Set before the pool learns of the channel, because getState reads the state without m_mutex
  // and could otherwise report a channel that is not running yet. A refusal below undoes it.
  m_state = StreamStateRunning;
  if (m_info.sendMode & SendModeSync)
    m_policy->setSyncProc(IFLMPolicy::SyncProc(&CStreamChannel::Internal::sync, this));
  ChannelProcs procs;
  // The procs hold a bare pointer to this Internal, so they are valid only as long as the channel
  // object lives.
  procs.handleProc = Tessel::TFunction1<int, int&>(&CStreamChannel::Internal::handle, this);
  procs.dumpProc = Tessel::TFunction2<void, int, int>(&CStreamChannel::Internal::dump, this);
  procs.stateProc = Tessel::TFunction3<int, int, ChannelState&, bool&>(&CStreamChannel::Internal::getState, this);
  int srcMode;
  {
    Tessel::CMutexGuard s(m_sockMutex);
    // Copied out so that m_sockMutex is free again when the pool is called.
    srcMode = m_chnState.srcMode;
  }
  CAssistanceImp& pool = CAssistanceImp::instance();
  // The kind of registration is fixed at this point. A strategy added later through setHdlItem
  // changes which handler step runs, but not how the channel was registered.
  const int r = ((m_info.hdlPolicy & HdlUniform) && m_uniform) ? pool.addFlowCtrlChannel(self, srcMode, procs)
                                                                 : pool.addChannel(self, srcMode, procs);
  if (r != 0) {
    // No thread serves the channel: say so and stay startable.
    m_state = StreamStateCreated;
    if (m_info.sendMode & SendModeSync) m_policy->setSyncProc(IFLMPolicy::SyncProc());
    FLM_LOG(2, "obj:%pchn:%d,stream:%d, the send pool refused the channel.\n", CH_ARGS);
    return -1;
  }
  if (m_imp) {
    m_imp->reportSent(0);  // the output meter counts what the callback really sends
    // Joined only after the pool accepted the channel, so the refusal path has no membership to
    // undo. close and detached are the places that leave again.
    CFLMManagerImp::instance().join(m_imp);
  }
  return 0;
}

// Changes nothing but the state: registration, current frame and its unsent count stay, and handle
// and sync skip the step until start resumes.
int CStreamChannel::Internal::pause() {
  Tessel::CMutexGuard g(m_mutex);
  if (m_state == StreamStateRunning) {
    m_state = StreamStatePaused;
    return 0;
  }
  FLM_LOG(3, "obj:%pchn:%d,stream:%d, Can't pause a channel not in running state!\n", CH_ARGS);
  return -1;
}

// Takes m_mutex, so a close from another thread waits for a step in progress, and after it neither
// handle nor sync reaches the callback. A channel that was never started can be closed too; a
// second close returns -1.
int CStreamChannel::Internal::close() {
  Tessel::CMutexGuard g(m_mutex);
  if (m_imp) CFLMManagerImp::instance().leave(m_imp);
  if (m_info.sendMode & SendModeSync) m_policy->setSyncProc(IFLMPolicy::SyncProc());
  if (m_state == StreamStateClosed) return -1;
  m_state = StreamStateClosed;
  return 0;
}

void CStreamChannel::Internal::detached() {
  Tessel::CMutexGuard g(m_mutex);
  const int s = m_state.load();
  // A created channel has nothing to undo and a closed one must stay closed. Going back to created
  // makes the next start take the full path through pool and manager again.
  if (s != StreamStateRunning && s != StreamStatePaused) return;
  m_state = StreamStateCreated;
  if (m_info.sendMode & SendModeSync) m_policy->setSyncProc(IFLMPolicy::SyncProc());
  if (m_imp) CFLMManagerImp::instance().leave(m_imp);
  FLM_LOG(3, CH_PREFIX "the send pool stopped; the channel is no longer served.\n", CH_ARGS);
}

// Sockets add up over calls without a check for duplicates. A null array or a count below 1 adds
// nothing and still returns 0.
int CStreamChannel::Internal::attachSock(int* const socks, int count) {
  Tessel::CMutexGuard s(m_sockMutex);
  for (int i = 0; socks && i < count; ++i) m_chnState.socks.push_back(socks[i]);
  // Every attached socket takes part, also those of an earlier call.
  m_chnState.sockCount = static_cast<int>(m_chnState.socks.size());
  return 0;
}

int CStreamChannel::Internal::getState(int, ChannelState& out, bool& write) {
  {
    Tessel::CMutexGuard s(m_sockMutex);
    // Without a socket there is nothing to wait on: -1 is returned and both output arguments keep
    // their old values.
    if (m_chnState.sockCount <= 0) return -1;
    out = m_chnState;
  }
  // Interest only with something to send: writable sockets and an empty queue do not spin.
  write = m_remainLen.load() > 0 || m_policy->dataLength(0) >= 1;
  return m_state.load();
}

int CStreamChannel::Internal::handle(int& state) {
  Tessel::CMutexGuard g(m_mutex);
  // The state is reported even when no step runs, so the caller also learns of a pause or close.
  state = m_state.load();
  if (state == StreamStateRunning) step();
  return 0;
}

int CStreamChannel::Internal::sync(Memory::TSharedPtr<IMediaFrame>&, IFLMPolicy::ILockHelper& lock, const UserInfo&) {
  // The policy's lock is released before m_mutex is taken, because a step on another thread holds
  // m_mutex while it calls into the policy. Holding both here would let the two threads wait for
  // each other; for the same reason the lock is taken again only after m_mutex is free.
  lock.unlock();
  int r = 0;
  {
    Tessel::CMutexGuard g(m_mutex);
    if (m_state == StreamStateRunning) r = step();
  }
  lock.lock();
  return r;
}

int CStreamChannel::Internal::step() {
  int r = 0;
  const int tries = (m_info.sendMode & SendModeFast) ? 10 : 1;
  for (int i = 0; i < tries; ++i) {
    r = ((m_info.hdlPolicy & HdlUniform) && m_uniform) ? flowcontrolHandler() : filterHandler();
    if (r <= 0) break;
  }
  return r;
}

bool CStreamChannel::Internal::isRefLevel(int level) { return m_imp ? m_imp->isRefLevel(level) : level == 1; }

bool CStreamChannel::Internal::nextFrame() {
  if (m_policy->popFrame(m_frame) < 0 || !m_frame) return false;
  // seek(0) gives the current read offset without moving it: length 1000 at offset 200 leaves 800.
  // Negative answers count as 0, and a count of 0 is the sign for both handlers to pop another
  // frame.
  m_remainLen = std::max(0, m_frame->length() - std::max(0, m_frame->seek(0)));
  return true;
}

void CStreamChannel::Internal::reportSent(int bytes) {
  if (m_imp && bytes > 0) m_imp->reportSent(static_cast<uint64_t>(bytes));
}

// A positive result is the number of bytes taken and -1 makes the handlers drop the frame. Other
// values below 1 keep the frame for a later step.
int CStreamChannel::Internal::callProc(int offered, bool limited) {
  if (m_proc.empty()) {
    FLM_ASSERT_ERR("!m_proc.empty()");
    return 0;
  }
  const int sent = m_proc(m_frame, offered, limited, m_userInfo);
  if (sent > offered) {
    // More than was offered: the read offset would leave the frame. An error for this frame.
    FLM_LOG(3, "obj:%p: prco should be send bytes[%d], but actually send bytes[%d]\n", (void*)this, offered, sent);
    return -1;
  }
  return sent;
}

// Each pass takes a frame if none is in hand, asks the strategy for an allowance, trims it to the
// window and offers it. Allowance that is not sent must go back to both: with 3000 allowed, 2000
// left and 1500 sent, 1000 returns before the callback and 500 after it.
int CStreamChannel::Internal::flowcontrolHandler() {
  if (!m_uniform) {
    FLM_LOG(2, "obj:%pflowcontrol handler, m_uniform must not null\n", (void*)this);
    return 0;
  }
  const uint64_t now = Tessel::CTime::getCurrentMicroSecond();
  if (m_periodStart == 0) m_periodStart = now;
  // Averages the time between steps in microseconds: 500 steps in 10 s give 20000. The strategy
  // receives the result at the next reference frame.
  if (++m_steps % 500 == 0) {
    m_avgInterval = static_cast<int>(elapsedMs(now, m_periodStart) / static_cast<uint64_t>(m_steps));
    m_periodStart = now;
    m_steps = 0;
  }
  bool more = false;
  // A second pass needs more from pop, and ten passes bound the time spent under m_mutex.
  for (int pass = 0; pass < 10 && (pass == 0 || more); ++pass) {
    if (m_remainLen == 0) {
      if (!nextFrame()) break;
      if (isRefLevel(m_frame->getLevel())) {
        int in = 0, out = 0;
        m_policy->getIOBitrate(in, out);
        // Must precede push, which computes the frame's quota from the rate set here. Between
        // reference frames the pace stays unchanged.
        m_uniform->config(m_userInfo, in, m_avgInterval);
      }
      m_uniform->push(m_frame, static_cast<unsigned>(std::max(0, m_policy->dataLength(0))), m_policy->frameDelay());
    }
    int allowance = 0;
    m_uniform->pop(more, allowance);
    if (m_constrain) {
      int granted = allowance;
      m_constrain->request(granted, Tessel::CTime::getCurrentMilliSecond());
      // What the window trims goes back to the pacing, to be handed out again later.
      if (granted < allowance) m_uniform->adjust(allowance - std::max(0, granted), 0);
      allowance = granted;
    }
    if (allowance < 1) break;
    const int offered = std::min(allowance, m_remainLen.load());
    // push counts the frame's full length, so a frame popped with a read offset can be allowed
    // more than it has left.
    if (offered < allowance) {
      m_uniform->adjust(allowance - offered, 0);
      if (m_constrain) m_constrain->adjust(allowance - offered, 1);
    }
    const int sent = callProc(offered, true);
    if (sent < 1) {
      if (sent == -1) {
        FLM_TRACE(TraceDrop, "obj:%pchn:%d,stream:%d, drop current frame, send error!\n", CH_ARGS);
        // With the count at 0 the next pass or step pops another frame. The bytes returned below
        // do not speed that one up, since push clears the carry.
        m_remainLen = 0;
      }
      m_uniform->adjust(offered, 0);
      if (m_constrain) m_constrain->adjust(offered, 1);
      if (sent != -1) break;  // the socket took nothing: try again at the next pass
      continue;
    }
    m_remainLen -= sent;
    // Moves the read offset past the sent bytes, so the next callback finds the unsent data.
    m_frame->seek(sent);
    reportSent(sent);
    m_uniform->adjust(offered - sent, 0);
    if (m_constrain) m_constrain->adjust(offered - sent, 1);
  }
  return 0;
}

int CStreamChannel::Internal::filterHandler() {
  int wanted = m_remainLen;
  if (wanted == 0) {
    if (!nextFrame()) return 0;
    wanted = m_remainLen;
  }
  bool limited = false;
  const bool constrained = (m_info.hdlPolicy & HdlConstrain) && m_constrain;
  if (constrained) limited = m_constrain->request(wanted, Tessel::CTime::getCurrentMilliSecond());
  // The window is used up or the frame is empty. Nothing was taken from the frame, so a later step
  // can go on with it.
  if (wanted <= 0) return 0;
  // One offer for each started 16 KB: 40000 bytes give (40000 >> 14) + 1 = 3 tries. A constrained
  // channel gets a single offer per step.
  int tries = constrained ? 1 : (wanted >> 14) + 1;
  int total = 0, left = wanted, sent = 0;
  for (;;) {
    sent = callProc(left, limited);
    if (sent <= 0) break;
    left -= sent;
    total += sent;
    m_frame->seek(sent);
    reportSent(sent);
    if (total >= wanted) break;
    if (--tries <= 0 || left <= 0) break;
  }
  // Lowered once, after the loop. Until then getState may read the older, higher count and keep
  // asking for writability.
  m_remainLen = std::max(0, m_remainLen.load() - total);
  // request charged the whole of wanted in advance, so the unsent part is returned however the
  // loop ended: 3000 wanted and 1200 sent give back 1800.
  if (sent > 0) {
    if (constrained) m_constrain->adjust(wanted - total, 1);
  } else {
    if (sent == -1) {
      FLM_TRACE(TraceDrop, "obj:%pchn:%d,stream:%d, drop current frame, send error!\n", CH_ARGS);
      m_remainLen = 0;
    }
    if (constrained) m_constrain->adjust(wanted - total, 1);
  }
  return 0;
}

void CStreamChannel::Internal::dump(int channel, int stream) {
  // A -1 in either argument selects this channel whatever the other one says; otherwise both have
  // to match.
  if (!(channel == -1 || stream == -1 || (channel == m_userInfo.channel && stream == m_userInfo.stream))) return;
  const void* self = this;
  std::string hdl, send;
  handlePolicyText(hdl, m_info.hdlPolicy);
  sendModeText(send, m_info.sendMode);
  FLM_LOG(4, "obj:%p -------------------------------------------------------\n", self);
  FLM_LOG(4, "obj:%p |- channel:stream[%d:%d] info\n", self, m_userInfo.channel, m_userInfo.stream);
  FLM_LOG(4, "obj:%p     |- flmstat channel  info  \n", self);
  FLM_LOG(4, "obj:%p         |- ChannelId    :%d\n", self, m_userInfo.channel);
  FLM_LOG(4, "obj:%p         |- StreamType   :%s[%d]\n", self, m_userInfo.stream == 0 ? "Main" : "Aux", m_userInfo.stream);
  FLM_LOG(4, "obj:%p         |- Uid          :%d\n", self, m_userInfo.uid);
  FLM_LOG(4, "obj:%p         |- HandlePolicy :%s\n", self, hdl.c_str());
  FLM_LOG(4, "obj:%p         |- SrcMode      :%s\n", self, srcModeName(m_info.srcMode));
  FLM_LOG(4, "obj:%p         |- Bandwidth    :%d kbps\n", self, m_info.bandwidth);
  FLM_LOG(4, "obj:%p         |- KeyLevel     :%d\n", self, m_info.keyLevel);
  FLM_LOG(4, "obj:%p         |- SendMode     :%s\n", self, send.c_str());
  m_policy->dump(0);
  FLM_LOG(4, "obj:%p -------------------------------------------------------\n", self);
}

}  // namespace Flowmere
}  // namespace Velmora
