/*
 * Implements packets as shared byte vectors, plus a process-wide buffer size figure that is merely
 * stored and read back.
 */
#include "Memory/Packet.h"

#include <atomic>
#include <cstring>

namespace Velmora {
namespace Memory {
namespace {
std::atomic<uint64_t> g_bufferSize{0};
}

CPacket::CPacket(size_t size) : m_buf(std::make_shared<std::vector<uint8_t>>(size)) {}
CPacket::CPacket(const void* data, size_t size) { putBuffer(data, size); }

uint8_t* CPacket::getBuffer() const { return m_buf && !m_buf->empty() ? m_buf->data() : nullptr; }
size_t CPacket::getSize() const { return m_buf ? m_buf->size() : 0; }

// The new buffer is filled before the old one is let go, so data may point into this packet. Null
// data with a size gives that many zero bytes.
void CPacket::putBuffer(const void* data, size_t size) {
  auto buf = std::make_shared<std::vector<uint8_t>>(size);
  if (size && data) std::memcpy(buf->data(), data, size);
  m_buf = std::move(buf);
}

void CPacket::resize(size_t size) {
  if (!m_buf) m_buf = std::make_shared<std::vector<uint8_t>>();
  // This changes the shared vector in place, so other holders of it see the new size, and pointers
  // from getBuffer may become invalid.
  m_buf->resize(size);
}

CPacketManager* CPacketManager::instance() {
  static CPacketManager m;
  return &m;
}
uint64_t CPacketManager::getBufferSize() const { return g_bufferSize.load(); }
void CPacketManager::setBufferSize(uint64_t bytes) { g_bufferSize.store(bytes); }

}  // namespace Memory
}  // namespace Velmora
