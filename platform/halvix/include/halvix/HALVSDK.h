#pragma once
// Platform SDK (Halvix): the SDK entity, its modules, callback registration and the callback
// messages that the modules raise.
#include <cstdint>
#include <string>

#include "ovk/Json.h"

// The SDK's classes are exported by the SDK library; each has its key function there.
#define HALVSDK_API __attribute__((visibility("default")))

namespace Halv {

enum halvsdk_module_e {
  HALVSDK_MODULE_GENERAL = 1,  // general JSON transport
  HALVSDK_MODULE_CALL = 50,    // talk and video-talk calls
};

enum halvsdk_call_type_e {
  HALVSDK_CALL_TYPE_AUDIO = 0,
  HALVSDK_CALL_TYPE_VIDEO = 1,
  HALVSDK_CALL_TYPE_BROADCAST = 2,
  HALVSDK_CALL_TYPE_EMERGENCY = 3,
};

enum halvsdk_call_status_e {
  HALVSDK_CALL_STATUS_IDLE = 0,
  HALVSDK_CALL_STATUS_RINGING = 1,
  HALVSDK_CALL_STATUS_TALKING = 2,
  HALVSDK_CALL_STATUS_HOLD = 3,
  HALVSDK_CALL_STATUS_MUTE = 4,
};

// Parameter block of the SDK's audio callback; the caller owns it, the SDK fills it.
struct tagAudioUserParam {
  int32_t nHandle;
  int32_t nFlags;
};
static_assert(sizeof(tagAudioUserParam) == 8, "audio user parameter is an 8-byte block");

class HALVSDKCBMessage;

// Module callback: (argument, message, user pointer given at registration).
typedef int (*HALVSDKCallback)(int nArg, HALVSDKCBMessage* pMsg, void* pUser);
// Media data callback of a call.
typedef int (*HALVSDKDataCallback)(int, int, const char*, int, char*, int, void*);

enum { HALVSDK_CHARS_LEN = 64 };

class HALVSDK_API HALVSDKCBMessage {
 public:
  virtual ~HALVSDKCBMessage();
  int32_t m_cmd = 0;       // message code
  int32_t m_param = 0;     // an argument whose meaning depends on the code
  int32_t m_sequence = 0;  // in responses: the session id
  int32_t m_retVal = 0;    // 0: success
};

// Code 3: response of the general JSON transport.
class HALVSDK_API GeneralJsonTransportMsg : public HALVSDKCBMessage {
 public:
  ~GeneralJsonTransportMsg() override;
  int32_t num1 = 0, num2 = 0;
  ovk::Json::Value json1, json2;
};

// Code 403: stop-call notice of the server.
class HALVSDK_API StopCallMsg : public HALVSDKCBMessage {
 public:
  ~StopCallMsg() override;
  int32_t num1 = 0;
};

// Code 3003: start-call response.
class HALVSDK_API StartCallMsg : public HALVSDKCBMessage {
 public:
  ~StartCallMsg() override;
  int32_t num1 = 0, num2 = 0, num3 = 0, num4 = 0;
};

// Code 3006: invite-call response.
class HALVSDK_API InviteCallMsg : public HALVSDKCBMessage {
 public:
  ~InviteCallMsg() override;
  std::string str1;
  int32_t num1 = 0, num2 = 0, num3 = 0;
};

// Code 3010: invitation to an audio call.
class HALVSDK_API CallInviteNotifyMsg : public HALVSDKCBMessage {
 public:
  ~CallInviteNotifyMsg() override;
  int32_t num1 = 0, num2 = 0, num3 = 0;
  std::string str1;
  int32_t num4 = 0;
  halvsdk_call_type_e callType = HALVSDK_CALL_TYPE_AUDIO;
  std::string str2, str3, str4, str5;
  int32_t num5 = 0, num6 = 0, num7 = 0;
};

// Code 3012: JSON notice of the session control server.
class HALVSDK_API SCSMessageNotifyMsg : public HALVSDKCBMessage {
 public:
  ~SCSMessageNotifyMsg() override;
  ovk::Json::Value json1;
};

// Code 3015: start-video-talk response.
class HALVSDK_API StartVtCallMsg : public HALVSDKCBMessage {
 public:
  ~StartVtCallMsg() override;
  int32_t num1 = 0, num2 = 0, num3 = 0, num4 = 0, num5 = 0;
};

// Code 3016: stop-video-talk notice.
class HALVSDK_API StopVtCallMsg : public HALVSDKCBMessage {
 public:
  ~StopVtCallMsg() override;
  int32_t num1 = 0, num2 = 0;
};

// Code 3017: the called party is busy.
class HALVSDK_API BusyVtCallMsg : public HALVSDKCBMessage {
 public:
  ~BusyVtCallMsg() override;
  char chars1[HALVSDK_CHARS_LEN] = {};
  int32_t num1 = 0, num2 = 0;
};

// Code 3018: the caller cancelled a video talk.
class HALVSDK_API CancelVtCallMsg : public HALVSDKCBMessage {
 public:
  ~CancelVtCallMsg() override;
  char chars1[HALVSDK_CHARS_LEN] = {};
  int32_t num1 = 0, num2 = 0;
};

// Code 3021: invite-video-talk response; also the request record of InviteVtCall.
class HALVSDK_API InviteVtCallMsg : public HALVSDKCBMessage {
 public:
  ~InviteVtCallMsg() override;
  std::string str1;
  int32_t num1 = 0, num2 = 0;
  halvsdk_call_type_e callType = HALVSDK_CALL_TYPE_AUDIO;
  int32_t videoSessionId = 0;
  int32_t audioSessionId = 0;
  HALVSDKDataCallback dataCallback = nullptr;
  void* dataUser = nullptr;
  char chars1[HALVSDK_CHARS_LEN] = {};
  int32_t num3 = 0, num4 = 0, num5 = 0, num6 = 0, num7 = 0, num8 = 0;
};

// Code 3025: invitation to a video talk.
class HALVSDK_API VtCallInviteNotifyMsg : public HALVSDKCBMessage {
 public:
  ~VtCallInviteNotifyMsg() override;
  int32_t num1 = 0, num2 = 0, num3 = 0;
  std::string str1;
  int32_t num4 = 0, num5 = 0;
  halvsdk_call_type_e callType = HALVSDK_CALL_TYPE_AUDIO;
  std::string str2;
  int32_t num6 = 0, num7 = 0, num8 = 0;
  std::string str3;
  int32_t num9 = 0;
  std::string str4;
};

// Code 3027: JSON notice about video-talk messages.
class HALVSDK_API VtCallInfoMsg : public HALVSDKCBMessage {
 public:
  ~VtCallInfoMsg() override;
  ovk::Json::Value json1;
};

// Code 3029: ring notice.
class HALVSDK_API RingResponseMsg : public HALVSDKCBMessage {
 public:
  ~RingResponseMsg() override;
  int32_t num1 = 0, num2 = 0, num3 = 0;
};

class HALVSDK_API IHALVSDKModule {
 public:
  virtual ~IHALVSDKModule();
  virtual int AddCallback(HALVSDKCallback cb, void* pUser) = 0;
  virtual int RemoveCallback(HALVSDKCallback cb, void* pUser) = 0;
};

// Module 50.
class HALVSDK_API IHALVSDKCallInterface : public IHALVSDKModule {
 public:
  ~IHALVSDKCallInterface() override;
  virtual int StartCall(halvsdk_call_type_e type, const char* szGroupID, HALVSDKDataCallback cb, void* pUser) = 0;
  virtual int StartVtCall(halvsdk_call_type_e type, int* pAudioSessionID, int* pVideoSessionID, const char* szUserID,
                          HALVSDKDataCallback cb, void* pUser) = 0;
  virtual int RejectVtCall(const char* szUserID, int nCallId, int a, int b) = 0;
  virtual int StopCall(const char* szPeerID, int nSessionID) = 0;
  virtual int StopVtCall(const char* szUserID, int nAudioSessionID, int nVideoSessionID, int a, int b) = 0;
  virtual int InviteCall(halvsdk_call_type_e type, const char* s1, const char* s2, const char* s3, int n1, int n2,
                         int n3, int n4, HALVSDKDataCallback cb, void* pUser) = 0;
  virtual int InviteVtCall(InviteVtCallMsg* pMsg) = 0;
  virtual int ByeCall(const char* szPeerID, int nSessionID, unsigned int nTransID) = 0;
  virtual int ByeVtCall(const char* szPeerID, int nAudioSessionID, int nVideoSessionID, unsigned int nTransID) = 0;
  virtual int SendVtCallMsg(ovk::Json::Value value) = 0;
  virtual int ModifyCallStatus(const char* szPeerID, halvsdk_call_status_e status, int nSessionID) = 0;
  virtual int ModifyVtCallStatus(const char* szPeerID, halvsdk_call_status_e status, int nAudioSessionID,
                                 int nVideoSessionID) = 0;
  virtual int CancelVtCall(const char* szUserID, unsigned int a, unsigned int b, int nCallId, int c) = 0;
  // Writes the SDK's audio callback into *ppCallback and fills pParam.
  virtual int QueryAudioCallback(void** ppCallback, tagAudioUserParam* pParam) = 0;
};

// Module 1.
class HALVSDK_API IHALVSDKGeneralInterface : public IHALVSDKModule {
 public:
  ~IHALVSDKGeneralInterface() override;
  virtual int SendJson(ovk::Json::Value* pValue, int nType, void* pReserved) = 0;
};

class HALVSDK_API IHALVSDKEntity {
 public:
  virtual ~IHALVSDKEntity();
  // The module of that number, or null when the SDK lacks it.
  virtual IHALVSDKModule* GetModule(int nModule) = 0;
};

}  // namespace Halv
