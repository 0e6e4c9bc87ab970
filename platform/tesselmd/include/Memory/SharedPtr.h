/*
 * Wraps std::shared_ptr, which does the counting and deletion, behind this library's own method
 * names. Conversions between element types go through std(), so source and result share one count.
 * The counts are thread-safe, but threads that change the same TSharedPtr object still need a
 * lock.
 */
#pragma once
// The core-services shared pointer: reference counted, thread-safe counts, optional deleter.
#include <memory>
#include <utility>

namespace Velmora {
namespace Memory {

template <class T>
class TSharedPtr {
 public:
  TSharedPtr() = default;
  TSharedPtr(std::nullptr_t) {}
  // Takes ownership, so a raw pointer may be passed once only; a second holder made from it would
  // delete it again. Deletion goes through U, even when T is a base without a virtual destructor.
  template <class U>
  explicit TSharedPtr(U* p) : m_p(p) {}
  template <class U, class D>
  TSharedPtr(U* p, D deleter) : m_p(p, std::move(deleter)) {}
  template <class U>
  TSharedPtr(const TSharedPtr<U>& o) : m_p(o.std()) {}
  template <class U>
  TSharedPtr(TSharedPtr<U>&& o) : m_p(std::move(o.std())) {}
  TSharedPtr(const TSharedPtr&) = default;
  TSharedPtr(TSharedPtr&&) noexcept = default;
  TSharedPtr& operator=(const TSharedPtr&) = default;
  TSharedPtr& operator=(TSharedPtr&&) noexcept = default;

  T* get() const { return m_p.get(); }
  T* operator->() const { return m_p.get(); }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return static_cast<bool>(m_p); }
  bool empty() const { return !m_p; }
  void reset() { m_p.reset(); }
  template <class U>
  void reset(U* p) { m_p.reset(p); }
  long useCount() const { return m_p.use_count(); }
  void swap(TSharedPtr& o) { m_p.swap(o.m_p); }

  // The underlying pointer, for conversions between TSharedPtr types.
  const std::shared_ptr<T>& std() const { return m_p; }
  std::shared_ptr<T>& std() { return m_p; }

  // Compares addresses, not the objects; two empty pointers are equal.
  friend bool operator==(const TSharedPtr& a, const TSharedPtr& b) { return a.m_p == b.m_p; }
  friend bool operator!=(const TSharedPtr& a, const TSharedPtr& b) { return a.m_p != b.m_p; }

 private:
  std::shared_ptr<T> m_p;
};

template <class T, class... A>
TSharedPtr<T> makeShared(A&&... a) {
  return TSharedPtr<T>(new T(std::forward<A>(a)...));
}

}  // namespace Memory
}  // namespace Velmora
