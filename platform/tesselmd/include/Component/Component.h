#pragma once
// The component registry of the core-services library: components are interfaces derived from
// IUnknown with a nested factory derived from IFactoryUnknown, registered under a name by a
// static factory object and found by that name.
#include <atomic>
#include <string>

#include "Tessel/Version.h"

namespace Velmora {
namespace Component {

enum class ClassID { local };
enum class ServerInfo { none };

// The handle of one user of a component; released by that user when done.
class IClient {
 public:
  virtual ~IClient() = default;
  virtual void release() = 0;
};

class IUnknown {
 public:
  IUnknown() = default;
  IUnknown(const IUnknown&) {}
  IUnknown& operator=(const IUnknown&) { return *this; }
  virtual ~IUnknown() = default;
  // Called by the framework when the last reference goes.
  virtual void destroy() = 0;
  virtual Tessel::CVersion getVersion() = 0;
  virtual int addRef();
  virtual int release();

  // Records which client uses this instance (the framework's bookkeeping).
  void setAsCurrentUser(IClient* client) { m_client = client; }
  IClient* currentUser() const { return m_client; }
  int refCount() const { return m_ref.load(); }

 private:
  std::atomic<int> m_ref{0};
  IClient* m_client = nullptr;
};

class IFactoryUnknown {
 public:
  virtual ~IFactoryUnknown() = default;
  // "Local" for factories of this process.
  virtual const char* serverKind() = 0;
};

// Registers a factory under a name; false when the name is taken or an argument is empty.
bool registerFactory(const char* name, IFactoryUnknown* factory);
// As registerFactory, but true too when this very factory already holds the name.
bool registerFactoryOnce(const char* name, IFactoryUnknown* factory);
// Removes the registration when it names this factory.
bool unregisterFactory(const char* name, IFactoryUnknown* factory);
// The factory registered under name, or null. On success client receives a new client handle
// that the caller releases.
IFactoryUnknown* getComponentFactory(const char* name, ClassID cls, ServerInfo server, IClient*& client);
// Takes the framework's reference on a freshly created instance and returns it.
template <class T>
T* makeComponentInstance(T* instance) {
  if (instance) instance->addRef();
  return instance;
}

// Holder that keeps one reference.
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  explicit TComPtr(T* p) : m_p(p) {
    if (m_p) m_p->addRef();
  }
  TComPtr(const TComPtr& o) : TComPtr(o.m_p) {}
  TComPtr& operator=(const TComPtr& o) {
    if (this != &o) reset(o.m_p);
    return *this;
  }
  ~TComPtr() { reset(); }
  void reset(T* p = nullptr) {
    if (p) p->addRef();
    if (m_p) m_p->release();
    m_p = p;
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

}  // namespace Component
}  // namespace Velmora
