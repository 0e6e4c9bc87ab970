/*
 * Both constructors make sure that the message's pointer type is known to Qt under either
 * spelling, because queued calls look argument types up by name.
 */
#include "Web/CWebBaseMsg.h"

#include <QMetaType>

namespace Web {
namespace {
void registerMessageType() {
  static const bool once = [] {
    qRegisterMetaType<CWebBaseMsg*>("CWebBaseMsg*");
    qRegisterMetaType<CWebBaseMsg*>("Web::CWebBaseMsg*");
    return true;
  }();
  (void)once;
}
}  // namespace

CWebBaseMsg::CWebBaseMsg() { registerMessageType(); }

CWebBaseMsg::CWebBaseMsg(const CWebBaseMsg& other) : ovk::DRefObj(), m_strMethod(other.m_strMethod) {
  registerMessageType();
}

}  // namespace Web
