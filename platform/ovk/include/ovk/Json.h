#pragma once
// The base library's JSON interface: jsoncpp re-exported under ovk::Json.
#include <json/json.h>

namespace ovk {
namespace Json = ::Json;
}  // namespace ovk
