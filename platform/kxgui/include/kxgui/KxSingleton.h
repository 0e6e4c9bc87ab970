#pragma once
// The widget kit's process-wide objects: one per type, made on first use.
namespace KXGUI {

template <class T>
class KxSingleton {
 public:
  static T& Instance() {
    static T instance;
    return instance;
  }
};

class KxMessageNotify;
// The notification service lives in the kit itself, so that every module shares it.
template <>
KxMessageNotify& KxSingleton<KxMessageNotify>::Instance();

}  // namespace KXGUI
