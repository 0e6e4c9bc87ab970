#include "encodeadjust/encodeadjust.h"

namespace Velmora {
namespace Flowmere {

// The adjuster's own factory comes with the adjuster; until then a host or test may file one.
bool CEncodeAdjust::ensureFactory() { return ISimpleFactory::findFactory("CEncodeAdjust") != nullptr; }

}  // namespace Flowmere
}  // namespace Velmora
