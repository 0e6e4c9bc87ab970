#include "CallCallbackInfo.h"

#include <cstring>

namespace Talvane {
namespace {

enum BaseFields { kParam = 1, kSequence = 2, kRetVal = 4, kAll = 7 };

// A copy of the code's class with the base fields that the code keeps. A message whose class
// does not fit its code keeps only those base fields.
template <class M>
M* Copy(int cmd, const Halv::HALVSDKCBMessage* src, int fields) {
  const M* s = dynamic_cast<const M*>(src);
  M* c = s ? new M(*s) : new M;
  c->m_cmd = cmd;
  c->m_param = (fields & kParam) ? src->m_param : 0;
  c->m_sequence = (fields & kSequence) ? src->m_sequence : 0;
  c->m_retVal = (fields & kRetVal) ? src->m_retVal : 0;
  return c;
}

// The bounded copy of a char[64] text: never read past its end.
template <class M>
M* Bounded(M* c) {
  c->chars1[sizeof c->chars1 - 1] = '\0';
  return c;
}

}  // namespace

Halv::HALVSDKCBMessage* CopySdkMessage(int code, const Halv::HALVSDKCBMessage* src) {
  using namespace Halv;
  if (!src || code == SDK_MSG_IGNORED) return nullptr;
  switch (code) {
    case SDK_MSG_JSON_RESPONSE: return Copy<GeneralJsonTransportMsg>(code, src, kAll);
    case SDK_MSG_STOP_CALL_SERVER: return Copy<StopCallMsg>(SDK_MSG_STOP_CALL, src, kAll);
    case SDK_MSG_START_CALL: return Copy<StartCallMsg>(code, src, kAll);
    case SDK_MSG_INVITE_CALL: return Copy<InviteCallMsg>(code, src, kAll);
    case SDK_MSG_CALL_INVITE: return Copy<CallInviteNotifyMsg>(code, src, kAll);
    case SDK_MSG_SCS_NOTICE: return Copy<SCSMessageNotifyMsg>(code, src, kAll);
    case SDK_MSG_START_VTCALL: return Copy<StartVtCallMsg>(code, src, kAll);
    case SDK_MSG_STOP_VTCALL: return Copy<StopVtCallMsg>(code, src, kAll);
    case SDK_MSG_BUSY: return Bounded(Copy<BusyVtCallMsg>(code, src, kSequence));
    case SDK_MSG_CANCEL: return Bounded(Copy<CancelVtCallMsg>(code, src, kAll));
    case SDK_MSG_INVITE_VTCALL: {
      // As a response it carries only the call's ids and texts; the request's fields stay out.
      InviteVtCallMsg* c = Copy<InviteVtCallMsg>(code, src, kAll);
      InviteVtCallMsg blank;
      c->dataCallback = blank.dataCallback;
      c->dataUser = blank.dataUser;
      std::memcpy(c->chars1, blank.chars1, sizeof c->chars1);
      c->num3 = c->num4 = c->num5 = c->num6 = c->num7 = c->num8 = 0;
      return c;
    }
    case SDK_MSG_VTCALL_INVITE: return Copy<VtCallInviteNotifyMsg>(code, src, kAll);
    case SDK_MSG_VTCALL_INFO: return Copy<VtCallInfoMsg>(code, src, kSequence | kRetVal);
    case SDK_MSG_RING: return Copy<RingResponseMsg>(code, src, kAll);
    default: return Copy<HALVSDKCBMessage>(code, src, kAll);
  }
}

CallCallbackInfo::CallCallbackInfo(int code, const Halv::HALVSDKCBMessage* msg)
    : ovk::DMessage(code == SDK_MSG_STOP_CALL_SERVER ? SDK_MSG_STOP_CALL : code), m_pMsg(CopySdkMessage(code, msg)) {}

CallCallbackInfo::~CallCallbackInfo() { delete m_pMsg; }

}  // namespace Talvane
