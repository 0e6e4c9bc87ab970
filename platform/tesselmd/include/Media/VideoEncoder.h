#pragma once
// The device's encoder components: "DevVideoEnc" (the live encoder of one channel and stream,
// formats as JSON objects with "BitRate" and "FPS") and "Encode" (the encoder's capabilities).
#include <json/value.h>

#include "Component/Component.h"

namespace Velmora {
namespace Media {

class IDevVideoEnc : public Component::IUnknown {
 public:
  struct IFactory : Component::IFactoryUnknown {
    virtual IDevVideoEnc* create(int channel, int type, int stream) = 0;
  };
  virtual bool getTemporaryFormat(Json::Value& format) = 0;
  virtual bool setTemporaryFormat(const Json::Value& format) = 0;
  virtual bool restorePresetFormat() = 0;
};

class IEncode : public Component::IUnknown {
 public:
  struct IFactory : Component::IFactoryUnknown {
    virtual IEncode* create() = 0;
  };
  // config: an array whose element 0 is the channel's "Encode" configuration; caps: an array of
  // one element with the same "MainFormat"/"ExtraFormat" layout and "BitRateOptions" per video.
  virtual bool getConfigCaps(int channel, int stream, const Json::Value& config, Json::Value& caps) = 0;
};

// Registers the simulated encoder components under "DevVideoEnc" and "Encode" (idempotent).
bool registerSimulatedEncoders();
bool unregisterSimulatedEncoders();

}  // namespace Media
}  // namespace Velmora
