#pragma once
// Result packaging of the cipher component.
#include <cstddef>
#include <string>

#include "Memory/Packet.h"

namespace Velmora {
namespace Vaultis {

// Moves heap bytes into a packet (the bytes are freed); null or empty input changes nothing.
void byteBuf2Packet(unsigned char* data, size_t len, Memory::CPacket& out);
// Base64 of heap bytes (freed); the text ends with one NUL character after the base64 text.
int byteBufToBase64String(unsigned char* data, size_t len, std::string& out);

}  // namespace Vaultis
}  // namespace Velmora
