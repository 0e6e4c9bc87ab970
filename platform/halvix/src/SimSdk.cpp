// The simulated platform SDK: modules record their calls, answer scripted results and raise
// callback messages from one SDK thread.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "halvix/testing.h"

namespace Halv {
namespace Testing {
namespace {
// Simulates a call SDK that a test scripts and inspects. The module classes turn each request into
// a CallRecord and pass it to Impl::Call, which stores it, picks the scripted result and delivers
// messages queued for that operation on the caller's thread. Messages from Raise and RaiseTo
// instead go through a task queue to one worker thread. Both routes run callbacks without holding
// the mutex, so a callback may call back into the simulator. Scripts have to be set before the
// request they are meant for, and WaitIdle lets a test see the effects of queued messages.
int SimAudioCallbackFn(int, int, const char*, int, char*, int, void*) { return 0; }
std::string Text(const char* s) { return s ? std::string(s) : std::string("<null>"); }
}  // namespace

// State shared by the modules, the worker and the test's thread. The mutex guards the queue,
// flags, scripts, records and registrations; the module and entity pointers are set before the
// worker starts and stay fixed.
struct SimSdk::Impl {
  struct Pending {
    std::string op;
    int module;
    std::shared_ptr<HALVSDKCBMessage> msg;
    int arg;
  };
  using Registration = std::pair<HALVSDKCallback, void*>;

  mutable std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  // True while a task runs unlocked. The queue may already be empty then, so WaitIdle needs this
  // flag as well.
  bool busy = false;
  bool stop = false;
  std::thread thread;

  std::vector<CallRecord> calls;
  std::map<std::string, int> standing;
  std::map<std::string, std::deque<int>> queued;
  std::vector<Pending> during;
  std::map<int, std::vector<Registration>> regs;
  std::map<int, Registration> lastReg;
  int vtAudio = 0, vtVideo = 0;
  std::unique_ptr<IHALVSDKCallInterface> call;
  std::unique_ptr<IHALVSDKGeneralInterface> json;
  // Holds raw pointers to the two modules above; declared after them, it is destroyed first.
  std::unique_ptr<IHALVSDKEntity> entity;

  void Run() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      cv.wait(lock, [this] { return stop || !tasks.empty(); });
      // Reached with an empty queue only after stop was set, so tasks still queued at shutdown run
      // before the thread ends.
      if (tasks.empty()) return;
      auto task = std::move(tasks.front());
      tasks.pop_front();
      busy = true;
      // The task takes the same non-recursive mutex in Deliver, so running it locked would
      // deadlock.
      lock.unlock();
      task();
      lock.lock();
      busy = false;
      cv.notify_all();
    }
  }

  void Post(std::function<void()> f) {
    std::lock_guard<std::mutex> lock(mu);
    tasks.push_back(std::move(f));
    // The worker and WaitIdle share this condition variable; notify_one could wake only a WaitIdle
    // caller and leave the task waiting.
    cv.notify_all();
  }

  // Calls the callbacks registered now, outside the lock: they may register or remove.
  void Deliver(int module, HALVSDKCBMessage* msg, int arg) {
    std::vector<Registration> now;
    {
      std::lock_guard<std::mutex> lock(mu);
      // Iterating over a copy keeps the loop valid when a callback changes the list. A callback
      // removed during this round is still called, and one added waits for the next message.
      now = regs[module];
    }
    for (auto& r : now) r.first(arg, msg, r.second);
  }

  // Records the call, picks its result and raises what was scripted for it.
  int Call(CallRecord rec) {
    std::vector<Pending> raise;
    int result = 0;
    {
      std::lock_guard<std::mutex> lock(mu);
      auto q = queued.find(rec.op);
      if (q != queued.end() && !q->second.empty()) {
        result = q->second.front();
        q->second.pop_front();
      } else {
        auto s = standing.find(rec.op);
        if (s != standing.end()) result = s->second;
      }
      // Moves the matching entries to the tail, both groups keeping their order. They are erased
      // before delivery, so each is raised once even if a callback repeats the operation.
      auto it = std::stable_partition(during.begin(), during.end(), [&](const Pending& p) { return p.op != rec.op; });
      raise.assign(it, during.end());
      during.erase(it, during.end());
      // Comes last under the lock because the move empties rec, whose op the searches above use. A
      // callback raised below already finds this call recorded.
      calls.push_back(std::move(rec));
    }
    for (auto& p : raise) Deliver(p.module, p.msg.get(), p.arg);
    return result;
  }

  int Add(int module, HALVSDKCallback cb, void* user) {
    std::lock_guard<std::mutex> lock(mu);
    regs[module].emplace_back(cb, user);
    lastReg[module] = {cb, user};
    return 0;
  }

  // Callback and user pointer must both match. Of duplicate registrations one is removed per call;
  // -1 means none matched.
  int Remove(int module, HALVSDKCallback cb, void* user) {
    std::lock_guard<std::mutex> lock(mu);
    auto& v = regs[module];
    auto it = std::find(v.begin(), v.end(), Registration(cb, user));
    if (it == v.end()) return -1;
    v.erase(it);
    return 0;
  }
};

namespace {

class SimCallModule : public IHALVSDKCallInterface {
 public:
  explicit SimCallModule(SimSdk::Impl* impl) : m(impl) {}
  // Registration bypasses Call, so it leaves no CallRecord and takes no scripted result.
  int AddCallback(HALVSDKCallback cb, void* user) override { return m->Add(HALVSDK_MODULE_CALL, cb, user); }
  int RemoveCallback(HALVSDKCallback cb, void* user) override { return m->Remove(HALVSDK_MODULE_CALL, cb, user); }

  int StartCall(halvsdk_call_type_e type, const char* group, HALVSDKDataCallback cb, void* user) override {
    return m->Call({"StartCall", {type}, {Text(group)}, {reinterpret_cast<const void*>(cb), user}, {}});
  }
  int StartVtCall(halvsdk_call_type_e type, int* audio, int* video, const char* userId, HALVSDKDataCallback cb,
                  void* user) override {
    int r = m->Call({"StartVtCall", {type}, {Text(userId)}, {reinterpret_cast<const void*>(cb), user}, {}});
    // Locked only after Call has returned, since Call takes the mutex itself. The ids are written
    // whatever the result, unlike in InviteVtCall.
    std::lock_guard<std::mutex> lock(m->mu);
    if (audio) *audio = m->vtAudio;
    if (video) *video = m->vtVideo;
    return r;
  }
  int RejectVtCall(const char* userId, int callId, int a, int b) override {
    return m->Call({"RejectVtCall", {callId, a, b}, {Text(userId)}, {}, {}});
  }
  int StopCall(const char* peer, int session) override { return m->Call({"StopCall", {session}, {Text(peer)}, {}, {}}); }
  int StopVtCall(const char* userId, int audio, int video, int a, int b) override {
    return m->Call({"StopVtCall", {audio, video, a, b}, {Text(userId)}, {}, {}});
  }
  int InviteCall(halvsdk_call_type_e type, const char* s1, const char* s2, const char* s3, int n1, int n2, int n3,
                 int n4, HALVSDKDataCallback cb, void* user) override {
    return m->Call({"InviteCall", {type, n1, n2, n3, n4}, {Text(s1), Text(s2), Text(s3)},
                    {reinterpret_cast<const void*>(cb), user}, {}});
  }
  int InviteVtCall(InviteVtCallMsg* msg) override {
    // A null message is still recorded, with empty lists, and gets the scripted result.
    if (!msg) return m->Call({"InviteVtCall", {}, {}, {}, {}});
    int r = m->Call({"InviteVtCall",
                     {msg->callType, msg->num1, msg->num2, msg->num3, msg->num4, msg->num5, msg->num6, msg->num7,
                      msg->num8},
                     {msg->str1, msg->chars1},
                     {reinterpret_cast<const void*>(msg->dataCallback), msg->dataUser},
                     {}});
    // A negative result leaves the message's session ids untouched.
    if (r >= 0) {
      std::lock_guard<std::mutex> lock(m->mu);
      msg->audioSessionId = m->vtAudio;
      msg->videoSessionId = m->vtVideo;
    }
    return r;
  }
  int ByeCall(const char* peer, int session, unsigned int trans) override {
    // An unsigned trans widens to long long without changing value, so 4294967295 is recorded as
    // that and not as -1.
    return m->Call({"ByeCall", {session, trans}, {Text(peer)}, {}, {}});
  }
  int ByeVtCall(const char* peer, int audio, int video, unsigned int trans) override {
    return m->Call({"ByeVtCall", {audio, video, trans}, {Text(peer)}, {}, {}});
  }
  int SendVtCallMsg(ovk::Json::Value value) override { return m->Call({"SendVtCallMsg", {}, {}, {}, value}); }
  int ModifyCallStatus(const char* peer, halvsdk_call_status_e status, int session) override {
    return m->Call({"ModifyCallStatus", {status, session}, {Text(peer)}, {}, {}});
  }
  int ModifyVtCallStatus(const char* peer, halvsdk_call_status_e status, int audio, int video) override {
    return m->Call({"ModifyVtCallStatus", {status, audio, video}, {Text(peer)}, {}, {}});
  }
  int CancelVtCall(const char* userId, unsigned int a, unsigned int b, int callId, int c) override {
    return m->Call({"CancelVtCall", {a, b, callId, c}, {Text(userId)}, {}, {}});
  }
  int QueryAudioCallback(void** pp, tagAudioUserParam* param) override {
    // Records the addresses of the caller's output arguments, not what is written to them below.
    int r = m->Call({"QueryAudioCallback", {}, {}, {pp, param}, {}});
    if (pp) *pp = SimSdk::AudioCallback();
    if (param) *param = SimSdk::AudioParam();
    return r;
  }

 private:
  SimSdk::Impl* m;
};

class SimJsonModule : public IHALVSDKGeneralInterface {
 public:
  explicit SimJsonModule(SimSdk::Impl* impl) : m(impl) {}
  int AddCallback(HALVSDKCallback cb, void* user) override { return m->Add(HALVSDK_MODULE_GENERAL, cb, user); }
  int RemoveCallback(HALVSDKCallback cb, void* user) override { return m->Remove(HALVSDK_MODULE_GENERAL, cb, user); }
  int SendJson(ovk::Json::Value* value, int type, void* reserved) override {
    // A null value is recorded as a default-constructed Value, so the record alone does not tell
    // the two apart.
    return m->Call({"SendJson", {type}, {}, {reserved}, value ? *value : ovk::Json::Value()});
  }

 private:
  SimSdk::Impl* m;
};

class SimEntity : public IHALVSDKEntity {
 public:
  SimEntity(IHALVSDKModule* call, IHALVSDKModule* json) : m_call(call), m_json(json) {}
  IHALVSDKModule* GetModule(int n) override {
    if (n == HALVSDK_MODULE_CALL) return m_call;
    if (n == HALVSDK_MODULE_GENERAL) return m_json;
    return nullptr;
  }

 private:
  IHALVSDKModule* m_call;
  IHALVSDKModule* m_json;
};

}  // namespace

SimSdk::SimSdk(bool withCallModule, bool withJsonModule) : m_impl(new Impl) {
  if (withCallModule) m_impl->call.reset(new SimCallModule(m_impl.get()));
  if (withJsonModule) m_impl->json.reset(new SimJsonModule(m_impl.get()));
  m_impl->entity.reset(new SimEntity(m_impl->call.get(), m_impl->json.get()));
  // Started last, once everything the worker's callbacks can reach exists.
  m_impl->thread = std::thread(&Impl::Run, m_impl.get());
}

SimSdk::~SimSdk() {
  {
    std::lock_guard<std::mutex> lock(m_impl->mu);
    m_impl->stop = true;
    m_impl->cv.notify_all();
  }
  // Waits for the remaining tasks, so their callback targets must outlive this object. It must not
  // run on the worker, which cannot join itself.
  m_impl->thread.join();
}

IHALVSDKEntity* SimSdk::Entity() { return m_impl->entity.get(); }

void SimSdk::SetResult(const std::string& op, int result) {
  std::lock_guard<std::mutex> lock(m_impl->mu);
  m_impl->standing[op] = result;
}

void SimSdk::QueueResult(const std::string& op, int result) {
  std::lock_guard<std::mutex> lock(m_impl->mu);
  m_impl->queued[op].push_back(result);
}

void SimSdk::SetVtSessionIds(int audio, int video) {
  std::lock_guard<std::mutex> lock(m_impl->mu);
  m_impl->vtAudio = audio;
  m_impl->vtVideo = video;
}

void SimSdk::Raise(int module, std::shared_ptr<HALVSDKCBMessage> msg, int arg) {
  Impl* impl = m_impl.get();
  // The captured shared_ptr keeps the message alive until delivery. Registrations are looked up
  // when the task runs, not here.
  impl->Post([impl, module, msg, arg] { impl->Deliver(module, msg.get(), arg); });
}

void SimSdk::RaiseTo(HALVSDKCallback cb, void* user, std::shared_ptr<HALVSDKCBMessage> msg, int arg) {
  m_impl->Post([cb, user, msg, arg] { cb(arg, msg.get(), user); });
}

void SimSdk::RaiseDuring(const std::string& op, int module, std::shared_ptr<HALVSDKCBMessage> msg, int arg) {
  std::lock_guard<std::mutex> lock(m_impl->mu);
  m_impl->during.push_back({op, module, std::move(msg), arg});
}

// Must not be called from a callback on the worker: busy stays true until that callback returns,
// so the wait would never end.
void SimSdk::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_impl->mu);
  m_impl->cv.wait(lock, [this] { return m_impl->tasks.empty() && !m_impl->busy; });
}

std::vector<CallRecord> SimSdk::Calls() const {
  std::lock_guard<std::mutex> lock(m_impl->mu);
  return m_impl->calls;
}

std::vector<CallRecord> SimSdk::Calls(const std::string& op) const {
  std::vector<CallRecord> out;
  // Filters a snapshot from the other overload, which does its own locking; holding the mutex here
  // would deadlock.
  for (auto& c : Calls()) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// Drops only the records; scripted results, pending messages and registrations stay.
void SimSdk::ClearCalls() {
  std::lock_guard<std::mutex> lock(m_impl->mu);
  m_impl->calls.clear();
}

size_t SimSdk::CallbackCount(int module) const {
  std::lock_guard<std::mutex> lock(m_impl->mu);
  // Uses find so that asking about an unknown module adds no entry. Duplicate registrations count
  // separately.
  auto it = m_impl->regs.find(module);
  return it == m_impl->regs.end() ? 0 : it->second.size();
}

std::pair<HALVSDKCallback, void*> SimSdk::LastRegistration(int module) const {
  std::lock_guard<std::mutex> lock(m_impl->mu);
  auto it = m_impl->lastReg.find(module);
  // A module that never had a registration yields a pair of null pointers.
  return it == m_impl->lastReg.end() ? std::pair<HALVSDKCallback, void*>() : it->second;
}

// The function's type is lost in the void pointer, so the receiver has to cast back to the exact
// signature before calling it.
void* SimSdk::AudioCallback() { return reinterpret_cast<void*>(&SimAudioCallbackFn); }

tagAudioUserParam SimSdk::AudioParam() { return {0x48A1, 1}; }

}  // namespace Testing
}  // namespace Halv
