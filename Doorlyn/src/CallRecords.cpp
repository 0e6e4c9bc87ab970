/*
 * Builds, copies and moves the two invitation records and the call session record. The invitation
 * constructors take their strings by value and move them into the fields. Copy and move
 * construction begin with a fresh base object and then use assignment, which passes through
 * AssignFields for invitations. Assignment leaves the base class alone, so reference counts and
 * message ids stay with their own object.
 */
#include "Doorlyn/CallRecords.h"

#include <utility>

namespace Talvane {

InviteCallInfo::InviteCallInfo(Halv::halvsdk_call_type_e callType, std::string text1, std::string text2,
                               std::string text3, std::string text4, std::string text5, int32_t number1,
                               int32_t number2, int32_t number3, int32_t number4, int32_t number5, int32_t number6,
                               int32_t number7)
    : m_eCallType(callType),
      m_strText1(std::move(text1)),
      m_strText2(std::move(text2)),
      m_strText3(std::move(text3)),
      m_strText4(std::move(text4)),
      m_strText5(std::move(text5)),
      m_nNumber1(number1),
      m_nNumber2(number2),
      m_nNumber3(number3),
      m_nNumber4(number4),
      m_nNumber5(number5),
      m_nNumber6(number6),
      m_nNumber7(number7) {}

// A copy is a new object: its reference count starts afresh.
InviteCallInfo::InviteCallInfo(const InviteCallInfo& o) : ovk::DRefObj() { *this = o; }
InviteCallInfo::InviteCallInfo(InviteCallInfo&& o) noexcept : ovk::DRefObj() { *this = std::move(o); }

// Copy and move share one body; F(o) is an rvalue only when o was one.
#define F(field) field = std::forward<O>(o).field

// O is deduced as a const reference for a copy and as the plain class for a move, so F copies the
// strings in one case and moves them in the other. A field added to the class must be added here
// too, or copies and moves would leave it out.
template <class O>
void InviteCallInfo::AssignFields(O&& o) {
  F(m_eCallType);
  F(m_strText1);
  F(m_strText2);
  F(m_strText3);
  F(m_strText4);
  F(m_strText5);
  F(m_nNumber1);
  F(m_nNumber2);
  F(m_nNumber3);
  F(m_nNumber4);
  F(m_nNumber5);
  F(m_nNumber6);
  F(m_nNumber7);
}

InviteCallInfo& InviteCallInfo::operator=(const InviteCallInfo& o) {
  if (this != &o) AssignFields(o);
  return *this;
}

// The self check matters here: moving a string onto itself could lose its text.
InviteCallInfo& InviteCallInfo::operator=(InviteCallInfo&& o) noexcept {
  if (this != &o) AssignFields(std::move(o));
  return *this;
}

InviteCallInfo::~InviteCallInfo() = default;

// Members are initialised in declaration order and the list follows it: text3 arrives as the
// fourth argument but is set last.
InviteVtCallInfo::InviteVtCallInfo(Halv::halvsdk_call_type_e callType, std::string text1, std::string text2,
                                   std::string text3, int32_t number1, int32_t number2, int32_t number3,
                                   int32_t number4, int32_t number5, int32_t number6, int32_t number7,
                                   int32_t number8, std::string text4, int32_t number9)
    : m_eCallType(callType),
      m_strText1(std::move(text1)),
      m_strText2(std::move(text2)),
      m_nNumber1(number1),
      m_nNumber2(number2),
      m_nNumber3(number3),
      m_nNumber4(number4),
      m_nNumber5(number5),
      m_nNumber6(number6),
      m_nNumber7(number7),
      m_nNumber8(number8),
      m_strText4(std::move(text4)),
      m_nNumber9(number9),
      m_strText3(std::move(text3)) {}

InviteVtCallInfo::InviteVtCallInfo(const InviteVtCallInfo& o) : ovk::DRefObj() { *this = o; }
InviteVtCallInfo::InviteVtCallInfo(InviteVtCallInfo&& o) noexcept : ovk::DRefObj() { *this = std::move(o); }

template <class O>
void InviteVtCallInfo::AssignFields(O&& o) {
  F(m_eCallType);
  F(m_strText1);
  F(m_strText2);
  F(m_nNumber1);
  F(m_nNumber2);
  F(m_nNumber3);
  F(m_nNumber4);
  F(m_nNumber5);
  F(m_nNumber6);
  F(m_nNumber7);
  F(m_nNumber8);
  F(m_strText4);
  F(m_nNumber9);
  F(m_strText3);
}

#undef F

InviteVtCallInfo& InviteVtCallInfo::operator=(const InviteVtCallInfo& o) {
  if (this != &o) AssignFields(o);
  return *this;
}

InviteVtCallInfo& InviteVtCallInfo::operator=(InviteVtCallInfo&& o) noexcept {
  if (this != &o) AssignFields(std::move(o));
  return *this;
}

InviteVtCallInfo::~InviteVtCallInfo() = default;

// The type becomes the queue's message id and so picks the handler: 8001 reaches
// OnStoreCallSession, 8002 OnStoreVtCallSession.
CallConnectInfo::CallConnectInfo(CALL_CMD_TYPE type) : ovk::DMessage(type) {}

// The id goes to the base first because assignment can't change it later: a copy of an 8002 record
// is again 8002.
CallConnectInfo::CallConnectInfo(const CallConnectInfo& o) : ovk::DMessage(o.GetId()) { *this = o; }

CallConnectInfo& CallConnectInfo::operator=(const CallConnectInfo& o) {
  if (this == &o) return *this;
  m_nSessionID = o.m_nSessionID;
  m_nAudioSessionID = o.m_nAudioSessionID;
  m_nVideoSessionID = o.m_nVideoSessionID;
  m_lUserValue = o.m_lUserValue;
  m_nCreateTime = o.m_nCreateTime;
  m_strPeerID = o.m_strPeerID;
  m_nTransID = o.m_nTransID;
  m_pDataCallback = o.m_pDataCallback;
  // Just the pointer is copied; both records then refer to the same user data, and neither frees
  // it.
  m_pCallbackUser = o.m_pCallbackUser;
  m_bConnected = o.m_bConnected;
  return *this;
}

CallConnectInfo::~CallConnectInfo() = default;

}  // namespace Talvane
