#pragma once
// Doorlyn's call records: the invitations handed to listeners and the call session record.
#include <cstdint>
#include <string>

#include "halvix/HALVSDK.h"
#include "ovk/DMessageQueue.h"
#include "ovk/DRefObj.h"

#define TALVANE_API __attribute__((visibility("default")))

// Media data callback of a call; Doorlyn hands it to the SDK and never calls it.
typedef int (*CallDataCallback)(int, int, const char*, int, char*, int, void*);

namespace Talvane {

// Message ids of session records on the call stream's queue.
enum CALL_CMD_TYPE {
  CALL_CMD_AUDIO = 8001,
  CALL_CMD_VTCALL = 8002,
};

// An invitation to an audio call, answered with InviteCall.
class TALVANE_API InviteCallInfo : public ovk::DRefObj {
 public:
  InviteCallInfo(Halv::halvsdk_call_type_e callType, std::string text1, std::string text2, std::string text3,
                 std::string text4, std::string text5, int32_t number1, int32_t number2, int32_t number3,
                 int32_t number4, int32_t number5, int32_t number6, int32_t number7);
  InviteCallInfo(const InviteCallInfo& o);
  InviteCallInfo(InviteCallInfo&& o) noexcept;
  InviteCallInfo& operator=(const InviteCallInfo& o);
  InviteCallInfo& operator=(InviteCallInfo&& o) noexcept;
  ~InviteCallInfo() override;

  Halv::halvsdk_call_type_e m_eCallType;
  std::string m_strText1;  // the caller's group: the session's peer id
  std::string m_strText2;
  std::string m_strText3;
  std::string m_strText4;
  std::string m_strText5;
  int32_t m_nNumber1;
  int32_t m_nNumber2;
  int32_t m_nNumber3;
  int32_t m_nNumber4;
  int32_t m_nNumber5;
  int32_t m_nNumber6;
  int32_t m_nNumber7;

 private:
  template <class O>
  void AssignFields(O&& o);
};

// An invitation to a video talk, answered with InviteVtCall.
class TALVANE_API InviteVtCallInfo : public ovk::DRefObj {
 public:
  InviteVtCallInfo(Halv::halvsdk_call_type_e callType, std::string text1, std::string text2, std::string text3,
                   int32_t number1, int32_t number2, int32_t number3, int32_t number4, int32_t number5,
                   int32_t number6, int32_t number7, int32_t number8, std::string text4, int32_t number9);
  InviteVtCallInfo(const InviteVtCallInfo& o);
  InviteVtCallInfo(InviteVtCallInfo&& o) noexcept;
  InviteVtCallInfo& operator=(const InviteVtCallInfo& o);
  InviteVtCallInfo& operator=(InviteVtCallInfo&& o) noexcept;
  ~InviteVtCallInfo() override;

  Halv::halvsdk_call_type_e m_eCallType;
  std::string m_strText1;  // the calling user: the session's peer id
  std::string m_strText2;
  int32_t m_nNumber1;
  int32_t m_nNumber2;
  int32_t m_nNumber3;
  int32_t m_nNumber4;
  int32_t m_nNumber5;
  int32_t m_nNumber6;
  int32_t m_nNumber7;
  int32_t m_nNumber8;
  std::string m_strText4;
  int32_t m_nNumber9;
  std::string m_strText3;

 private:
  template <class O>
  void AssignFields(O&& o);
};

// One call session; travels once through the call stream's queue under its id (8001 or 8002).
class TALVANE_API CallConnectInfo : public ovk::DMessage {
 public:
  explicit CallConnectInfo(CALL_CMD_TYPE type);
  CallConnectInfo(const CallConnectInfo& o);
  // Copies every field; the message id is fixed at construction.
  CallConnectInfo& operator=(const CallConnectInfo& o);
  ~CallConnectInfo() override;

  int32_t m_nSessionID = 0;
  int32_t m_nAudioSessionID = 0;
  int32_t m_nVideoSessionID = 0;
  long m_lUserValue = -1;
  int64_t m_nCreateTime = 0;
  std::string m_strPeerID;
  uint32_t m_nTransID = 0;
  CallDataCallback m_pDataCallback = nullptr;
  void* m_pCallbackUser = nullptr;
  bool m_bConnected = false;
};

}  // namespace Talvane
