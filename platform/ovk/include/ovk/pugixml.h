#pragma once
// The XML interface of the base library: Debian's pugixml, re-exported as ovk::pugi.
#include <pugixml.hpp>

namespace ovk {
namespace pugi = ::pugi;
}  // namespace ovk
