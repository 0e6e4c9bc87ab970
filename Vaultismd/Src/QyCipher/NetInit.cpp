#include "QyCipher/NetInit.h"

#include <arpa/inet.h>
#include <signal.h>

#include "BaseApp/VltsLog.h"

namespace Velmora {
namespace Vaultis {

void initNetSocket() {
  // Nothing to start on this system; a peer that closes early must not end the host.
  static const bool once = [] {
    struct sigaction sa;
    if (sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)once;
}

bool checkIPValid(const char* ip) {
  unsigned char buf[16];
  if (ip && (inet_pton(AF_INET, ip, buf) == 1 || inet_pton(AF_INET6, ip, buf) == 1)) return true;
  VLTS_LOG_ERR("Velmora::Vaultis::checkIPValid", "pIP is not valid, pIP:%p, ip:%s\n", (const void*)ip,
               ip ? ip : "");
  return false;
}

}  // namespace Vaultis
}  // namespace Velmora
