/*
 * Keeps a last error code per thread and a process-wide table of message texts by code. The code
 * needs no lock because it is thread_local; the table is guarded by a mutex.
 */
#include "Tessel/Error.h"

#include <map>
#include <mutex>
#include <string>

namespace Velmora {
namespace Tessel {
namespace {
thread_local uint32_t t_lastError = 0;
std::mutex g_msgMutex;
std::map<uint32_t, std::string>& messages() {
  static std::map<uint32_t, std::string> m;
  return m;
}
}  // namespace

void setLastError(uint32_t code) { t_lastError = code; }
uint32_t getLastError() { return t_lastError; }

void setErrMsg(uint32_t code, const char* text) {
  std::lock_guard<std::mutex> lock(g_msgMutex);
  messages()[code] = text ? text : "";
}

const char* getErrMsg(uint32_t code) {
  std::lock_guard<std::mutex> lock(g_msgMutex);
  auto it = messages().find(code);
  // The pointer leads into the stored string, so it holds only until setErrMsg changes the text of
  // the same code.
  return it == messages().end() ? "" : it->second.c_str();
}

}  // namespace Tessel
}  // namespace Velmora
