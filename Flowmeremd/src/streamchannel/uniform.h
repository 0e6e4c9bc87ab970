#pragma once
// Paces one channel's frames to a target bit rate: each frame is spread over step intervals,
// never longer than the maximum delay, faster when the policy's queue is old. No pacing during
// the first 6 s after configuration.
#include <cstdint>

#include "Flowmere/StreamChannel.h"
#include "sharedoptions.h"

namespace Velmora {
namespace Flowmere {

class CUniformStrategy {
 public:
  class CFactory : public ISimpleFactory {
   public:
    CFactory() { addFactory("CUniformStrategy"); }
    ~CFactory() override { removeFactory("CUniformStrategy"); }
    virtual CUniformStrategy* create(void*) { return new CUniformStrategy; }
  };
  static bool ensureFactory();

  // The lowest pacing rate: a target of 0 must not stop a stream.
  static constexpr uint64_t kMinRateBps = 64 * 1024;

  int setHdlItem(HandleParam param);
  int config(UserInfo info, int statisticBps, int intervalUs);
  int push(Memory::TSharedPtr<IMediaFrame>& frame, unsigned queued, uint64_t delay);
  int pop(bool& more, int& bytes);
  void adjust(int bytes, int how);
  void clear();
  int phase() const;

  uint64_t target() const { return m_target; }
  uint64_t bytesPerInterval() const { return m_bytesPerInterval; }
  uint64_t quota() const { return m_quota; }
  uint64_t intervalUs() const { return m_interval; }
  int carry() const { return m_carry; }

 private:
  void derive(uint64_t base, double factor);

  UserInfo m_info = {};
  int m_alg = 0;
  int m_bitrateCtrl = BitrateCtrlCBR;
  uint64_t m_maxDelay = 200000;
  uint64_t m_configured = 0;
  uint64_t m_measured = 0;
  uint64_t m_interval = 20000;
  uint64_t m_target = 0;
  uint64_t m_bytesPerInterval = 0;
  bool m_isConfigured = false;
  uint64_t m_firstPush = 0;
  uint64_t m_lastPush = 0;
  int m_frameLen = 0;
  uint64_t m_frameDelay = 0;
  uint64_t m_quota = 0;
  int m_remaining = 0;
  int m_carry = 0;
};

}  // namespace Flowmere
}  // namespace Velmora
