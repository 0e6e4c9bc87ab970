#pragma once
// Test controls of the simulated encoder components; product code never includes this header.
#include <json/value.h>

namespace Velmora {
namespace Media {
namespace Testing {

enum Refusal { RefuseGet = 1, RefuseSet = 2, RefuseRestore = 4, RefuseCaps = 8 };

// The preset format of (channel, stream); the temporary format starts as a copy of it.
void setPresetFormat(int channel, int stream, const Json::Value& format);
Json::Value temporaryFormat(int channel, int stream);
// Bits of Refusal: which operations of (channel, stream) fail.
void setRefusals(int channel, int stream, int refusals);
int setCount(int channel, int stream);
int restoreCount(int channel, int stream);
// The capability reply of the "Encode" component for every channel.
void setCaps(const Json::Value& caps);
// Forgets every simulated encoder.
void resetEncoders();

}  // namespace Testing
}  // namespace Media
}  // namespace Velmora
