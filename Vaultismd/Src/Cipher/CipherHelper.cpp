/*
 * Turns heap buffers into the component's result types, a packet or a Base64 string. Once the
 * arguments are accepted, both functions take over the buffer and free it, so the caller must not
 * touch it again; refused arguments leave it with the caller.
 */
#include "Cipher/CipherHelper.h"

#include <cstdlib>
#include <cstring>

#include "BaseApp/VltsBase.h"
#include "BaseApp/VltsLog.h"

namespace Velmora {
namespace Vaultis {

void byteBuf2Packet(unsigned char* data, size_t len, Memory::CPacket& out) {
  if (data == nullptr || len == 0) {
    VLTS_LOG_ERR("Velmora::Vaultis::byteBuf2Packet", "param invalid, data:%p, len:%zu\n", (void*)data, len);
    return;
  }
  Memory::CPacket packet(len);
  // The copy is made only if the packet really got the requested size.
  if (packet.getSize() == len) memcpy(packet.getBuffer(), data, len);
  // Wipes the bytes before free(), so that they don't linger in released heap memory.
  Vlts_Cleanse(data, len);
  free(data);
  out = packet;
}

int byteBufToBase64String(unsigned char* data, size_t len, std::string& out) {
  static const char* kFunc = "Velmora::Vaultis::byteBufToBase64String";
  if (data == nullptr || len == 0 || len > 0x5FFFFFFF) {
    VLTS_LOG_ERR(kFunc, "param invalid, data:%p, len:%zu\n", (void*)data, len);
    return -1;
  }
  // The string is first sized for the encoder's stated length, then cut to the count actually
  // written.
  out.resize(static_cast<size_t>(Vlts_Base64EncodeLen(static_cast<int>(len))));
  int n = Vlts_Base64Encode(&out[0], data, static_cast<int>(len));
  free(data);
  if (n <= 0) {
    VLTS_LOG_MEM(kFunc, "decode failed.\n");
    out.clear();
    return -1;
  }
  out.resize(static_cast<size_t>(n));
  return 0;
}

}  // namespace Vaultis
}  // namespace Velmora
