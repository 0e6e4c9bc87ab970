#pragma once
// The working part of a stream channel: the send steps, the pool hooks and the sync proc.
#include <atomic>
#include <cstdint>

#include "Flowmere/StreamChannel.h"
#include "Tessel/Mutex.h"

namespace Velmora {
namespace Flowmere {

class CUniformStrategy;
class CConstrain;
class CFLMPolicyImp;

// Not part of the exported class: hidden although nested in it.
class __attribute__((visibility("hidden"))) CStreamChannel::Internal {
 public:
  explicit Internal(const Memory::TSharedPtr<IFLMPolicy>& policy);
  ~Internal();

  int config(const ChannelInfo& info, const SendProc& proc);
  int setHdlItem(const HandleParam& param);
  int start(CStreamChannel* owner, const Memory::TSharedPtr<CStreamChannel>& self);
  int pause();
  int close();
  int attachSock(int* const socks, int count);

  // Send thread: one pass; writes the stream state.
  int handle(int& state);
  void dump(int channel, int stream);
  // Socket-select thread: the sockets and whether the channel wants to write.
  int getState(int slot, ChannelState& out, bool& write);
  int sync(Memory::TSharedPtr<IMediaFrame>& frame, IFLMPolicy::ILockHelper& lock, const UserInfo& ui);
  // The pool stopped serving the channel: it may be started again after the pool's next init.
  void detached();

  int state();
  const UserInfo& userInfo() const { return m_userInfo; }
  CUniformStrategy* uniform() const { return m_uniform; }
  CConstrain* constrain() const { return m_constrain; }

 private:
  int step();
  int flowcontrolHandler();
  int filterHandler();
  // Takes the next frame; false when the policy has none.
  bool nextFrame();
  void reportSent(int bytes);
  // The callback's answer checked against what it was offered: more is an error.
  int callProc(int offered, bool limited);
  bool isRefLevel(int level);

  Memory::TSharedPtr<IMediaFrame> m_frame;
  Memory::TSharedPtr<IFLMPolicy> m_policy;
  CFLMPolicyImp* m_imp;  // the policy when it is the library's own
  ChannelInfo m_info;
  UserInfo m_userInfo;
  SendProc m_proc;
  Tessel::CMutex m_mutex;
  CUniformStrategy* m_uniform = nullptr;
  CConstrain* m_constrain = nullptr;
  ChannelState m_chnState;
  Tessel::CMutex m_sockMutex;
  // Read by the socket-select thread without the channel mutex.
  std::atomic<int> m_state{StreamStateCreated};
  std::atomic<int> m_remainLen{0};
  int m_steps = 0;
  uint64_t m_periodStart = 0;
  int m_avgInterval = 20000;
};

}  // namespace Flowmere
}  // namespace Velmora
