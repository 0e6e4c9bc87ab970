/*
 * Forwards each call operation to the call stream that the delegate holds, adding no queueing or
 * locking of its own. Constructing a delegate creates the stream, and Init then hands it the SDK
 * entity, so Init has to succeed before calls can be placed. Copies of a delegate hold the same
 * stream, and with it one SDK binding, one set of listeners and one session table. Without a
 * stream, the methods return a fixed fallback instead of forwarding.
 */
#include "Doorlyn/TalvaneDelegate.h"

#include "CallStream.h"
#include "ovk/DPrintLog.h"

// op must be a string literal because it is joined to the prefix at compile time: "Init" gives
// "Talvane::CTalvaneDelegate::Init". At least one argument has to follow it, as the message.
#define TD_LOG(op, ...) \
  ::ovk::DPrintLog::instance()->Log("TalvaneDelegate.cpp", __LINE__, "Talvane::CTalvaneDelegate::" op, "", 4, __VA_ARGS__)

namespace Talvane {

namespace {
// Differs from the stream's own CALL_RESULT codes, such as -107001, so a caller can tell a missing
// stream from a refused call.
const int kNoStream = -1;
}

CTalvaneDelegate::CTalvaneDelegate() {
  TD_LOG("CTalvaneDelegate", "in CTalvaneDelegate::CTalvaneDelegate");
  m_pCallStream = new CCallStream;
}

// Takes over the other delegate's stream and creates none, so a copy of a bound delegate needs no
// Init of its own.
CTalvaneDelegate::CTalvaneDelegate(const CTalvaneDelegate& o) : m_pCallStream(o.m_pCallStream) {}

CTalvaneDelegate& CTalvaneDelegate::operator=(const CTalvaneDelegate& o) {
  // Delegates that already share a stream, self-assignment included, leave the holder untouched.
  if (m_pCallStream.get() != o.m_pCallStream.get()) m_pCallStream = o.m_pCallStream;
  return *this;
}

CTalvaneDelegate::~CTalvaneDelegate() = default;

// Reduces the stream's result to a bool: 0 becomes true, while a code such as -107003 becomes
// false and is not passed on. A null entity is refused before the stream sees it.
bool CTalvaneDelegate::Init(Halv::IHALVSDKEntity* pEntity) {
  TD_LOG("Init", "in CTalvaneDelegate::Init");
  if (!pEntity || !m_pCallStream) return false;
  // The host must learn here when the SDK cannot be bound, not from later refusals.
  return m_pCallStream->Init(pEntity) == 0;
}

// Acts on the shared stream, so detaching through one copy detaches the others too.
int CTalvaneDelegate::DetachComponent() { return m_pCallStream ? m_pCallStream->DetachComponent() : kNoStream; }

int CTalvaneDelegate::AddListen(ICallStreamListener* pListener, long state) {
  return m_pCallStream ? m_pCallStream->AddListen(pListener, state) : kNoStream;
}

int CTalvaneDelegate::DeleteListen(ICallStreamListener* pListener, long state) {
  return m_pCallStream ? m_pCallStream->DeleteListen(pListener, state) : kNoStream;
}

void* CTalvaneDelegate::GetSdkCallAudioCallback() {
  return m_pCallStream ? m_pCallStream->GetSdkCallAudioCallback() : nullptr;
}

Halv::tagAudioUserParam* CTalvaneDelegate::GetSdkCallAudioUser() {
  return m_pCallStream ? m_pCallStream->GetSdkCallAudioUser() : nullptr;
}

int CTalvaneDelegate::StartCall(const char* szGroupID, Halv::halvsdk_call_type_e type, CallDataCallback foo,
                                void* pUser, long userValue) {
  return m_pCallStream ? m_pCallStream->StartCall(szGroupID, type, foo, pUser, userValue) : kNoStream;
}

int CTalvaneDelegate::StopCall(int nSessionID) { return m_pCallStream ? m_pCallStream->StopCall(nSessionID) : kNoStream; }

int CTalvaneDelegate::CeaseCall(int nSessionID) {
  return m_pCallStream ? m_pCallStream->CeaseCall(nSessionID) : kNoStream;
}

int CTalvaneDelegate::DemandCall(int nSessionID) {
  return m_pCallStream ? m_pCallStream->DemandCall(nSessionID) : kNoStream;
}

int CTalvaneDelegate::InviteCall(ovk::DRef<InviteCallInfo> info, CallDataCallback foo, void* pUser, long userValue) {
  return m_pCallStream ? m_pCallStream->InviteCall(info, foo, pUser, userValue) : kNoStream;
}

int CTalvaneDelegate::ByeCall(int nSessionID) { return m_pCallStream ? m_pCallStream->ByeCall(nSessionID) : kNoStream; }

int CTalvaneDelegate::SendVtCallMsg(ovk::Json::Value value) {
  return m_pCallStream ? m_pCallStream->SendVtCallMsg(value) : kNoStream;
}

// Without a stream nVideoSessionID is left unwritten, so check the result before reading it.
int CTalvaneDelegate::StartVtCall(const char* szUserID, int& nVideoSessionID, Halv::halvsdk_call_type_e type,
                                  CallDataCallback foo, void* pUser, long userValue) {
  return m_pCallStream ? m_pCallStream->StartVtCall(szUserID, nVideoSessionID, type, foo, pUser, userValue)
                       : kNoStream;
}

int CTalvaneDelegate::ModifyCallStatus(int nSessionID, Halv::halvsdk_call_status_e status) {
  return m_pCallStream ? m_pCallStream->ModifyCallStatus(nSessionID, status) : kNoStream;
}

int CTalvaneDelegate::StopVtCall(int nAudioSessionID, int nVideoSessionID, int a, int b) {
  return m_pCallStream ? m_pCallStream->StopVtCall(nAudioSessionID, nVideoSessionID, a, b) : kNoStream;
}

int CTalvaneDelegate::ReleaseVtCall(int nAudioSessionID) {
  return m_pCallStream ? m_pCallStream->ReleaseVtCall(nAudioSessionID) : kNoStream;
}

int CTalvaneDelegate::DemandVtCall(int nAudioSessionID, int& nVideoSessionID) {
  return m_pCallStream ? m_pCallStream->DemandVtCall(nAudioSessionID, nVideoSessionID) : kNoStream;
}

int CTalvaneDelegate::InviteVtCall(ovk::DRef<InviteVtCallInfo> info, int& nVideoSessionID, CallDataCallback foo,
                                   void* pUser, long userValue) {
  TD_LOG("InviteVtCall", "in CTalvaneDelegate::InviteVtCall");
  if (!m_pCallStream) return kNoStream;
  // Logged only once the stream is known to exist; the entry line without this one means the call
  // ended with kNoStream.
  TD_LOG("InviteVtCall", "in CTalvaneDelegate::InviteVtCall before m_pCallStream->InviteVtCall");
  return m_pCallStream->InviteVtCall(info, nVideoSessionID, foo, pUser, userValue);
}

int CTalvaneDelegate::ByeVtCall(int nAudioSessionID) {
  return m_pCallStream ? m_pCallStream->ByeVtCall(nAudioSessionID) : kNoStream;
}

int CTalvaneDelegate::ModifyVtCallStatus(int nAudioSessionID, Halv::halvsdk_call_status_e status) {
  return m_pCallStream ? m_pCallStream->ModifyVtCallStatus(nAudioSessionID, status) : kNoStream;
}

int CTalvaneDelegate::RejectVtCall(const char* szUserID, int nCallId, int a, int b) {
  return m_pCallStream ? m_pCallStream->RejectVtCall(szUserID, nCallId, a, b) : kNoStream;
}

// nCallId comes fourth here but second in RejectVtCall, and the integer types convert silently, so
// swapped arguments still compile.
int CTalvaneDelegate::CancelVtCall(const char* szUserID, unsigned int a, unsigned int b, int nCallId, int c) {
  return m_pCallStream ? m_pCallStream->CancelVtCall(szUserID, a, b, nCallId, c) : kNoStream;
}

}  // namespace Talvane
