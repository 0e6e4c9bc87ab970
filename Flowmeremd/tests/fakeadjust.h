/*
 * Replaces the encoder adjuster with one that only writes down the calls it gets, so a policy can
 * be tested without encoders or the group thread. While the factory lives, objects created under
 * the adjuster's name are fakes that share one log. That log is held by reference and has to
 * outlive both the factory and the fakes.
 */
#pragma once
// A stand-in encoder adjuster filed under "CEncodeAdjust" while it lives: records what the policy
// asks of it.
#include <mutex>
#include <vector>

#include "encodeadjust/encodeadjust.h"

namespace flmtest {

struct AdjustLog {
  // Guards the fields below, which the fakes read and write under it; a test should hold it too
  // while calls may still arrive.
  std::mutex mutex;
  std::vector<Velmora::Flowmere::NetInfo> notified;
  int restores = 0;
  int created = 0;
  int deleted = 0;
  bool refusePolicy = false;
  int lastFlags = 0;
};

class FakeAdjust : public Velmora::Flowmere::CEncodeAdjust {
 public:
  explicit FakeAdjust(AdjustLog& log) : CEncodeAdjust(nullptr), m_log(log) {
    std::lock_guard<std::mutex> l(m_log.mutex);
    ++m_log.created;
  }
  ~FakeAdjust() override {
    std::lock_guard<std::mutex> l(m_log.mutex);
    ++m_log.deleted;
  }
  // Stores the flags even when it refuses, so a test can see what was asked for.
  bool setPolicy(int flags) override {
    std::lock_guard<std::mutex> l(m_log.mutex);
    m_log.lastFlags = flags;
    return !m_log.refusePolicy;
  }
  // Keeps a copy and passes nothing on, so no adjustment follows.
  bool notifyAdjust(Velmora::Flowmere::NetInfo& info) override {
    std::lock_guard<std::mutex> l(m_log.mutex);
    m_log.notified.push_back(info);
    return true;
  }
  bool executeAdjust(Velmora::Flowmere::NetInfo*) override { return true; }
  int fidelity() override { return 100; }
  bool testForceSync() override { return false; }
  bool restore() override {
    std::lock_guard<std::mutex> l(m_log.mutex);
    ++m_log.restores;
    return true;
  }
  int dump() override { return 0; }

  // Filed under "CEncodeAdjust" in place of the library's own factory while it lives.
  class Factory : public CFactory {
   public:
    explicit Factory(AdjustLog& log) : CFactory(nullptr), m_log(log) {
      // Runs first so that there is a factory of this name to remove; the destructor puts the
      // library's own back in the reverse order.
      CEncodeAdjust::ensureFactory();
      removeFactory("CEncodeAdjust");
      addFactory("CEncodeAdjust");
    }
    ~Factory() override {
      removeFactory("CEncodeAdjust");
      CEncodeAdjust::ensureFactory();
    }
    // Ignores the options argument; the caller owns the new object.
    Velmora::Flowmere::CEncodeAdjust* create(void*) override { return new FakeAdjust(m_log); }

   private:
    AdjustLog& m_log;
  };

 private:
  AdjustLog& m_log;
};

}  // namespace flmtest
