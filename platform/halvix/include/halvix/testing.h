#pragma once
// Test controls of the simulated platform SDK: an entity with scriptable modules that records
// every call and raises callback messages from its own thread or inside a request.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "halvix/HALVSDK.h"

namespace Halv {
namespace Testing {

// One call made on a module, its arguments split by kind, each in argument order.
struct CallRecord {
  std::string op;
  std::vector<long long> nums;
  std::vector<std::string> texts;  // a null text is recorded as "<null>"
  std::vector<const void*> ptrs;   // callbacks and user pointers
  ovk::Json::Value json;           // SendVtCallMsg, SendJson
};

class SimSdk {
 public:
  explicit SimSdk(bool withCallModule = true, bool withJsonModule = true);
  ~SimSdk();
  SimSdk(const SimSdk&) = delete;
  SimSdk& operator=(const SimSdk&) = delete;

  IHALVSDKEntity* Entity();

  // Result of an operation (by its name, e.g. "StartCall"): the next queued one, else the
  // standing one (0 unless set).
  void SetResult(const std::string& op, int result);
  void QueueResult(const std::string& op, int result);
  // Session ids that StartVtCall and InviteVtCall hand back.
  void SetVtSessionIds(int audio, int video);

  // Raises msg on the SDK's own thread to every callback registered on the module then.
  void Raise(int module, std::shared_ptr<HALVSDKCBMessage> msg, int arg = 0);
  // Raises msg on the SDK's own thread to one callback, registered or not (a stale one).
  void RaiseTo(HALVSDKCallback cb, void* user, std::shared_ptr<HALVSDKCBMessage> msg, int arg = 0);
  // Raises msg synchronously on the caller's thread inside the next call of op, before it returns.
  void RaiseDuring(const std::string& op, int module, std::shared_ptr<HALVSDKCBMessage> msg, int arg = 0);
  // Waits until the SDK thread has delivered everything raised so far.
  void WaitIdle();

  std::vector<CallRecord> Calls() const;
  std::vector<CallRecord> Calls(const std::string& op) const;
  void ClearCalls();

  size_t CallbackCount(int module) const;
  // The most recent registration on the module, kept after it is removed.
  std::pair<HALVSDKCallback, void*> LastRegistration(int module) const;

  // What QueryAudioCallback writes: the SDK's audio callback and the filled parameter block.
  static void* AudioCallback();
  static tagAudioUserParam AudioParam();

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

// A message of the given class with its code set.
template <class M>
std::shared_ptr<HALVSDKCBMessage> MakeMsg(int code, int sequence = 0, int retVal = 0, M** out = nullptr) {
  auto m = std::make_shared<M>();
  m->m_cmd = code;
  m->m_sequence = sequence;
  m->m_retVal = retVal;
  if (out) *out = m.get();
  return m;
}

}  // namespace Testing
}  // namespace Halv
