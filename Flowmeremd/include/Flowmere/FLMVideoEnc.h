#pragma once
// Access to a stream's video encoder: present bit rate and frame rate, temporary changes, the
// preset format and the allowed range. A device may register its own implementation as the
// component "Flowmere::FLMVideoEnc"; otherwise the library uses the device's encoder components.
#include "Component/Component.h"
#include "Flowmere/Defs.h"

namespace Velmora {
namespace Flowmere {

struct EncodeArgs {
  unsigned int BitRate;  // kbps
  unsigned int FPS;
  unsigned int reserved[8];
};

class FLM_API IFLMVideoEnc : public Component::IUnknown {
 public:
  class FLM_API IFactory : public Component::IFactoryUnknown {
   public:
    virtual IFLMVideoEnc* create(int channel, int stream) = 0;
  };

  IFLMVideoEnc();
  IFLMVideoEnc(const IFLMVideoEnc&);
  IFLMVideoEnc& operator=(const IFLMVideoEnc&);

  virtual bool getTemporaryFormat(EncodeArgs&);
  virtual bool setTemporaryFormat(EncodeArgs&);
  virtual bool restorePresetFormat();
  virtual bool getFormatRange(EncodeArgs& min, EncodeArgs& max);
  FLM_RESERVED_OPS_16
  virtual bool rev_func17();
  virtual bool rev_func18();
  virtual bool rev_func19();
  virtual bool rev_func20();
  virtual bool rev_func21();
  virtual bool rev_func22();
  virtual bool rev_func23();
  virtual bool rev_func24();
  virtual bool rev_func25();
  virtual bool rev_func26();
  virtual bool rev_func27();
  virtual bool rev_func28();

 protected:
  ~IFLMVideoEnc() override;
};

}  // namespace Flowmere
}  // namespace Velmora
