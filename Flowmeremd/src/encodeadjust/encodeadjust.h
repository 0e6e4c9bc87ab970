#pragma once
// Turns a stream's network verdicts into encoder changes: requests are queued with the group
// manager, whose thread carries them out through the encoder interface.
#include "Component/Component.h"
#include "Flowmere/FLMVideoEnc.h"
#include "Flowmere/Types.h"
#include "arrayitem.h"
#include "sharedoptions.h"

namespace Velmora {
namespace Flowmere {

class CAdjustAlg;

class CEncodeAdjust : public CArrayItem<0>, public CArrayItem<1> {
 public:
  class CFactory : public ISimpleFactory {
   public:
    CFactory() : CFactory("CEncodeAdjust") {}
    ~CFactory() override;
    // arg: the stream's CSharedOptions.
    virtual CEncodeAdjust* create(void* arg);

   protected:
    // name: filed under it at once (null: not filed).
    explicit CFactory(const char* name);

   private:
    const char* m_name;
  };
  // Makes sure the "CEncodeAdjust" factory is filed (unless another one is); true when one is.
  static bool ensureFactory();

  explicit CEncodeAdjust(const CSharedOptions* options);
  virtual ~CEncodeAdjust();
  CEncodeAdjust(const CEncodeAdjust&) = delete;
  CEncodeAdjust& operator=(const CEncodeAdjust&) = delete;

  // 1: bit-rate adjustment, 8: frame-rate adjustment over it. Again on a member: a new algorithm
  // (and encoder), one membership; a refusal keeps the previous policy.
  virtual bool setPolicy(int flags);
  virtual bool notifyAdjust(NetInfo& info);
  virtual bool executeAdjust(NetInfo* info);
  virtual int fidelity();
  virtual bool testForceSync();
  virtual bool restore();
  virtual int dump();

  const UserInfo& userInfo() const;

 private:
  // The device's registered encoder, else the built-in one; empty (logged) when neither exists.
  Component::TComPtr<IFLMVideoEnc> findEncoder();
  bool init();
  bool update();
  bool readRange(EncodeArgs& min, EncodeArgs& max);

  const CSharedOptions* m_options;
  CAdjustAlg* m_adjustAlg = nullptr;
  Component::TComPtr<IFLMVideoEnc> m_videoEnc;
};

}  // namespace Flowmere
}  // namespace Velmora
