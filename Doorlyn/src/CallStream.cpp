/*
 * Carries call requests from the host to the SDK and brings the SDK's answers back to the
 * listeners. A request runs on the caller's thread; for a new call it queues a CallConnectInfo,
 * which the worker stores in m_sessions, where later requests and responses find it by session id.
 * HALVSDKCallback copies SDK messages into the same queue, and the worker hands them to the
 * handler of their code, which tells the listeners. Init must succeed before requests can, and
 * DetachComponent undoes it. A handler that needs both table locks takes the session lock before
 * the listener lock.
 */
#include "CallStream.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "CallCallbackInfo.h"
#include "ovk/DPrintLog.h"
#include "ovk/DStr.h"
#include "ovk/DTime.h"

// op must be a string literal, since adjacent literals are joined at compile time: "StartCall"
// gives Talvane::CCallStream::StartCall.
#define CS_FUNC(op) "Talvane::CCallStream::" op
#define CS_LOG(level, op, ...) \
  ::ovk::DPrintLog::instance()->Log(kLogFile, __LINE__, CS_FUNC(op), "", level, __VA_ARGS__)
// Takes the function name as a value, so that shared bodies such as OnSession and HandleResponse
// log under the name of the method that called them.
#define CS_LOG_IN(level, func, ...) ::ovk::DPrintLog::instance()->Log(kLogFile, __LINE__, func, "", level, __VA_ARGS__)

namespace Talvane {
namespace {

const char kLogFile[] = "CallStream.cpp";
const int kTrace = 4;
const int kError = 6;
// The type argument SendCallJson passes to SendJson with its requests.
const int kJsonSendType = 14;

// Group and user identifiers stay out of the log: a length and a short digest still let lines
// of one call be matched up.
std::string MaskId(const char* s) {
  // A null id becomes printable text, because the callers pass the result to a %s.
  if (!s) return "(null)";
  uint32_t h = 2166136261u;
  size_t n = 0;
  // Xor, then multiply, in 32-bit arithmetic that wraps. The cast keeps bytes above 127 from being
  // sign-extended, so the digest doesn't depend on whether char is signed.
  for (; s[n]; ++n) h = (h ^ static_cast<unsigned char>(s[n])) * 16777619u;
  // The longest result fits: with a 20-digit length it is 1 + 20 + 8 + 8 + 1 = 38 characters and
  // the terminator.
  char buf[48];
  snprintf(buf, sizeof buf, "[%zu chars #%08x]", n, h);
  return buf;
}

// Streams bound to the SDK. The SDK's user pointer is taken as a stream only while it is in this
// set; a stream leaves it before it unbinds or dies, under the same lock that a callback holds
// while it queues, so no callback can reach a stream that is going away.
std::mutex& LiveLock() {
  // A local static is built on first use and in a thread-safe way, so the lock is ready however
  // early a stream is created.
  static std::mutex m;
  return m;
}
std::set<const void*>& LiveStreams() {
  static auto* s = new std::set<const void*>;  // outlives every stream, also at exit
  return *s;
}

// The stream whose message this thread is handling right now, or null. OnMessage sets it and
// OnWorkerThread compares it with this.
thread_local const CCallStream* t_dispatching = nullptr;

// JSON reading that never throws on a mistyped member: what does not fit reads as empty or 0.
const ovk::Json::Value& Member(const ovk::Json::Value& v, const char* key) {
  // A lookup is valid in an object alone. Answering with the shared null value lets lookups be
  // chained, as with publishState and progressRate, without a check at each level. The returned
  // reference can point into v, so v must outlive it.
  if (!v.isObject()) return ovk::Json::Value::nullSingleton();
  const ovk::Json::Value* p = v.find(key, key + std::strlen(key));
  return p ? *p : ovk::Json::Value::nullSingleton();
}
// Scalars are turned into text, so 42 reads as "42" and true as "true"; null, arrays and objects
// read as empty.
std::string Text(const ovk::Json::Value& v) {
  if (v.isString() || v.isNumeric() || v.isBool()) return v.asString();
  return std::string();
}
// 7 reads as 7 and true as 1; the string "7" and 3000000000, which is beyond the int range, read
// as 0.
int Int(const ovk::Json::Value& v) { return v.isInt() || v.isBool() ? v.asInt() : 0; }
// Here 3000000000 is kept, while -1 reads as 0.
uint32_t UInt(const ovk::Json::Value& v) { return v.isUInt() || v.isBool() ? v.asUInt() : 0; }

// Null when the queued message is not an SDK callback or its copy is not an M; handlers then
// return without telling anyone. The pointer belongs to the queued message and must not be kept
// after the handler ends.
template <class M>
const M* SdkCopy(ovk::DMessage* m) {
  auto* info = dynamic_cast<CallCallbackInfo*>(m);
  return info ? dynamic_cast<const M*>(info->m_pMsg) : nullptr;
}

// Sets what new records have in common; the caller fills in the ids and the peer, which differ
// between audio and video. The record counts as unconnected until HandleResponse sees a result of
// 0.
void FillNewRecord(CallConnectInfo* rec, CallDataCallback foo, void* pUser, long userValue) {
  rec->m_nCreateTime = ovk::DTime::GetTime();
  rec->m_bConnected = false;
  rec->m_pDataCallback = foo;
  rec->m_pCallbackUser = pUser;
  rec->m_lUserValue = userValue;
}

}  // namespace

// What differs between the requests that share OnSession. entryFmt and exitFmt must each hold
// exactly one %d, for the session id; moduleLine and idLine are printed as plain text. needsJson
// asks for the general module as well, and erases drops the session record after the SDK call.
struct CCallStream::SessionRequest {
  const char* func;
  const char* entryFmt;
  const char* moduleLine;
  const char* idLine;
  const char* exitFmt;
  bool needsJson;
  bool erases;
};

// Binds message ids to the methods that the worker runs. Code 403 has no entry because
// CallCallbackInfo turns it into 3004, and 406 has none because the SDK callback drops it. A new
// message id needs a line here, and a new SDK message class also a case in CopySdkMessage.
CCallStream::CCallStream() : DMessageQueueTpl(1, 1024) {
  RegisterHandler(CALL_CMD_AUDIO, &CCallStream::OnStoreCallSession);
  RegisterHandler(SDK_MSG_START_CALL, &CCallStream::OnStartCallResponse);
  RegisterHandler(SDK_MSG_STOP_CALL, &CCallStream::OnStopCallResponse);
  RegisterHandler(SDK_MSG_INVITE_CALL, &CCallStream::OnInviteCallResponse);
  RegisterHandler(SDK_MSG_JSON_RESPONSE, &CCallStream::OnJsonCallResponse);
  RegisterHandler(SDK_MSG_CALL_INVITE, &CCallStream::OnCallInviteNotify);
  RegisterHandler(SDK_MSG_SCS_NOTICE, &CCallStream::OnScsMessageNotify);
  RegisterHandler(CALL_CMD_VTCALL, &CCallStream::OnStoreVtCallSession);
  RegisterHandler(SDK_MSG_START_VTCALL, &CCallStream::OnStartVtCallResponse);
  RegisterHandler(SDK_MSG_STOP_VTCALL, &CCallStream::OnStopVtCallResponse);
  RegisterHandler(SDK_MSG_INVITE_VTCALL, &CCallStream::OnInviteVtCallResponse);
  RegisterHandler(SDK_MSG_VTCALL_INVITE, &CCallStream::OnCallInviteNotifyVt);
  RegisterHandler(SDK_MSG_RING, &CCallStream::OnRingCallResult);
  RegisterHandler(SDK_MSG_BUSY, &CCallStream::OnBusyCallResult);
  RegisterHandler(SDK_MSG_VTCALL_INFO, &CCallStream::OnVtCallInfo);
  RegisterHandler(SDK_MSG_CANCEL, &CCallStream::OnCancelNotifyVt);
}

// A host that forgets DetachComponent still leaves no callback into freed memory behind.
CCallStream::~CCallStream() {
  // Unbind goes first: after it the worker is stopped and the callbacks are removed, so the audio
  // block can be freed. After an earlier DetachComponent it finds no modules left to unregister
  // from.
  Unbind();
  ovk::DMutexGuard g(&m_audioLock);
  delete m_pAudioUserParam;
  m_pAudioUserParam = nullptr;
}

// True just while this stream is handling a message on the calling thread. Init and
// DetachComponent use it to refuse calls made from a listener, because they stop the very thread
// such a call runs on.
bool CCallStream::OnWorkerThread() const { return t_dispatching == this; }

// Marks the thread around the base class's dispatch, which runs the registered handler and,
// through it, the listeners.
void CCallStream::OnMessage(ovk::DMessage* msg) {
  t_dispatching = this;
  DMessageQueueTpl::OnMessage(msg);
  t_dispatching = nullptr;
}

// Leaves the live set, stops the worker, removes the callbacks and empties the tables.
void CCallStream::Unbind() {
  {
    // Taking the lock waits for a callback that is just queueing a message; later callbacks no
    // longer find the stream in the set and drop theirs.
    std::lock_guard<std::mutex> lock(LiveLock());
    LiveStreams().erase(this);
  }
  // The worker stops before the tables are cleared, or a record still in the queue could be stored
  // into the emptied session table.
  Stop();
  // exchange takes the pointer out in one step: requests that load it from now on get null and
  // fail, and a second Unbind doesn't remove the callback again.
  if (auto* call = m_pHALVSDKCallInterface.exchange(nullptr)) call->RemoveCallback(&CCallStream::HALVSDKCallback, this);
  if (auto* json = m_pHALVSDKGeneralInterface.exchange(nullptr))
    json->RemoveCallback(&CCallStream::HALVSDKCallback, this);
  {
    ovk::DMutexGuard g(&m_sessionLock);
    m_sessions.clear();
  }
  // Listeners go too, so a host that calls Init again after DetachComponent has to add them again.
  // A second Init without a detach keeps both listeners and sessions.
  ovk::DMutexGuard g(&m_listenLock);
  m_listeners.clear();
}

// Finds both SDK modules, restarts the worker, registers the callbacks and publishes the module
// pointers, in that order. Returns 0 on success, CALL_RESULT_NO_MODULE when a module is missing or
// of another class, and CALL_RESULT_FAILED for a null entity or a call from a listener. A failure
// leaves an earlier binding as it was.
int CCallStream::Init(Halv::IHALVSDKEntity* pEntity) {
  CS_LOG(kTrace, "Init", "CCallStream::Init");
  if (OnWorkerThread()) {
    CS_LOG(kError, "Init", "Init failed,reason: called from a listener on the call thread");
    return CALL_RESULT_FAILED;
  }
  if (!pEntity) {
    CS_LOG(kError, "Init", "Init failed,reason: HALVSDKInterface = NULL");
    return CALL_RESULT_FAILED;
  }
  // Both modules are found before anything is bound: a stream is bound whole or not at all.
  auto* call = dynamic_cast<Halv::IHALVSDKCallInterface*>(pEntity->GetModule(Halv::HALVSDK_MODULE_CALL));
  // The cast gives null both for a missing module and for one of another class, so this one check
  // covers the two cases.
  if (!call) {
    CS_LOG(kError, "Init", "Init failed,reason: funcmdl = NULL");
    return CALL_RESULT_NO_MODULE;
  }
  auto* json = dynamic_cast<Halv::IHALVSDKGeneralInterface*>(pEntity->GetModule(Halv::HALVSDK_MODULE_GENERAL));
  if (!json) {
    CS_LOG(kError, "Init", "Init failed,reason: funcmdl = NULL");
    return CALL_RESULT_NO_MODULE;
  }

  // Keeps Init and DetachComponent from running at the same time; both start or stop the worker
  // and change the callbacks.
  ovk::DMutexGuard g(&m_bindLock);
  // Binding again, possibly to another entity: the old modules must not keep our callback.
  if (auto* old = m_pHALVSDKCallInterface.load()) old->RemoveCallback(&CCallStream::HALVSDKCallback, this);
  if (auto* old = m_pHALVSDKGeneralInterface.load()) old->RemoveCallback(&CCallStream::HALVSDKCallback, this);
  if (IsRunning()) Stop();
  // The worker runs and the stream is in the live set before the callbacks are added. The SDK may
  // call back at once, and a message for a stream outside the set would be dropped.
  Start();
  {
    std::lock_guard<std::mutex> lock(LiveLock());
    LiveStreams().insert(this);
  }
  // Clears a registration this stream may already have with the module before adding it, as when
  // Init is called twice with the same entity.
  call->RemoveCallback(&CCallStream::HALVSDKCallback, this);
  call->AddCallback(&CCallStream::HALVSDKCallback, this);
  {
    ovk::DMutexGuard ag(&m_audioLock);
    // The new block is handed over before the old one is deleted, so there is no moment at which
    // the SDK is left with a freed block.
    auto* param = new Halv::tagAudioUserParam{};
    call->QueryAudioCallback(&m_pSdkAudioCallback, param);
    // The SDK now holds the new block; the one of an earlier Init is free to go.
    delete m_pAudioUserParam;
    m_pAudioUserParam = param;
  }
  json->RemoveCallback(&CCallStream::HALVSDKCallback, this);
  json->AddCallback(&CCallStream::HALVSDKCallback, this);
  // Stored last: on a first Init, requests from other threads keep failing until the callbacks
  // that bring their answers are in place.
  m_pHALVSDKCallInterface.store(call);
  m_pHALVSDKGeneralInterface.store(json);
  return 0;
}

// Ends the binding, drops sessions and listeners and frees the audio block; a later Init can bind
// the stream again. Without a binding it still returns 0. It is refused on the call thread, like
// Init.
int CCallStream::DetachComponent() {
  if (OnWorkerThread()) {
    CS_LOG(kError, "DetachComponent", "DetachComponent failed,reason: called from a listener on the call thread");
    return CALL_RESULT_FAILED;
  }
  ovk::DMutexGuard g(&m_bindLock);
  Unbind();
  // The block is freed after Unbind has removed the callbacks. Pointers that GetSdkCallAudioUser
  // gave out earlier are invalid from here on.
  ovk::DMutexGuard ag(&m_audioLock);
  delete m_pAudioUserParam;
  m_pAudioUserParam = nullptr;
  return 0;
}

// Holds the value that QueryAudioCallback wrote during Init. The lock keeps a reader from seeing
// it half way through a new Init.
void* CCallStream::GetSdkCallAudioCallback() {
  ovk::DMutexGuard g(&m_audioLock);
  return m_pSdkAudioCallback;
}

// The stream keeps ownership: another Init, DetachComponent or the destructor frees the block, so
// the host must not delete it or use it past those calls. Null after DetachComponent.
Halv::tagAudioUserParam* CCallStream::GetSdkCallAudioUser() {
  ovk::DMutexGuard g(&m_audioLock);
  return m_pAudioUserParam;
}

// state chooses the events: -1 receives those of all calls and the notices, while another value
// receives just the start, invite and stop answers of calls placed with that userValue.
int CCallStream::AddListen(ICallStreamListener* pListener, long state) {
  CS_LOG(kTrace, "AddListen", "Enter CCallStream AddListen,callbackstate = %ld", state);
  if (!pListener) {
    CS_LOG(kError, "AddListen", "AddListen failed,reason: listener = NULL ");
    return CALL_RESULT_FAILED;
  }
  ovk::DMutexGuard g(&m_listenLock);
  // The listener is the key, so adding one twice fails even with a different state, and the first
  // state stays in force.
  return m_listeners.emplace(pListener, state).second ? 0 : CALL_RESULT_FAILED;
}

// Finds the entry by the listener alone; state is just logged. Fails for a listener that was not
// added.
int CCallStream::DeleteListen(ICallStreamListener* pListener, long state) {
  CS_LOG(kTrace, "DeleteListen", "Enter CCallStream DeleteListen,callbackstate = %ld", state);
  if (!pListener) {
    CS_LOG(kError, "DeleteListen", "DeleteListen failed,reason: listener = NULL ");
    return CALL_RESULT_FAILED;
  }
  // Waits for an event walk in progress: once this returns the host may free the listener.
  ovk::DMutexGuard g(&m_listenLock);
  return m_listeners.erase(pListener) ? 0 : CALL_RESULT_FAILED;
}

// Hands out a counted reference, so the record stays alive for the caller even if the worker
// erases it from the table after the lock is released. Empty when the key is unknown.
ovk::DRef<CallConnectInfo> CCallStream::FindSession(int key) {
  ovk::DMutexGuard g(&m_sessionLock);
  auto it = m_sessions.find(key);
  return it == m_sessions.end() ? ovk::DRef<CallConnectInfo>() : it->second;
}

// Queues a new record for the worker to store; false means the queue refused it. hold keeps a
// reference during the push, so a refused record is released on return and the caller must not
// touch rec afterwards.
bool CCallStream::PushRecord(CallConnectInfo* rec, const char* func) {
  ovk::DRef<CallConnectInfo> hold(rec);
  if (PushMsg(rec)) return true;
  CS_LOG_IN(kError, func, "session record not stored,reason: call queue refused it");
  return false;
}

// ---- new calls ----

int CCallStream::StartCall(const char* szGroupID, Halv::halvsdk_call_type_e type, CallDataCallback foo, void* pUser,
                           long userValue) {
  CS_LOG(kTrace, "StartCall", "Enter StartCall, szGroupID = %s", MaskId(szGroupID).c_str());
  auto* call = m_pHALVSDKCallInterface.load();
  if (!call) {
    CS_LOG(kError, "StartCall", "StartCall failed,reason: m_pHALVSDKCallInterface = NULL");
    return CALL_RESULT_FAILED;
  }
  // A call needs a group and a data callback. The null test has to come before the look at the
  // first character.
  if (!szGroupID || !*szGroupID || !foo) {
    CS_LOG(kError, "StartCall", "StartCall failed,reason: szGroupID = NULL||strlen(szGroupID) = 0||foo = NULL ");
    return CALL_RESULT_FAILED;
  }
  // The result serves two purposes: a value of 0 or more is the session id, a negative one the
  // SDK's error, and both go back to the host unchanged.
  const int r = call->StartCall(type, szGroupID, foo, pUser);
  if (r >= 0) {
    // The record goes through the queue rather than straight into m_sessions. Requests such as
    // StopCall find the session once the worker has stored it.
    auto* rec = new CallConnectInfo(CALL_CMD_AUDIO);
    rec->m_nSessionID = r;
    rec->m_strPeerID = szGroupID;
    FillNewRecord(rec, foo, pUser, userValue);
    PushRecord(rec, CS_FUNC("StartCall"));
  }
  CS_LOG(kTrace, "StartCall", "Leave StartCall,return : sessionid = %d ", r);
  return r;
}

// Starts a video talk, which has two session ids. Returns the audio id, the key for later
// requests, or a negative result; the video id goes out through nVideoSessionID.
int CCallStream::StartVtCall(const char* szUserID, int& nVideoSessionID, Halv::halvsdk_call_type_e type,
                             CallDataCallback foo, void* pUser, long userValue) {
  CS_LOG(kTrace, "StartVtCall", "Enter StartVtCall, szUserID = %s", MaskId(szUserID).c_str());
  auto* call = m_pHALVSDKCallInterface.load();
  if (!call) {
    CS_LOG(kError, "StartVtCall", "StartVtCall failed,reason: m_pHALVSDKCallInterface = NULL");
    return CALL_RESULT_FAILED;
  }
  if (!szUserID || !*szUserID || !foo) {
    CS_LOG(kError, "StartVtCall", "StartVtCall failed,reason: szUserId = NULL||strlen(szUserId) = 0||foo = NULL ");
    return CALL_RESULT_FAILED;
  }
  // Zeroed first, so an id the SDK doesn't write is 0 and not garbage, also in the copy to
  // nVideoSessionID just before the result is checked.
  int audio = 0, video = 0;
  const int r = call->StartVtCall(type, &audio, &video, szUserID, foo, pUser);
  nVideoSessionID = video;
  if (r < 0) {
    CS_LOG(kTrace, "StartVtCall", "Leave StartVtCall,return :failed nRes = %d ", r);
    return r;
  }
  // A record is made when both ids are usable: audio 12 and video 34 are stored under key 12. With
  // audio 12 and video 0 no record is queued, though 12 is still returned.
  if (audio != 0 && video > 0) {
    auto* rec = new CallConnectInfo(CALL_CMD_VTCALL);
    rec->m_nAudioSessionID = audio;
    rec->m_nVideoSessionID = video;
    rec->m_strPeerID = szUserID;
    FillNewRecord(rec, foo, pUser, userValue);
    PushRecord(rec, CS_FUNC("StartVtCall"));
  }
  CS_LOG(kTrace, "StartVtCall", "Leave StartVtCall,return : audioSessionid = %d videoSessionid = %d ", audio, video);
  return audio;
}

// Answers an audio invitation that the host got from notifyCallInvite. Returns the new session id,
// or a negative result if unbound, without an invitation or refused by the SDK.
int CCallStream::InviteCall(ovk::DRef<InviteCallInfo> info, CallDataCallback foo, void* pUser, long userValue) {
  auto* call = m_pHALVSDKCallInterface.load();
  if (!call) {
    CS_LOG(kError, "InviteCall", "StartCall failed,reason: m_pHALVSDKCallInterface = NULL");
    return CALL_RESULT_FAILED;
  }
  if (!info) {
    CS_LOG(kError, "InviteCall", "InviteCall failed,reason: invitation = NULL");
    return CALL_RESULT_FAILED;
  }
  // The order is the SDK's, not the record's. Together with OnCallInviteNotify it returns the
  // values that came in: the notice's str4, str5 and str1 travel as texts 4, 5 and 3, and its num4
  // as number 1. Change one mapping and the other must follow.
  const int r = call->InviteCall(info->m_eCallType, info->m_strText4.c_str(), info->m_strText5.c_str(),
                                 info->m_strText3.c_str(), info->m_nNumber1, info->m_nNumber5, info->m_nNumber6,
                                 info->m_nNumber7, foo, pUser);
  if (r >= 0) {
    auto* rec = new CallConnectInfo(CALL_CMD_AUDIO);
    rec->m_nSessionID = r;
    // Text 1 is the group the invitation came from. ByeCall, StopCall and the Scs.NotifyBye match
    // use it as the session's peer.
    rec->m_strPeerID = info->m_strText1;
    FillNewRecord(rec, foo, pUser, userValue);
    PushRecord(rec, CS_FUNC("InviteCall"));
  }
  CS_LOG(kTrace, "InviteCall", "Leave StartCall,return : sessionid = %d ", r);
  return r;
}

// Answers a video invitation. The SDK takes one request object and writes the two session ids into
// it, so its return value tells success or failure and not the session.
int CCallStream::InviteVtCall(ovk::DRef<InviteVtCallInfo> info, int& nVideoSessionID, CallDataCallback foo,
                              void* pUser, long userValue) {
  auto* call = m_pHALVSDKCallInterface.load();
  if (!call) {
    CS_LOG(kError, "InviteVtCall", "InviteVtCall failed,reason: m_pHALVSDKCallInterface = NULL");
    return CALL_RESULT_FAILED;
  }
  if (!info) {
    CS_LOG(kError, "InviteVtCall", "InviteVtCall failed,reason: invitation = NULL");
    return CALL_RESULT_FAILED;
  }
  Halv::InviteVtCallMsg req;
  req.callType = info->m_eCallType;
  // chars1 is a fixed array, so the copy is bounded by its size; a longer user id would be cut
  // short there, while the session record below keeps the full text.
  ovk::DStr::StrCpy(req.chars1, info->m_strText1.c_str(), sizeof req.chars1);
  req.str1 = info->m_strText2;
  req.num1 = info->m_nNumber1;
  req.num2 = info->m_nNumber2;
  // The numbers cross over from here on. The notice's num1 became number 3 in OnCallInviteNotifyVt
  // and goes back as num6; its num6 became number 6 and goes back as num3. Read both mappings
  // together before changing one.
  req.num6 = info->m_nNumber3;
  req.num7 = info->m_nNumber4;
  req.num8 = info->m_nNumber5;
  req.num3 = info->m_nNumber6;
  req.num4 = info->m_nNumber7;
  req.num5 = info->m_nNumber8;
  req.dataCallback = foo;
  req.dataUser = pUser;
  const int r = call->InviteVtCall(&req);
  if (r < 0) {
    // A refusal is a failure for the host, not session 0.
    CS_LOG(kError, "InviteVtCall", "InviteVtCall failed,reason: SDK result = %d", r);
    return r;
  }
  // The ids are read after the call has succeeded; on a refusal nVideoSessionID keeps the caller's
  // value.
  nVideoSessionID = req.videoSessionId;
  const int s = req.audioSessionId;
  auto* rec = new CallConnectInfo(CALL_CMD_VTCALL);
  // Both id fields get the audio id: m_nAudioSessionID is the table key, and m_nSessionID is what
  // the uTxCeased and uTxDemand notifications report.
  rec->m_nSessionID = s;
  rec->m_nAudioSessionID = s;
  rec->m_nVideoSessionID = req.videoSessionId;
  rec->m_strPeerID = info->m_strText1;
  FillNewRecord(rec, foo, pUser, userValue);
  PushRecord(rec, CS_FUNC("InviteVtCall"));
  CS_LOG(kTrace, "InviteVtCall", "Leave InviteVtCall,return : sessionid = %d ", s);
  return s;
}

// ---- session requests ----

template <class Act>
int CCallStream::OnSession(const SessionRequest& q, int nSessionID, Act act) {
  // Shared course of the requests on an existing session: check the modules and the id, find the
  // record, let act call the SDK, then turn the result into the host's. Success gives the session
  // id whatever non-negative value the SDK returned: session 7 with result 0 returns 7, with
  // result -3 it returns -3. An unknown session gives CALL_RESULT_FAILED.
  CS_LOG_IN(kTrace, q.func, q.entryFmt, nSessionID);
  auto* call = m_pHALVSDKCallInterface.load();
  if (!call) {
    CS_LOG_IN(kError, q.func, "%s", q.moduleLine);
    return CALL_RESULT_FAILED;
  }
  if (nSessionID < 0) {
    CS_LOG_IN(kError, q.func, "%s", q.idLine);
    return CALL_RESULT_FAILED;
  }
  // Checked ahead of the lookup so that a missing module gets its own log line. SendCallJson tests
  // again, because a detach can clear the pointer in between.
  if (q.needsJson && !m_pHALVSDKGeneralInterface.load()) {
    CS_LOG_IN(kError, q.func, "request failed,reason: general JSON module = NULL");
    return CALL_RESULT_FAILED;
  }
  // Held across the SDK call, so the record can't change or leave the table during act. The SDK
  // callback doesn't take this lock, so messages can still be queued meanwhile.
  ovk::DMutexGuard g(&m_sessionLock);
  auto it = m_sessions.find(nSessionID);
  if (it == m_sessions.end()) return CALL_RESULT_FAILED;
  ovk::DRef<CallConnectInfo> rec = it->second;
  const int r = act(*call, *rec);
  // Happens whatever the SDK answered: after a failed stop the session is gone as well, and a
  // second stop of the same id returns CALL_RESULT_FAILED.
  if (q.erases) m_sessions.erase(nSessionID);
  CS_LOG_IN(kTrace, q.func, q.exitFmt, nSessionID);
  if (r < 0) {
    CS_LOG_IN(kError, q.func, "request failed,reason: SDK result = %d", r);
    return r;
  }
  return nSessionID;
}

// Wraps params in an object with method and params members and sends it through the general
// module. The answer arrives as code 3, where OnJsonCallResponse compares the method name with the
// same strings, so the two must match.
int CCallStream::SendCallJson(const char* method, const ovk::Json::Value& params) {
  auto* json = m_pHALVSDKGeneralInterface.load();
  if (!json) return CALL_RESULT_FAILED;
  ovk::Json::Value msg(ovk::Json::objectValue);
  msg["method"] = method;
  msg["params"] = params;
  return json->SendJson(&msg, kJsonSendType, nullptr);
}

// The one request through OnSession that erases the record. The peer id comes from the record, so
// the host needs just the session id.
int CCallStream::StopCall(int nSessionID) {
  static const SessionRequest q{CS_FUNC("StopCall"), "Enter StopCall, nSessionID = %d",
                                "StopCall failed,reason: m_pHALVSDKCallInterface = NULL",
                                "StopCall failed,reason: szGroupID = NULL||strlen(szGroupID) = 0||foo = NULL ",
                                "Leave StopCall,return : sessionid = %d ", false, true};
  return OnSession(q, nSessionID, [&](Halv::IHALVSDKCallInterface& call, CallConnectInfo& rec) {
    return call.StopCall(rec.m_strPeerID.c_str(), nSessionID);
  });
}

// Sent as JSON, since it goes through the general module and not the call module. The answer
// reaches the host as notifyUTxCeased, and the session stays in the table.
int CCallStream::CeaseCall(int nSessionID) {
  static const SessionRequest q{CS_FUNC("CeaseCall"), "Enter CeaseCall, nSessionID = %d",
                                "CeaseCall failed,reason: m_pHALVSDKCallInterface = NULL",
                                "CeaseCall failed,reason: nSessionID<0", "Leave StopCall,return : sessionid = %d ",
                                true, false};
  return OnSession(q, nSessionID, [&](Halv::IHALVSDKCallInterface&, CallConnectInfo& rec) {
    ovk::Json::Value params;
    params["CalledUserID"] = rec.m_strPeerID;
    params["SessionID"] = nSessionID;
    return SendCallJson("CallManager.uTxCeased", params);
  });
}

// The video form of CeaseCall: same method name, but two session ids. Member names in JSON are
// case-sensitive, and DemandVtCall spells its ids audioSessionID and videoSessionID, so the two
// can't share one parameter builder.
int CCallStream::ReleaseVtCall(int nAudioSessionID) {
  static const SessionRequest q{CS_FUNC("ReleaseVtCall"), "Enter CeaseVtCall, nSessionID = %d",
                                "CeaseVtCall failed,reason: m_pHALVSDKCallInterface = NULL",
                                "CeaseVtCall failed,reason: nSessionID<0", "Leave StopVtCall,return : sessionid = %d ",
                                true, false};
  return OnSession(q, nAudioSessionID, [&](Halv::IHALVSDKCallInterface&, CallConnectInfo& rec) {
    ovk::Json::Value params;
    params["CalledUserID"] = rec.m_strPeerID;
    params["audioSessionId"] = nAudioSessionID;
    params["videoSessionId"] = rec.m_nVideoSessionID;
    return SendCallJson("CallManager.uTxCeased", params);
  });
}

// The counterpart of CeaseCall with the same parameters; its answer arrives as notifyUTxDemand.
int CCallStream::DemandCall(int nSessionID) {
  static const SessionRequest q{CS_FUNC("DemandCall"), "Enter DemandCall, nSessionID = %d",
                                "DemandCall failed,reason: m_pHALVSDKCallInterface = NULL",
                                "DemandCall failed,nSessionID < 0", "Leave StopCall,return : sessionid = %d ", true,
                                false};
  return OnSession(q, nSessionID, [&](Halv::IHALVSDKCallInterface&, CallConnectInfo& rec) {
    ovk::Json::Value params;
    params["CalledUserID"] = rec.m_strPeerID;
    params["SessionID"] = nSessionID;
    return SendCallJson("CallManager.uTxDemand", params);
  });
}

// The host passes the audio id alone and gets the video id from the record.
int CCallStream::DemandVtCall(int nAudioSessionID, int& nVideoSessionID) {
  static const SessionRequest q{CS_FUNC("DemandVtCall"), "Enter DemandVtCall, SessionID = %d",
                                "DemandVtCall failed,reason: m_pHALVSDKCallInterface = NULL",
                                "DemandVtCall failed,nSessionID < 0", "Leave StopCall,return : sessionid = %d ", true,
                                false};
  return OnSession(q, nAudioSessionID, [&](Halv::IHALVSDKCallInterface&, CallConnectInfo& rec) {
    // Set before the request is sent, so the host has the id even when sending fails. For an
    // unknown session act doesn't run and the argument keeps its value.
    nVideoSessionID = rec.m_nVideoSessionID;
    ovk::Json::Value params;
    params["CalledUserID"] = rec.m_strPeerID;
    params["audioSessionID"] = nAudioSessionID;
    params["videoSessionID"] = rec.m_nVideoSessionID;
    return SendCallJson("CallManager.uTxDemand", params);
  });
}

// Passes on the trans id that OnScsMessageNotify stored from the group's last Scs.NotifyBye, or 0
// if none has come. The record is kept; StopCall or a stop message removes it.
int CCallStream::ByeCall(int nSessionID) {
  static const SessionRequest q{CS_FUNC("ByeCall"), "Enter ByeCall, nSessionID = %d",
                                "ByeCall failed,reason: m_pHALVSDKCallInterface = NULL", "ByeCall failed,nSessionID < 0",
                                "Leave ByeCall,return : sessionid = %d ", false, false};
  return OnSession(q, nSessionID, [&](Halv::IHALVSDKCallInterface& call, CallConnectInfo& rec) {
    return call.ByeCall(rec.m_strPeerID.c_str(), nSessionID, rec.m_nTransID);
  });
}

// As ByeCall, with the video id added from the record.
int CCallStream::ByeVtCall(int nAudioSessionID) {
  static const SessionRequest q{CS_FUNC("ByeVtCall"), "Enter ByeVtCall, nSessionID = %d",
                                "ByeVtCall failed,reason: m_pHALVSDKCallInterface = NULL",
                                "ByeVtCall failed,nSessionID < 0", "Leave ByeVtCall,return : sessionid = %d ", false,
                                false};
  return OnSession(q, nAudioSessionID, [&](Halv::IHALVSDKCallInterface& call, CallConnectInfo& rec) {
    return call.ByeVtCall(rec.m_strPeerID.c_str(), nAudioSessionID, rec.m_nVideoSessionID, rec.m_nTransID);
  });
}

// status is handed to the SDK unchanged. The local record is not touched; in particular
// m_bConnected doesn't follow it.
int CCallStream::ModifyCallStatus(int nSessionID, Halv::halvsdk_call_status_e status) {
  static const SessionRequest q{CS_FUNC("ModifyCallStatus"), "Enter ModifyCallStatus, nSessionID = %d",
                                "ModifyCallStatus failed,reason: m_pHALVSDKCallInterface = NULL",
                                "ModifyCallStatus failed,nSessionID < 0", "Leave StopCall,return : sessionid = %d ",
                                false, false};
  return OnSession(q, nSessionID, [&](Halv::IHALVSDKCallInterface& call, CallConnectInfo& rec) {
    return call.ModifyCallStatus(rec.m_strPeerID.c_str(), status, nSessionID);
  });
}

// The audio id finds the record, which supplies the video id that the SDK also wants.
int CCallStream::ModifyVtCallStatus(int nAudioSessionID, Halv::halvsdk_call_status_e status) {
  static const SessionRequest q{CS_FUNC("ModifyVtCallStatus"), "Enter ModifyVtCallStatus, nSessionID = %d",
                                "ModifyVtCallStatus failed,reason: m_pHALVSDKCallInterface = NULL",
                                "ModifyVtCallStatus failed,nSessionID < 0",
                                "Leave ModifyVtCallStatus,return : sessionid = %d ", false, false};
  return OnSession(q, nAudioSessionID, [&](Halv::IHALVSDKCallInterface& call, CallConnectInfo& rec) {
    return call.ModifyVtCallStatus(rec.m_strPeerID.c_str(), status, nAudioSessionID, rec.m_nVideoSessionID);
  });
}

// Stands apart from OnSession because it takes both ids from the host and has a case for a talk
// without ids. Returns the audio id, or a negative result.
int CCallStream::StopVtCall(int nAudioSessionID, int nVideoSessionID, int a, int b) {
  CS_LOG(kTrace, "StopVtCall", "Enter StopVtCall, audioSessionID = %d videoSessionId = %d ", nAudioSessionID,
         nVideoSessionID);
  auto* call = m_pHALVSDKCallInterface.load();
  if (!call) {
    CS_LOG(kError, "StopVtCall", "StopVtCall failed,reason: m_pHALVSDKCallInterface = NULL");
    return CALL_RESULT_FAILED;
  }
  if (nAudioSessionID < 0 || nVideoSessionID < 0) {
    CS_LOG(kError, "StopVtCall", "StopVtCall failed,reason: szUserId = NULL||strlen(szUserId) = 0||foo = NULL ");
    return CALL_RESULT_FAILED;
  }
  // Two zeros stand for a talk that got no session, so there is no peer to name. This is the one
  // path on which a and b reach the SDK; the stop of a recorded session passes 0 for both.
  if (nAudioSessionID == 0 && nVideoSessionID == 0) {
    call->StopVtCall("invalid user", 0, 0, a, b);
    CS_LOG(kTrace, "StopVtCall", "StopVtCall: call is unconnected!");
  }
  ovk::DMutexGuard g(&m_sessionLock);
  auto it = m_sessions.find(nAudioSessionID);
  if (it == m_sessions.end()) return CALL_RESULT_FAILED;
  ovk::DRef<CallConnectInfo> rec = it->second;
  const int r = call->StopVtCall(rec->m_strPeerID.c_str(), nAudioSessionID, nVideoSessionID, 0, 0);
  // Erased whatever the result, as in StopCall. The iterator is still valid because the session
  // lock was held since the lookup.
  m_sessions.erase(it);
  CS_LOG(kTrace, "StopVtCall", "Leave StopVtCall,return : audioSessionId[%d] videoSessionId[%d]", nAudioSessionID,
         nVideoSessionID);
  if (r < 0) {
    CS_LOG(kError, "StopVtCall", "StopVtCall failed,reason: SDK result = %d", r);
    return r;
  }
  return nAudioSessionID;
}

// ---- pass-through requests ----

int CCallStream::SendVtCallMsg(ovk::Json::Value value) {
  CS_LOG(kTrace, "SendVtCallMsg", "Enter SendVtCallInfo");
  auto* call = m_pHALVSDKCallInterface.load();
  if (!call) {
    CS_LOG(kError, "SendVtCallMsg", "StartVtCall failed,reason: m_pHALVSDKCallInterface = NULL");
    return CALL_RESULT_FAILED;
  }
  // Just a JSON null is refused; an empty object still goes to the SDK.
  if (value.isNull()) {
    CS_LOG(kError, "SendVtCallMsg",
           "SendVtCallInfo failed,reason: szUserId = NULL||strlen(szUserId) = 0||foo = NULL ");
    return CALL_RESULT_FAILED;
  }
  const int r = call->SendVtCallMsg(value);
  CS_LOG(kTrace, "SendVtCallMsg", "Leave SendVtCallInfo!");
  if (r < 0) {
    CS_LOG(kError, "SendVtCallMsg", "SendVtCallInfo failed,reason: SDK result = %d", r);
    return r;
  }
  // A positive SDK result is reported as 0 too, so the host has to tell apart just 0 and negative
  // values.
  return 0;
}

// Works without a session record: a rejected invitation never got one, so the host supplies the
// user and the call id. The SDK's result is returned unchanged.
int CCallStream::RejectVtCall(const char* szUserID, int nCallId, int a, int b) {
  CS_LOG(kTrace, "RejectVtCall", "Enter RejectVtCall, nCallId = %d", nCallId);
  auto* call = m_pHALVSDKCallInterface.load();
  if (!call) return CALL_RESULT_FAILED;
  if (nCallId < 0) {
    CS_LOG(kError, "RejectVtCall", "RejectVtCall failed,nCallId < 0");
    return CALL_RESULT_FAILED;
  }
  return call->RejectVtCall(szUserID, nCallId, a, b);
}

// Like RejectVtCall it goes by call id and leaves the session table alone; a record stored for the
// talk stays until a stop or a failed response removes it.
int CCallStream::CancelVtCall(const char* szUserID, unsigned int a, unsigned int b, int nCallId, int c) {
  CS_LOG(kTrace, "CancelVtCall", "Enter cancelVtCall, nCallId = %d", nCallId);
  auto* call = m_pHALVSDKCallInterface.load();
  if (!call) return CALL_RESULT_FAILED;
  if (nCallId < 0) {
    CS_LOG(kError, "CancelVtCall", "cancelVtCall failed,nCallId < 0");
    return CALL_RESULT_FAILED;
  }
  return call->CancelVtCall(szUserID, a, b, nCallId, c);
}

// ---- SDK callback (SDK threads) ----

int CCallStream::HALVSDKCallback(int nArg, Halv::HALVSDKCBMessage* pMsg, void* pUser) {
  // Runs on the SDK's threads, so it does nothing but check, copy and queue; the listeners are
  // called later by the worker. It returns 0 on all paths, also for dropped messages.
  if (!pMsg) {
    CS_LOG(kError, "HALVSDKCallback", "HALVSDKCallback failed,reason: cbMsg = NULL");
    return 0;
  }
  const int code = pMsg->m_cmd;
  if (code == SDK_MSG_IGNORED) return 0;
  if (code == CALL_CMD_AUDIO || code == CALL_CMD_VTCALL) {
    // Those ids belong to session records; an SDK message must not pose as one.
    CS_LOG(kError, "HALVSDKCallback", "HALVSDKCallback failed,reason: reserved code %d", code);
    return 0;
  }
  // Copied at once, because the worker reads the message after this callback has returned to the
  // SDK. Building the copy ahead of the lock keeps the locked part short.
  ovk::DRef<CallCallbackInfo> info(new CallCallbackInfo(code, pMsg));
  info->m_nArg = nArg;
  info->m_pUser = pUser;
  // Not null here: CopySdkMessage gives null just for a null message and for code 406, and both
  // have returned above. The copy's code is logged, so a 403 shows as 3004.
  const Halv::HALVSDKCBMessage* copy = info->m_pMsg;
  CS_LOG(kTrace, "HALVSDKCallback", "Enter HALVSDKCallback,cbMsg->m_cmd =%d,m_retVal = %d,m_sequence = %d",
         copy->m_cmd, copy->m_retVal, copy->m_sequence);
  if (!pUser) return 0;
  // Held through PushMsg, so Unbind can't get past its first step while a message is being queued
  // to this stream.
  std::lock_guard<std::mutex> lock(LiveLock());
  if (LiveStreams().count(pUser) == 0) {
    CS_LOG(kTrace, "HALVSDKCallback", "HALVSDKCallback: message %d for an unbound stream dropped", code);
    return 0;
  }
  // The cast is valid because the set holds nothing but streams that put themselves in. The queue
  // needs its own reference, since info lets go of its one on return.
  static_cast<CCallStream*>(pUser)->PushMsg(info.get());
  return 0;
}

// ---- worker ----

template <class F>
void CCallStream::ForEachListener(bool catchAllOnly, long userValue, F f) {
  // The caller must hold m_listenLock. With listeners registered as -1, 5 and 9 and a userValue of
  // 5, the first two are called; with catchAllOnly just the first is.
  auto it = m_listeners.begin();
  while (it != m_listeners.end()) {
    ICallStreamListener* l = it->first;
    const long state = it->second;
    if (state == -1 || (!catchAllOnly && state == userValue)) f(l, state);
    // Goes on by key and not by advancing the iterator: f runs host code, and if that removes the
    // listener just called, its iterator would no longer be valid.
    it = m_listeners.upper_bound(l);
  }
}

// Stores an audio session under its own id. The table takes a reference, so the record outlives
// its trip through the queue; an older record with the same id is replaced.
void CCallStream::OnStoreCallSession(ovk::DMessage* m) {
  auto* rec = dynamic_cast<CallConnectInfo*>(m);
  if (!rec) return;
  ovk::DMutexGuard g(&m_sessionLock);
  m_sessions[rec->m_nSessionID] = rec;
}

// Keyed by the audio id because StartVtCall leaves m_nSessionID at 0, and the video requests look
// sessions up by audio id. Audio and video sessions share one table.
void CCallStream::OnStoreVtCallSession(ovk::DMessage* m) {
  auto* rec = dynamic_cast<CallConnectInfo*>(m);
  if (!rec) return;
  ovk::DMutexGuard g(&m_sessionLock);
  m_sessions[rec->m_nAudioSessionID] = rec;
}

template <class M, class Notify>
void CCallStream::HandleResponse(ovk::DMessage* m, const char* func, const char* entryFmt, Notify notify) {
  // Shared course of the four start and invite answers; M is the message class that notify reads.
  // A message of another class is ignored.
  const M* msg = SdkCopy<M>(m);
  if (!msg) return;
  CS_LOG_IN(kTrace, func, entryFmt, msg->m_retVal, msg->m_cmd, msg->m_sequence);
  ovk::DMutexGuard sg(&m_sessionLock);
  // The sequence number of an answer is the session's key: sequence 12 belongs to the record
  // stored under 12. An answer without a record tells nobody.
  auto it = m_sessions.find(msg->m_sequence);
  if (it == m_sessions.end()) return;
  // Keeps the record alive for the notifications below, since a failed call is erased from the
  // table before the listeners hear of it.
  ovk::DRef<CallConnectInfo> rec = it->second;
  if (msg->m_retVal != 0)
    m_sessions.erase(it);
  else
    rec->m_bConnected = true;
  // The session lock is still held, so host threads with a request on a session wait until the
  // listeners have returned.
  ovk::DMutexGuard lg(&m_listenLock);
  ForEachListener(false, rec->m_lUserValue, [&](ICallStreamListener* l, long) { notify(l, *rec, *msg); });
}

// A result of 0 means the call is up; another value reaches the host after the session was
// dropped, so the id it gets can't be used for further requests.
void CCallStream::OnStartCallResponse(ovk::DMessage* m) {
  HandleResponse<Halv::StartCallMsg>(
      m, CS_FUNC("OnStartCallResponse"), "Enter OnStartCallResult,m_retVal =%d,m_cmd = %d,sessionId = %d",
      [](ICallStreamListener* l, const CallConnectInfo& rec, const Halv::StartCallMsg& msg) {
        l->notifyStartCall(msg.m_retVal, rec.m_strPeerID.c_str(), rec.m_nSessionID, msg.num2, msg.num3, msg.num4,
                           rec.m_lUserValue);
      });
}

// Answer to InviteCall. Session id, peer and user value come from the record; the message supplies
// the result alone.
void CCallStream::OnInviteCallResponse(ovk::DMessage* m) {
  HandleResponse<Halv::InviteCallMsg>(
      m, CS_FUNC("OnInviteCallResponse"), "Enter OnInviteCallResponse,m_retVal =%d,m_cmd = %d,sessionId = %d",
      [](ICallStreamListener* l, const CallConnectInfo& rec, const Halv::InviteCallMsg& msg) {
        l->notifyInviteCall(msg.m_retVal, rec.m_strPeerID.c_str(), rec.m_nSessionID, rec.m_lUserValue);
      });
}

// Both session ids come from the record that StartVtCall made, the three extra numbers from the
// message.
void CCallStream::OnStartVtCallResponse(ovk::DMessage* m) {
  HandleResponse<Halv::StartVtCallMsg>(
      m, CS_FUNC("OnStartVtCallResponse"), "Enter OnStartVtCallResult,m_retVal =%d,m_cmd = %d,sessionId = %d",
      [](ICallStreamListener* l, const CallConnectInfo& rec, const Halv::StartVtCallMsg& msg) {
        l->notifyStartVtCall(msg.m_retVal, rec.m_strPeerID.c_str(), rec.m_nAudioSessionID, rec.m_nVideoSessionID,
                             msg.num3, msg.num4, msg.num5, rec.m_lUserValue);
      });
}

// Answer to InviteVtCall. CopySdkMessage blanks the request's own fields in this message, so read
// nothing but the result and the ids from it.
void CCallStream::OnInviteVtCallResponse(ovk::DMessage* m) {
  HandleResponse<Halv::InviteVtCallMsg>(
      m, CS_FUNC("OnInviteVtCallResponse"), "Enter OnInviteVtCallResponse,m_retVal =%d,m_cmd = %d,sessionId = %d",
      [](ICallStreamListener* l, const CallConnectInfo& rec, const Halv::InviteVtCallMsg& msg) {
        l->notifyInviteVtCall(msg.m_retVal, rec.m_strPeerID.c_str(), rec.m_nAudioSessionID, rec.m_nVideoSessionID,
                              rec.m_lUserValue);
      });
}

template <class Notify>
void CCallStream::HandleStop(ovk::DMessage* m, const char* func, const char* entryFmt, bool video, Notify notify) {
  // Asks for the base class, which fits the message class of either stop code; just the result,
  // code and sequence are needed.
  const Halv::HALVSDKCBMessage* msg = SdkCopy<Halv::HALVSDKCBMessage>(m);
  if (!msg) return;
  CS_LOG_IN(kTrace, func, entryFmt, msg->m_retVal, msg->m_cmd);
  ovk::DRef<CallConnectInfo> rec;
  {
    // Locked for the lookup and removal alone: unlike HandleResponse, the listeners are called
    // after the session lock is released, and rec keeps the record alive for them.
    ovk::DMutexGuard sg(&m_sessionLock);
    auto it = m_sessions.find(msg->m_sequence);
    if (it == m_sessions.end()) return;
    rec = it->second;
    m_sessions.erase(it);
  }
  // A video stop that hits an audio record ends here, because such a record has video id 0. The
  // record has been removed by then, and nobody is notified.
  if (video && !(rec->m_nAudioSessionID >= 0 && rec->m_nVideoSessionID > 0)) return;
  ovk::DMutexGuard lg(&m_listenLock);
  // The listener's own state is passed on, not the call's user value. The two differ for a
  // listener registered with -1.
  ForEachListener(false, rec->m_lUserValue,
                  [&](ICallStreamListener* l, long state) { notify(l, msg->m_retVal, rec->m_strPeerID.c_str(), state); });
}

// Also serves the 403 message, which arrives here as 3004. A call that StopCall already took out
// of the table isn't reported again.
void CCallStream::OnStopCallResponse(ovk::DMessage* m) {
  HandleStop(m, CS_FUNC("OnStopCallResponse"), "Enter OnStopTalkResult,m_retVal =%d,m_cmd = %d", false,
             [](ICallStreamListener* l, int ret, const char* peer, long state) { l->notifyStopCall(ret, peer, state); });
}

void CCallStream::OnStopVtCallResponse(ovk::DMessage* m) {
  HandleStop(m, CS_FUNC("OnStopVtCallResponse"), "Enter OnStopVtCallResponse,m_retVal =%d,m_cmd = %d", true,
             [](ICallStreamListener* l, int ret, const char* peer, long state) {
               l->notifyStopVtCall(ret, peer, state);
             });
}

// Answers to the JSON requests of SendCallJson, which share one code; the method name tells them
// apart. The session must still be in the table, and the result doesn't change the record, whether
// it is 0 or an error.
void CCallStream::OnJsonCallResponse(ovk::DMessage* m) {
  const auto* msg = SdkCopy<Halv::GeneralJsonTransportMsg>(m);
  if (!msg) return;
  CS_LOG(kTrace, "OnJsonCallResponse", "Enter OnJsonCallResponse,m_retVal =%d,m_cmd = %d,sessionId = %d",
         msg->m_retVal, msg->m_cmd, msg->m_sequence);
  ovk::DMutexGuard sg(&m_sessionLock);
  auto it = m_sessions.find(msg->m_sequence);
  if (it == m_sessions.end()) return;
  ovk::DRef<CallConnectInfo> rec = it->second;
  const std::string method = Text(Member(msg->json1, "method"));
  ovk::DMutexGuard lg(&m_listenLock);
  // Goes to the -1 listeners alone, though the record's user value is passed along so that the
  // host can still tell its calls apart. Other method names notify nobody.
  ForEachListener(true, 0, [&](ICallStreamListener* l, long) {
    if (method == "CallManager.uTxCeased")
      l->notifyUTxCeased(msg->m_retVal, rec->m_strPeerID.c_str(), rec->m_nSessionID, rec->m_lUserValue);
    else if (method == "CallManager.uTxDemand")
      l->notifyUTxDemand(msg->m_retVal, rec->m_strPeerID.c_str(), rec->m_nSessionID, rec->m_lUserValue);
  });
}

// An incoming audio invitation. There is no session yet; one starts when the host answers with
// InviteCall, so -1 listeners are told.
void CCallStream::OnCallInviteNotify(ovk::DMessage* m) {
  const auto* s = SdkCopy<Halv::CallInviteNotifyMsg>(m);
  if (!s) return;
  ovk::DMutexGuard lg(&m_listenLock);
  ForEachListener(true, 0, [&](ICallStreamListener* l, long) {
    // Built anew for each listener, so one that keeps or changes its object doesn't affect the
    // next. The arguments are not in the message's order: str2 becomes text 1, the later session's
    // peer, and num4 becomes number 1. InviteCall relies on these places.
    ovk::DRef<InviteCallInfo> info(new InviteCallInfo(s->callType, s->str2, s->str3, s->str1, s->str4, s->str5,
                                                      s->num4, s->num1, s->num2, s->num3, s->num5, s->num6, s->num7));
    l->notifyCallInvite(info);
  });
}

void CCallStream::OnCallInviteNotifyVt(ovk::DMessage* m) {
  const auto* s = SdkCopy<Halv::VtCallInviteNotifyMsg>(m);
  if (!s) return;
  ovk::DMutexGuard lg(&m_listenLock);
  ForEachListener(true, 0, [&](ICallStreamListener* l, long) {
    // Here too the places are chosen for the way back: str2, the calling user, becomes text 1 and
    // num4 number 1, while str3 comes late as text 4. InviteVtCall undoes this mapping.
    ovk::DRef<InviteVtCallInfo> info(new InviteVtCallInfo(s->callType, s->str2, s->str1, s->str4, s->num4, s->num5,
                                                          s->num1, s->num2, s->num3, s->num6, s->num7, s->num8,
                                                          s->str3, s->num9));
    CS_LOG(kTrace, "OnCallInviteNotifyVt", "in CCallStream::OnCallInviteNotifyVt is %s pInfo is %s",
           MaskId(s->str4.c_str()).c_str(), MaskId(info->m_strText3.c_str()).c_str());
    l->notifyVtCallInvite(info);
  });
}

// Notices about a group or the other side's transmission and publishing progress share one code,
// so the method name selects the branch. Missing or mistyped parameters read as empty or 0, and
// the listeners are still told; unknown methods are ignored.
void CCallStream::OnScsMessageNotify(ovk::DMessage* m) {
  const auto* msg = SdkCopy<Halv::SCSMessageNotifyMsg>(m);
  if (!msg) return;
  const ovk::Json::Value notice = msg->json1;
  const std::string method = Text(Member(notice, "method"));
  // A reference into notice or to the shared null value, so notice has to live as long as params
  // is used.
  const ovk::Json::Value& params = Member(notice, "params");
  if (method == "Scs.NotifyBye") {
    const std::string group = Text(Member(params, "GroupID"));
    const std::string caller = Text(Member(params, "CallerID"));
    // ByeCall and ByeVtCall send this number back to the SDK. It is unsigned, and a missing or
    // negative value reads as 0.
    const uint32_t trans = UInt(Member(params, "TransID"));
    // Session lock before listener lock, as in every other handler: one lock order only.
    ovk::DMutexGuard sg(&m_sessionLock);
    ovk::DMutexGuard lg(&m_listenLock);
    // Recorded once, whoever listens; a notice without its group or caller touches no session.
    // Only the group can be compared: a session record keeps its peer id (the group of StartCall,
    // the user of StartVtCall, text 1 of an invitation) and no caller, and its fields are part of
    // the exported record. The first session of the group takes the trans id, whoever the caller.
    if (!group.empty() && !caller.empty()) {
      for (auto& kv : m_sessions) {
        if (kv.second->m_strPeerID == group) {
          kv.second->m_nTransID = trans;
          break;
        }
      }
    }
    // Told even when the group or caller is empty, and after the trans id is stored, so the record
    // is up to date when the host hears of the notice.
    ForEachListener(true, 0, [&](ICallStreamListener* l, long) { l->notifyScsBye(group.c_str(), caller.c_str()); });
    return;
  }
  ovk::DMutexGuard lg(&m_listenLock);
  if (method == "CallManager.dTxGranted" || method == "CallManager.dTxInterrupt" ||
      method == "CallManager.dTxCeased") {
    // Read once before the walk, so all listeners get the same two texts; the pointers they
    // receive are valid just during the callback.
    const std::string called = Text(Member(params, "CalledUserID"));
    const std::string party = Text(Member(params, "TransmitParty"));
    ForEachListener(true, 0, [&](ICallStreamListener* l, long) {
      if (method == "CallManager.dTxGranted")
        l->notifyDTxGranted(called.c_str(), party.c_str());
      else if (method == "CallManager.dTxInterrupt")
        l->notifyDTxInterrupt(called.c_str(), party.c_str());
      else
        l->notifyDTxCeased(called.c_str(), party.c_str());
    });
    return;
  }
  if (method == "InstantMessage.publishInProgress") {
    char msgId[64] = {};
    // The listener takes the id as text, so the number is printed: 15 becomes "15", a missing id
    // "0". An int needs at most 11 characters, well within the buffer.
    snprintf(msgId, sizeof msgId, "%d", Int(Member(params, "msgID")));
    const ovk::Json::Value& state = Member(params, "publishState");
    const int progress = Int(Member(state, "progressRate"));
    const ovk::Json::Value& receiver = Member(state, "receiver");
    // receiver is a by-value parameter of the listener's method, so every listener gets a JSON
    // copy of its own, null if the notice had none.
    ForEachListener(true, 0,
                    [&](ICallStreamListener* l, long) { l->notifyPublishInProgress(msgId, progress, receiver); });
  }
}

// Answers to publish and notice requests. They carry a message id rather than a session, so no
// record is looked up and the -1 listeners are told the result.
void CCallStream::OnVtCallInfo(ovk::DMessage* m) {
  const auto* msg = SdkCopy<Halv::VtCallInfoMsg>(m);
  if (!msg) return;
  const ovk::Json::Value notice = msg->json1;
  const std::string method = Text(Member(notice, "method"));
  std::string id = Text(Member(notice, "id"));
  // The id may stand under either name, and id wins when both are there. A numeric id is accepted
  // as well, since Text prints it.
  if (id.empty()) id = Text(Member(notice, "msgId"));
  ovk::DMutexGuard lg(&m_listenLock);
  ForEachListener(true, 0, [&](ICallStreamListener* l, long) {
    if (method == "InstantMessage.startPublish")
      l->notifyStartPublish(msg->m_retVal, id.c_str());
    else if (method == "InstantMessage.stopPublish")
      l->notifyStopPublish(msg->m_retVal, id.c_str());
    else if (method == "InstantMessage.expressNotice")
      l->notifyExpressNotice(msg->m_retVal, id.c_str());
  });
}

// Passes the three numbers on as they came; no session is looked up, so ringing leaves the table
// unchanged.
void CCallStream::OnRingCallResult(ovk::DMessage* m) {
  const auto* msg = SdkCopy<Halv::RingResponseMsg>(m);
  if (!msg) return;
  CS_LOG(kTrace, "OnRingCallResult", "Enter OnRingCallResult:");
  {
    // The block ends the lock before the closing log line is written.
    ovk::DMutexGuard lg(&m_listenLock);
    ForEachListener(true, 0, [&](ICallStreamListener* l, long) { l->notifyRing(msg->num1, msg->num2, msg->num3); });
  }
  CS_LOG(kTrace, "OnRingCallResult", "Leave OnRingCallResult!");
}

void CCallStream::OnBusyCallResult(ovk::DMessage* m) {
  // notifyBusy takes no arguments, so it is enough that the message is an SDK copy; its fields are
  // not read. The session record stays.
  if (!SdkCopy<Halv::HALVSDKCBMessage>(m)) return;
  CS_LOG(kTrace, "OnBusyCallResult", "Enter OnBusyCallResult:");
  {
    ovk::DMutexGuard lg(&m_listenLock);
    ForEachListener(true, 0, [&](ICallStreamListener* l, long) { l->notifyBusy(); });
  }
  CS_LOG(kTrace, "OnBusyCallResult", "Leave OnBusyCallResult!");
}

// The other side withdrew its video invitation. Just the listeners are told; session records are
// left alone.
void CCallStream::OnCancelNotifyVt(ovk::DMessage* m) {
  const auto* msg = SdkCopy<Halv::CancelVtCallMsg>(m);
  if (!msg) return;
  CS_LOG(kTrace, "OnCancelNotifyVt", "Enter OnCancelNotifyVt:");
  ovk::DMutexGuard lg(&m_listenLock);
  // chars1 can be passed as a C string because CopySdkMessage put a terminator in its last place.
  // It belongs to the message, so a listener that needs it later must copy it.
  ForEachListener(true, 0,
                  [&](ICallStreamListener* l, long) { l->notifyCancelVtCall(msg->num1, msg->num2, msg->chars1); });
}

}  // namespace Talvane
