#pragma once
// Frame-rate steps that follow a bit-rate algorithm's fidelity.
#include "encodeadjust/bpsadjustalg.h"

namespace Velmora {
namespace Flowmere {

class CFPSAdjustAlg : public CAdjustAlg {
 public:
  // Takes ownership of the bit-rate algorithm (may be null: every adjustment is then refused).
  CFPSAdjustAlg(const CSharedOptions* options, CAdjustAlg* brother) : CAdjustAlg(options), m_brother(brother) {}
  ~CFPSAdjustAlg() override { delete m_brother; }
  bool init(const EncodeArgs& min, const EncodeArgs& max) override;
  int increase(unsigned hint, EncodeArgs& args) override;
  int decrease(unsigned hint, EncodeArgs& args) override;
  int restore(EncodeArgs& args) override;
  bool update(const EncodeArgs& min, const EncodeArgs& max) override;
  int fidelity() override;

 private:
  bool hasBrother() const;
  int follow(int r, EncodeArgs& args);

  CAdjustAlg* m_brother;
};

}  // namespace Flowmere
}  // namespace Velmora
