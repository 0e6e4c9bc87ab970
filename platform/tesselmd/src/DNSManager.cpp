// The local resolver component over getaddrinfo.
#include "NetProtocol/DNSManager.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace Velmora {
namespace NetProtocol {
namespace {

// One shared object serves all callers. It lives in a function static, which is why destroy() does
// nothing.
class CLocalDNSManager final : public IDNSManager {
 public:
  void destroy() override {}
  Tessel::CVersion getVersion() override { return {"NetProtocol::DNSManager", 1, 0, 0, "Local", __DATE__}; }
  // The time-out applies to each try, not to the whole call: 3 tries at 2000 ms can take about 6
  // seconds. A lookup that fails early moves to the next try at once.
  bool getHostByName(const char* name, int family, std::string& ip, int timeoutMs, int, int tries) override {
    if (name == nullptr || !*name) return false;
    const std::string host(name);
    // Family 4 or 6 restricts the lookup; other values accept either kind of address.
    const int fam = family == 4 ? AF_INET : family == 6 ? AF_INET6 : AF_UNSPEC;
    for (int t = 0; t < (tries > 0 ? tries : 1); ++t) {
      // getaddrinfo has no time-out of its own: it runs on a helper thread that may outlive us.
      auto fut = std::async(std::launch::async, [host, fam]() -> std::string {
        addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = fam;
        // Naming one socket type keeps getaddrinfo from listing the same address once per type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return {};
        char buf[INET6_ADDRSTRLEN] = {0};
        // Only the first result is used. The pointer leads into res, so the text has to be made
        // before freeaddrinfo.
        const void* a = res->ai_family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(res->ai_addr)->sin6_addr);
        const bool ok = inet_ntop(res->ai_family, a, buf, sizeof buf) != nullptr;
        freeaddrinfo(res);
        return ok ? std::string(buf) : std::string();
      });
      if (fut.wait_for(std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 3000)) != std::future_status::ready) {
        // Leave the helper running on its own; its result is dropped.
        auto* leak = new std::future<std::string>(std::move(fut));
        // The destructor of a future from std::async blocks until its task ends. Moving it to the
        // heap and waiting on a detached thread lets this call return on time.
        std::thread([leak] { leak->wait(); delete leak; }).detach();
        continue;
      }
      // A failed lookup arrives as an empty string, so ip is overwritten with empty text before
      // the next try.
      ip = fut.get();
      if (!ip.empty()) return true;
    }
    return false;
  }
};

class CFactory final : public IDNSManager::IFactory {
 public:
  const char* serverKind() override { return "Local"; }
  IDNSManager* create() override {
    static CLocalDNSManager instance;
    return &instance;
  }
};

std::mutex g_mutex;
CFactory* g_factory = nullptr;
}  // namespace

bool registerLocalDNSManager() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Makes repeated calls succeed, as registerFactory itself refuses a name that is already taken.
  // When another factory holds the name, g_factory stays null and a later call tries again.
  if (g_factory) return true;
  static CFactory factory;
  if (!Component::registerFactory("NetProtocol::DNSManager", &factory)) return false;
  g_factory = &factory;
  return true;
}

bool unregisterLocalDNSManager() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_factory) return false;
  Component::unregisterFactory("NetProtocol::DNSManager", g_factory);
  g_factory = nullptr;
  return true;
}

}  // namespace NetProtocol
}  // namespace Velmora
