#pragma once
// Bound function objects of the core-services library. Two function objects are equal when they
// call the same target function on the same bound object; copies of one callable compare equal.
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Velmora {
namespace Tessel {

template <class R, class... A>
class TFunction {
 public:
  TFunction() = default;
  TFunction(std::nullptr_t) {}

  // A free function.
  TFunction(R (*f)(A...)) {
    if (!f) return;
    m_fn = std::make_shared<Fn>(f);
    setKey(nullptr, &f, sizeof f);
  }

  // A member function bound to an object.
  template <class O, class P>
  TFunction(R (O::*mf)(A...), P* obj) {
    static_assert(std::is_base_of<O, P>::value, "object must derive from the member's class");
    if (!mf || !obj) return;
    O* o = obj;
    m_fn = std::make_shared<Fn>([mf, o](A... a) -> R { return (o->*mf)(std::forward<A>(a)...); });
    setKey(o, &mf, sizeof mf);
  }
  template <class O, class P>
  TFunction(R (O::*mf)(A...) const, const P* obj) {
    static_assert(std::is_base_of<O, P>::value, "object must derive from the member's class");
    if (!mf || !obj) return;
    const O* o = obj;
    m_fn = std::make_shared<Fn>([mf, o](A... a) -> R { return (o->*mf)(std::forward<A>(a)...); });
    setKey(o, &mf, sizeof mf);
  }

  // Any other callable (a lambda); its identity is this object and its copies.
  template <class F, class = std::enable_if_t<!std::is_pointer<std::decay_t<F>>::value &&
                                             !std::is_same<std::decay_t<F>, TFunction>::value &&
                                             !std::is_same<std::decay_t<F>, std::nullptr_t>::value &&
                                             std::is_invocable_r<R, F&, A...>::value>>
  TFunction(F f) : m_fn(std::make_shared<Fn>(std::move(f))) {
    m_obj = m_fn.get();
  }

  R operator()(A... a) const { return (*m_fn)(std::forward<A>(a)...); }

  bool empty() const { return !m_fn; }
  explicit operator bool() const { return static_cast<bool>(m_fn); }
  void clear() { *this = TFunction(); }

  bool operator==(const TFunction& o) const {
    if (empty() || o.empty()) return empty() == o.empty();
    return m_obj == o.m_obj && m_keyLen == o.m_keyLen && std::memcmp(m_key, o.m_key, m_keyLen) == 0;
  }
  bool operator!=(const TFunction& o) const { return !(*this == o); }

 private:
  using Fn = std::function<R(A...)>;
  void setKey(const void* obj, const void* bytes, size_t len) {
    m_obj = obj;
    m_keyLen = len < sizeof m_key ? len : sizeof m_key;
    std::memcpy(m_key, bytes, m_keyLen);
  }

  std::shared_ptr<Fn> m_fn;
  const void* m_obj = nullptr;
  unsigned char m_key[2 * sizeof(void*)] = {};
  size_t m_keyLen = 0;
};

template <class R>
using TFunction0 = TFunction<R>;
template <class R, class A1>
using TFunction1 = TFunction<R, A1>;
template <class R, class A1, class A2>
using TFunction2 = TFunction<R, A1, A2>;
template <class R, class A1, class A2, class A3>
using TFunction3 = TFunction<R, A1, A2, A3>;
template <class R, class A1, class A2, class A3, class A4>
using TFunction4 = TFunction<R, A1, A2, A3, A4>;

}  // namespace Tessel
}  // namespace Velmora
