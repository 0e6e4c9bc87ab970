#pragma once
// Process-wide settings of the library; set them before creating streams.
#include "Flowmere/Types.h"

namespace Velmora {
namespace Flowmere {

class FLM_API CFLMManager {
 public:
  static CFLMManager& instance();
  int setBufferStrategy(BufferStrategy);
  int setFLMConfig(const FLMConfig&);
  // The global frame budget in KB, shared among the running streams.
  int setBufferSize(unsigned int kb);
  // The trace mask: 0x1 adjustment, 0x4 dropping, 0x8 statistics, 0x10 configuration, 0x10000 frames.
  int setLogLevel(unsigned int mask);
  CFLMManager& operator=(const CFLMManager&) { return *this; }

 private:
  CFLMManager() {}
  ~CFLMManager() {}
  CFLMManager(const CFLMManager&) = delete;
};

}  // namespace Flowmere
}  // namespace Velmora
