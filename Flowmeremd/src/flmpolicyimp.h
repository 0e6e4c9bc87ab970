#pragma once
// The library's stream policy: frame queue under a byte budget, measurement of delay and rates,
// dropping by strategy, and encoder triggers.
#include <cstdint>

#include "Flowmere/FLMPolicy.h"
#include "Tessel/Mutex.h"
#include "arrayitem.h"
#include "framequeue.h"
#include "sharedoptions.h"
#include "utils.h"

namespace Velmora {
namespace Flowmere {

class CEncodeAdjust;

class CFLMPolicyImp : public IFLMPolicy, public CArrayItem<0> {
 public:
  explicit CFLMPolicyImp(const UserInfo& info);
  ~CFLMPolicyImp() override;

  int config(const FLMConfig&) override;
  int pushFrame(FramePtr&) override;
  int popFrame(FramePtr&) override;
  int getFrame(FramePtr&) override;
  void setPushProc(PushProc) override;
  int frameSize(int level) override;
  int dataLength(int level) override;
  unsigned long long frameDelay() override;
  void reset() override;
  void setBandwidthHandler(BandwidthHandler) override;
  void setUserData(const void*) override;
  const void* getUserData() const override;
  void setShieldLevel(int level) override;
  void dump(int) override;
  int setAlgorithm(Algorithm alg, int state, void* param, int size) override;
  void setAlgorithm(int alg) override;
  void getIOBitrate(int& in, int& out) override;
  void getUserInfo(UserInfo&) override;
  void getConfig(FLMConfig&) override;
  int getFps() override;
  int setSyncProc(const SyncProc&) override;
  int setBufferStrategy(BufferStrategy) override;
  int setNetInfoProc(const NetInfoProc&, bool add) override;

  // Used by the manager: the share of the global budget (ignored with a fixed MaxDataLength).
  int adjustBufferSize(uint64_t bytes);
  // Level 1, or SmartRefLevel with ALG_LGOP_REFI: the start of a group.
  bool isRefLevel(int level) const;
  // The sender reports the bytes it really sent; from the first report on, the output meter
  // counts only reported bytes instead of popped frames.
  void reportSent(uint64_t bytes);

  const CSharedOptions& options() const { return m_options; }
  // Test views of the measurement state (taken under the mutex).
  struct State {
    int netLevel;
    bool congestion;
    uint32_t countDrop, threshCD, resumeCoef, threshReal, threshBot, threshMed, threshTop;
    uint32_t inBandWidth, outBandWidth;
    int lastMethod;
    int dropMethod;
    uint64_t capacity;
  };
  State state();

 private:
  enum DropMethod { DropDefault = 0, DropFluency = 1, DropRealtime = 2 };
  class CLockHelper : public ILockHelper {
   public:
    explicit CLockHelper(Tessel::CMutex& m) : m_m(m) {}
    int unlock() override {
      m_m.leave();
      return 0;
    }
    int lock() override {
      m_m.enter();
      return 0;
    }

   private:
    Tessel::CMutex& m_m;
  };
  struct NetInfoSlot {
    NetInfoProc proc;
    bool used = false;
    uint32_t inCall = 0;
    uint64_t lastCallUs = 0;
  };

  void updateThresh();
  void updateDropMethod();
  int netLevelOf(uint64_t delay) const;
  void measureAndDrop(uint64_t t, int level);
  void adjustDecision(uint64_t t, uint64_t delay);
  bool decreaseAllowed() const;
  int runDropMethod(uint64_t delay, int level, int stage);
  // Queued frames of level (with ALG_LGOP_REFI: of level 1 and SmartRefLevel).
  int queuedRefFrames(int level) const;
  // No group start queued and the delay within threshReal: nothing left to count drops for.
  bool quiet(uint64_t delay, int level) const;
  int dropDefault(uint64_t delay, int level, int stage);
  int dropFluency(uint64_t delay, int level, int stage);
  int dropRealtime(uint64_t delay, int level, int stage);
  void callNetInfoProcs(NetInfo& info);
  void deleteAdjuster();
  // f(queue) under the mutex; failure (and the assertion error) without a queue.
  template <class R, class F>
  R onQueue(R failure, F f);

  mutable Tessel::CMutex m_mutex;  // first: the lock helper refers to it
  CSharedOptions m_options;
  int m_dropMethod = DropDefault;
  CEncodeAdjust* m_adjust = nullptr;
  CRateMeter m_inMeter;
  CRateMeter m_outMeter;
  int m_estSocket = -1;
  bool m_sendReported = false;
  PushProc m_pushProc;
  SyncProc m_syncProc;
  NetInfoSlot m_netInfo[8];
  int m_netInfoCount = 0;
  Tessel::CMutex m_netInfoMutex;
  CLockHelper m_lockHelper;
  const void* m_userData = nullptr;
  FLMConfig m_config;
  CFrameQueue* m_queue = nullptr;
  int m_strategy = 0;

  int m_fpsCalc = 25;
  bool m_congestion = false;
  int m_netLevel = 0;
  uint32_t m_inBandWidth = 0;
  uint32_t m_outBandWidth = 0;
  uint32_t m_estBandWidth = 0;
  uint32_t m_threshReal = 50;
  uint32_t m_threshBot = 0;
  uint32_t m_threshMed = 0;
  uint32_t m_threshTop = 0;
  uint32_t m_countDrop = 0;
  uint32_t m_threshCD = 4;
  uint32_t m_resumeCoef = 1;
  uint32_t m_lastDecreaseOut = 0;
  int m_lastMethod = 0;
  uint64_t m_lastAdjustTime = 0;
  uint64_t m_lastStatTime = 0;
};

}  // namespace Flowmere
}  // namespace Velmora
