#pragma once
// The encoder adjuster as the policy sees it: made by name ("CEncodeAdjust") through its class
// factory, given the policy flags, then told about network verdicts.
#include "Flowmere/Types.h"
#include "arrayitem.h"
#include "sharedoptions.h"

namespace Velmora {
namespace Flowmere {

class CEncodeAdjust : public CArrayItem<0>, public CArrayItem<1> {
 public:
  class CFactory : public ISimpleFactory {
   public:
    // arg: the stream's CSharedOptions.
    virtual CEncodeAdjust* create(void* arg) = 0;
  };
  // Makes sure the "CEncodeAdjust" factory is filed; true when it is.
  static bool ensureFactory();

  ~CEncodeAdjust() override {}
  virtual bool setPolicy(int flags) = 0;
  virtual bool notifyAdjust(NetInfo& info) = 0;
  virtual bool executeAdjust(NetInfo* info) = 0;
  virtual int fidelity() = 0;
  virtual bool testForceSync() = 0;
  virtual bool restore() = 0;
  virtual int dump() = 0;
};

}  // namespace Flowmere
}  // namespace Velmora
