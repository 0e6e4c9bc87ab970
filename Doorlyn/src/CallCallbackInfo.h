#pragma once
// One SDK callback message on its way through the call stream's queue, as an owned copy.
#include <cstdint>

#include "halvix/HALVSDK.h"
#include "ovk/DMessageQueue.h"

namespace Talvane {

enum {
  SDK_MSG_JSON_RESPONSE = 3,
  SDK_MSG_STOP_CALL_SERVER = 403,
  SDK_MSG_IGNORED = 406,
  SDK_MSG_START_CALL = 3003,
  SDK_MSG_STOP_CALL = 3004,
  SDK_MSG_INVITE_CALL = 3006,
  SDK_MSG_CALL_INVITE = 3010,
  SDK_MSG_SCS_NOTICE = 3012,
  SDK_MSG_START_VTCALL = 3015,
  SDK_MSG_STOP_VTCALL = 3016,
  SDK_MSG_BUSY = 3017,
  SDK_MSG_CANCEL = 3018,
  SDK_MSG_INVITE_VTCALL = 3021,
  SDK_MSG_VTCALL_INVITE = 3025,
  SDK_MSG_VTCALL_INFO = 3027,
  SDK_MSG_RING = 3029,
};

// The copy of an SDK message as the call stream keeps it: the class of its code, with the
// fields that the handlers read. Null for code 406 and for a null message.
Halv::HALVSDKCBMessage* CopySdkMessage(int code, const Halv::HALVSDKCBMessage* msg);

class CallCallbackInfo : public ovk::DMessage {
 public:
  CallCallbackInfo(int code, const Halv::HALVSDKCBMessage* msg);
  ~CallCallbackInfo() override;
  CallCallbackInfo(const CallCallbackInfo&) = delete;
  CallCallbackInfo& operator=(const CallCallbackInfo&) = delete;

  int32_t m_nArg = 0;
  Halv::HALVSDKCBMessage* m_pMsg = nullptr;  // owned
  void* m_pUser = nullptr;
};

}  // namespace Talvane
