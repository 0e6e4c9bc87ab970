#pragma once
// The name-resolution component "NetProtocol::DNSManager" of the device: turns a host name into a
// numeric address text.
#include <string>

#include "Component/Component.h"

namespace Velmora {
namespace NetProtocol {

class IDNSManager : public Component::IUnknown {
 public:
  struct IFactory : Component::IFactoryUnknown {
    virtual IDNSManager* create() = 0;
  };
  // Resolves name (family 0: any, 4 or 6) within timeoutMs; ip receives the first address.
  // flags and tries are kept for callers that pass them; false when nothing was found.
  virtual bool getHostByName(const char* name, int family, std::string& ip, int timeoutMs, int flags,
                             int tries) = 0;
};

// Registers the local resolver (the system's getaddrinfo) under "NetProtocol::DNSManager";
// idempotent.
bool registerLocalDNSManager();
bool unregisterLocalDNSManager();

}  // namespace NetProtocol
}  // namespace Velmora
