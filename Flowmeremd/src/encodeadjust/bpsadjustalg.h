#pragma once
// Bit-rate steps of encoder adaptation, and the base of the frame-rate steps.
#include <atomic>
#include <cstdint>
#include <vector>

#include "Flowmere/FLMVideoEnc.h"
#include "sharedoptions.h"

namespace Velmora {
namespace Flowmere {

// Results of increase, decrease and restore.
enum AdjustResult { AdjustChanged = 0, AdjustNoChange = 1, AdjustRefused = 2 };

class CAdjustAlg {
 public:
  explicit CAdjustAlg(const CSharedOptions* options) : m_options(options) {}
  virtual ~CAdjustAlg() {}
  virtual bool init(const EncodeArgs& min, const EncodeArgs& max) = 0;
  virtual int increase(unsigned hint, EncodeArgs& args) = 0;
  virtual int decrease(unsigned hint, EncodeArgs& args) = 0;
  virtual int restore(EncodeArgs& args) = 0;
  virtual bool update(const EncodeArgs& min, const EncodeArgs& max) = 0;
  virtual int fidelity();

  unsigned min() const { return m_min; }
  unsigned max() const { return m_max; }
  unsigned current() const { return m_current; }

 protected:
  const CSharedOptions* m_options;
  // Written by the owner's steps only, one thread at a time; read by the other members' increase
  // tests at any time (fidelity).
  std::atomic<unsigned> m_min{0};
  std::atomic<unsigned> m_max{0};
  std::atomic<unsigned> m_current{0};
};

class CBPSAdjustAlg : public CAdjustAlg {
 public:
  using CAdjustAlg::CAdjustAlg;
  bool init(const EncodeArgs& min, const EncodeArgs& max) override;
  int increase(unsigned hint, EncodeArgs& args) override;
  int decrease(unsigned hint, EncodeArgs& args) override;
  int restore(EncodeArgs& args) override;
  bool update(const EncodeArgs& min, const EncodeArgs& max) override;

  unsigned step() const { return m_step; }
  const std::vector<unsigned>& history() const { return m_history; }

 private:
  unsigned lineSteps() const;

  unsigned m_step = 0;
  unsigned m_beforeDecrease = 0;
  int m_increases = 0;
  std::vector<unsigned> m_history;
};

}  // namespace Flowmere
}  // namespace Velmora
