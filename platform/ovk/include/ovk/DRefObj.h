#pragma once
// Reference-counted objects of the base library and their holder.
#include <atomic>
#include <string>

namespace ovk {

class DRefObj {
 public:
  DRefObj() = default;
  DRefObj(const DRefObj&) = delete;
  DRefObj& operator=(const DRefObj&) = delete;

  virtual std::string GetObjInfo() const;
  virtual void Reset();
  virtual ~DRefObj();
  // Called when the last reference goes; deletes the object.
  virtual void destroy();

  int addref();
  int release();
  int refcount() const { return m_ref.load(); }

 private:
  std::atomic<int> m_ref{0};
};

template <class T>
class DRef {
 public:
  DRef() = default;
  DRef(T* p) { Assign(p); }  // NOLINT: a holder is made from a pointer implicitly
  DRef(const DRef& o) { Assign(o.m_p); }
  DRef& operator=(const DRef& o) {
    if (this != &o) Assign(o.m_p);
    return *this;
  }
  DRef& operator=(T* p) {
    Assign(p);
    return *this;
  }
  ~DRef() { Release(); }
  void Release() {
    if (m_p) m_p->release();
    m_p = nullptr;
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  void Assign(T* p) {
    if (p) p->addref();
    Release();
    m_p = p;
  }
  T* m_p = nullptr;
};

}  // namespace ovk
