/*
 * Feeds stream tests with scripted messages and turns what comes out into comparable text. The
 * stream's worker thread calls the notify overrides, which format their arguments and append a
 * line under a mutex, while the test thread reads copies of those lists. A test raises SDK
 * messages, calls Drain to wait until the worker has handled what was queued, and then compares
 * the lines. LogCapture works the same way on log output through the shared log instance.
 */
#pragma once
// Shared fixture pieces: a listener that records each event as one line, a stream whose queue
// can be drained, and a log capture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "CallStream.h"
#include "halvix/testing.h"
#include "ovk/DPrintLog.h"

namespace doortest {

// Building a std::string from a null pointer is undefined, so null gets its own visible text. An
// empty string stays empty, which is why a line such as "DTxCeased c2 " ends in a space.
inline std::string Str(const char* s) { return s ? s : "<null>"; }

// Must outlive its registration, since the stream is handed a plain pointer to it. Lines hold the
// event name and then the arguments in parameter order.
class RecordingListener : public Talvane::ICallStreamListener {
 public:
  virtual ~RecordingListener() = default;
  // Returns a snapshot taken under the lock, so a test can index it while the worker goes on
  // appending.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_events;
  }
  // Empties the three lists in one locked step. The last receiver value stays as it was.
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mu);
    m_events.clear();
    m_callInvites.clear();
    m_vtInvites.clear();
  }
  // Copies the handles, not the records, so pointers from two listeners can be compared to see
  // whether they were given the same object.
  std::vector<ovk::DRef<Talvane::InviteCallInfo>> CallInvites() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_callInvites;
  }
  std::vector<ovk::DRef<Talvane::InviteVtCallInfo>> VtInvites() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_vtInvites;
  }
  ovk::Json::Value LastReceiver() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_receiver;
  }

  // With r=0, p="G", s=5, a=2, b=3, c=4 and uv=-1 the line reads "StartCall 0 G 5 2 3 4 uv=-1".
  int notifyStartCall(int r, const char* p, int s, int a, int b, int c, long uv) override {
    return Add("StartCall " + std::to_string(r) + " " + Str(p) + " " + std::to_string(s) + " " + std::to_string(a) +
               " " + std::to_string(b) + " " + std::to_string(c) + " uv=" + std::to_string(uv));
  }
  // The last value is printed as st= because it behaves unlike uv=: for a session started with
  // user value 7, a listener registered under 7 sees st=7 and a catch-all listener sees st=-1.
  int notifyStopCall(int r, const char* p, long st) override {
    return Add("StopCall " + std::to_string(r) + " " + Str(p) + " st=" + std::to_string(st));
  }
  int notifyInviteCall(int r, const char* p, int s, long uv) override {
    return Add("InviteCall " + std::to_string(r) + " " + Str(p) + " " + std::to_string(s) + " uv=" + std::to_string(uv));
  }
  int notifyUTxCeased(int r, const char* p, int s, long uv) override {
    return Add("UTxCeased " + std::to_string(r) + " " + Str(p) + " " + std::to_string(s) + " uv=" + std::to_string(uv));
  }
  int notifyUTxDemand(int r, const char* p, int s, long uv) override {
    return Add("UTxDemand " + std::to_string(r) + " " + Str(p) + " " + std::to_string(s) + " uv=" + std::to_string(uv));
  }
  // Locks here and uses AddLocked, because Add would lock the same non-recursive mutex again.
  // Record and line go in under one lock, so a test that sees "CallInvite" also finds the record.
  int notifyCallInvite(ovk::DRef<Talvane::InviteCallInfo> info) override {
    std::lock_guard<std::mutex> lock(m_mu);
    m_callInvites.push_back(info);
    return AddLocked("CallInvite");
  }
  int notifyDTxGranted(const char* a, const char* b) override { return Add("DTxGranted " + Str(a) + " " + Str(b)); }
  int notifyDTxCeased(const char* a, const char* b) override { return Add("DTxCeased " + Str(a) + " " + Str(b)); }
  int notifyDTxInterrupt(const char* a, const char* b) override { return Add("DTxInterrupt " + Str(a) + " " + Str(b)); }
  int notifyScsBye(const char* g, const char* c) override { return Add("ScsBye " + Str(g) + " " + Str(c)); }
  int notifyStartVtCall(int r, const char* p, int a, int v, int x, int y, int z, long uv) override {
    return Add("StartVtCall " + std::to_string(r) + " " + Str(p) + " " + std::to_string(a) + " " + std::to_string(v) +
               " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " uv=" + std::to_string(uv));
  }
  int notifyStopVtCall(int r, const char* p, long st) override {
    return Add("StopVtCall " + std::to_string(r) + " " + Str(p) + " st=" + std::to_string(st));
  }
  int notifyInviteVtCall(int r, const char* p, int a, int v, long uv) override {
    return Add("InviteVtCall " + std::to_string(r) + " " + Str(p) + " " + std::to_string(a) + " " + std::to_string(v) +
               " uv=" + std::to_string(uv));
  }
  int notifyVtCallInvite(ovk::DRef<Talvane::InviteVtCallInfo> info) override {
    std::lock_guard<std::mutex> lock(m_mu);
    m_vtInvites.push_back(info);
    return AddLocked("VtCallInvite");
  }
  int notifyRing(int a, int b, int c) override {
    return Add("Ring " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  }
  int notifyBusy() override { return Add("Busy"); }
  int notifyStartPublish(int r, const char* id) override { return Add("StartPublish " + std::to_string(r) + " " + Str(id)); }
  int notifyExpressNotice(int r, const char* id) override {
    return Add("ExpressNotice " + std::to_string(r) + " " + Str(id));
  }
  int notifyCancelVtCall(int a, int b, const char* u) override {
    return Add("CancelVtCall " + std::to_string(a) + " " + std::to_string(b) + " " + Str(u));
  }
  int notifyStopPublish(int r, const char* id) override { return Add("StopPublish " + std::to_string(r) + " " + Str(id)); }
  // The receiver is left out of the line and kept for LastReceiver, since it is a JSON value that
  // tests inspect by element.
  int notifyPublishInProgress(const char* id, int rate, ovk::Json::Value receiver) override {
    std::lock_guard<std::mutex> lock(m_mu);
    m_receiver = receiver;
    return AddLocked("PublishInProgress " + Str(id) + " " + std::to_string(rate));
  }

 protected:
  // The hook for listeners that block or call back into the stream. The lock is released on
  // return, so an override can call this first and then do so without holding m_mu.
  virtual int Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(m_mu);
    return AddLocked(e);
  }
  // The caller must hold m_mu.
  int AddLocked(const std::string& e) {
    m_events.push_back(e);
    return 0;
  }

  // Guards the four members below, which the worker writes and the test thread reads.
  std::mutex m_mu;
  std::vector<std::string> m_events;
  std::vector<ovk::DRef<Talvane::InviteCallInfo>> m_callInvites;
  std::vector<ovk::DRef<Talvane::InviteVtCallInfo>> m_vtInvites;
  ovk::Json::Value m_receiver;
};

// A stream whose queue can be drained: a marker message goes to the default handler last.
class DrainableStream : public Talvane::CCallStream {
 public:
  // Has to be an id the stream does not handle itself, or it would not reach OnDefaultMessage.
  static constexpr int kMarker = 9900;
  // Waits for the SDK first, so that its raised messages are in the queue ahead of the marker.
  // Markers are counted: the second call waits for m_seen to reach 2. Must not run on the worker
  // thread, which could not handle the marker while waiting for it. A failed ASSERT leaves this
  // function but not the calling test.
  void Drain(Halv::Testing::SimSdk& sdk) {
    sdk.WaitIdle();
    std::unique_lock<std::mutex> lock(m_mu);
    const int want = ++m_sent;
    // Unlocked so that m_mu is not held while calling into the queue. If the worker handles the
    // marker before the lock is retaken, m_seen is already high enough and the wait returns at
    // once.
    lock.unlock();
    ASSERT_TRUE(PushMsg(new ovk::DMessage(kMarker))) << "queue not running";
    lock.lock();
    ASSERT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_seen >= want; }));
  }

 protected:
  void OnDefaultMessage(ovk::DMessage* m) override {
    if (m->GetId() != kMarker) return;
    std::lock_guard<std::mutex> lock(m_mu);
    ++m_seen;
    m_cv.notify_all();
  }

 private:
  std::mutex m_mu;
  std::condition_variable m_cv;
  int m_sent = 0, m_seen = 0;
};

// One logged line; the source line number handed to the sink is not kept.
struct LogLine {
  std::string file, func, module, text;
  int level;
};

// Captures the log while alive.
class LogCapture {
 public:
  // The sink holds a pointer to this object. Captures should not overlap, because the destructor
  // clears the sink instead of restoring an earlier one.
  LogCapture() {
    ovk::DPrintLog::instance()->SetSink([this](const char* file, int, const char* func, const char* module, int level,
                                               const std::string& text) {
      // Log lines may come from the worker while the test reads them.
      std::lock_guard<std::mutex> lock(m_mu);
      m_lines.push_back({file, func, module, text, level});
    });
  }
  ~LogCapture() { ovk::DPrintLog::instance()->SetSink(nullptr); }
  std::vector<LogLine> Lines() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_lines;
  }
  // The first line with that text; level -1 when there is none.
  LogLine Find(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mu);
    for (auto& l : m_lines) {
      if (l.text == text) return l;
    }
    // Lets a test check .level directly: a missing line gives -1 and fails the comparison.
    return {"", "", "", "", -1};
  }

 private:
  std::mutex m_mu;
  std::vector<LogLine> m_lines;
};

inline int DataCb(int, int, const char*, int, char*, int, void*) { return 0; }

}  // namespace doortest
