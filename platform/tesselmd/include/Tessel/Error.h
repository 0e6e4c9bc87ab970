#pragma once
// The last-error slot (one per thread) and the registered texts of error codes.
#include <cstdint>

namespace Velmora {
namespace Tessel {

void setLastError(uint32_t code);
uint32_t getLastError();

// Registers a text for a code (later registrations replace earlier ones).
void setErrMsg(uint32_t code, const char* text);
// The registered text, or an empty text for an unknown code. Valid until the code is re-registered.
const char* getErrMsg(uint32_t code);

}  // namespace Tessel
}  // namespace Velmora
