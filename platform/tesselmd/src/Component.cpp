/*
 * Keeps a process-wide table from component name to factory and implements the reference counting
 * of components. Registration, removal and lookup go through one mutex. The table stores bare
 * pointers and never deletes a factory, so a factory must stay alive while it is registered and
 * while a caller still uses a looked-up pointer.
 */
#include "Component/Component.h"

#include <map>
#include <mutex>
#include <string>

namespace Velmora {
namespace Component {
namespace {
std::mutex g_regMutex;
std::map<std::string, IFactoryUnknown*>& registry() {
  static std::map<std::string, IFactoryUnknown*> r;
  return r;
}

class CClient final : public IClient {
 public:
  void release() override { delete this; }
};
}  // namespace

int IUnknown::addRef() { return m_ref.fetch_add(1) + 1; }

int IUnknown::release() {
  // fetch_sub gives the count before the decrement, so 1 becomes 0 and triggers destroy(). The
  // local copy is returned because the object may be gone by then.
  const int left = m_ref.fetch_sub(1) - 1;
  if (left == 0) destroy();
  return left;
}

bool registerFactory(const char* name, IFactoryUnknown* factory) {
  if (!name || !*name || !factory) return false;
  std::lock_guard<std::mutex> lock(g_regMutex);
  // emplace never replaces: a taken name gives false, even for the same factory.
  return registry().emplace(name, factory).second;
}

bool registerFactoryOnce(const char* name, IFactoryUnknown* factory) {
  if (!name || !*name || !factory) return false;
  std::lock_guard<std::mutex> lock(g_regMutex);
  const auto placed = registry().emplace(name, factory);
  // Repeating a registration with the same pointer succeeds; a different factory under that name
  // is refused.
  return placed.second || placed.first->second == factory;
}

bool unregisterFactory(const char* name, IFactoryUnknown* factory) {
  if (!name) return false;
  std::lock_guard<std::mutex> lock(g_regMutex);
  auto it = registry().find(name);
  if (it == registry().end() || it->second != factory) return false;
  registry().erase(it);
  return true;
}

IFactoryUnknown* getComponentFactory(const char* name, ClassID, ServerInfo, IClient*& client) {
  client = nullptr;
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(g_regMutex);
  auto it = registry().find(name);
  if (it == registry().end()) return nullptr;
  // Each successful lookup allocates a client that deletes itself in release(), so the caller has
  // to release it.
  client = new CClient;
  return it->second;
}

}  // namespace Component
}  // namespace Velmora
