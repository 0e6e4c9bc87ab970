#pragma once
// Packets of the core-services library: reference-counted byte buffers taken from the packet
// manager, whose buffer size is the memory it may hand out in all.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Velmora {
namespace Memory {

class CPacket {
 public:
  CPacket() = default;
  explicit CPacket(size_t size);
  CPacket(const void* data, size_t size);
  // Copies share one buffer.
  uint8_t* getBuffer() const;
  size_t getSize() const;
  bool empty() const { return getSize() == 0; }
  // Replaces the contents with a copy of data.
  void putBuffer(const void* data, size_t size);
  void resize(size_t size);

 private:
  std::shared_ptr<std::vector<uint8_t>> m_buf;
};

class CPacketManager {
 public:
  static CPacketManager* instance();
  // The memory the manager may hand out in bytes; 0 when it has no fixed pool.
  uint64_t getBufferSize() const;
  void setBufferSize(uint64_t bytes);
  CPacket getPacket(size_t size) const { return CPacket(size); }

 private:
  CPacketManager() = default;
};

}  // namespace Memory
}  // namespace Velmora
