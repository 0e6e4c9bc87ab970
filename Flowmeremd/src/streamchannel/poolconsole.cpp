#include "poolconsole.h"

namespace Velmora {
namespace Flowmere {
// No send-thread pool yet: nothing to print.
int poolDumpConfig() { return 0; }
int poolDump(int, int) { return 0; }
}  // namespace Flowmere
}  // namespace Velmora
