#pragma once
// The send-thread pool: set it up once before starting stream channels, then init; destroy last.
#include "Flowmere/Defs.h"

namespace Velmora {
namespace Flowmere {

// 3 adds a socket-select send thread; any other value (1 by default) gives slotted threads only.
enum ThreadMode { ThreadModeSlot = 1, ThreadModeSelect = 3 };
enum UniformMode { MODE_NORMAL = 0, MODE_HIGHPRECISION = 1 };

class FLM_API CAssistance {
 public:
  // threadNum > 0 as given; 0: the processor count; < 0: -threadNum x processors; at least 2.
  static int init(int threadNum);
  static int destroy();
  static int setSlot(int ms);
  static int setThread(int priority, int policy);
  static int setThreadMode(ThreadMode mode);
  static int setUniformMode(UniformMode mode);
  CAssistance& operator=(const CAssistance&) { return *this; }

 private:
  CAssistance() {}
};

}  // namespace Flowmere
}  // namespace Velmora
