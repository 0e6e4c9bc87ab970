#pragma once
// The outside stream library's description of one encoded frame (the fields its users read).
#include <cstddef>
#include <cstdint>

namespace Velmora {
namespace Stream {

struct MediaFrameInfo {
  char type;            // 'V' video, 'A' audio, others
  uint8_t reserved1[17];
  uint8_t videoType;    // 'I', 'P', 'J', 1, 2, ...
  uint8_t reserved2[3];
  uint8_t svcLayer;
  uint8_t reserved3[41];
};
static_assert(offsetof(MediaFrameInfo, videoType) == 18, "video frame type is byte 18");
static_assert(offsetof(MediaFrameInfo, svcLayer) == 22, "SVC layer is byte 22");

}  // namespace Stream
}  // namespace Velmora
