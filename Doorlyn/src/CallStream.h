#pragma once
// The call engine behind the delegate: binds to the SDK, places and answers calls on the
// caller's threads, and turns SDK callbacks into queued events that one worker thread hands to
// the listeners.
#include <atomic>
#include <map>
#include <string>

#include "Doorlyn/CallRecords.h"
#include "Doorlyn/ICallStreamListener.h"
#include "halvix/HALVSDK.h"
#include "ovk/DMessageQueueTpl.h"
#include "ovk/DMutex.h"
#include "ovk/DTimerHandler.h"
#include "ovk/Json.h"

namespace Talvane {

enum {
  CALL_RESULT_FAILED = -107001,     // not bound, argument refused, unknown session or listener
  CALL_RESULT_NO_MODULE = -107003,  // the SDK lacks a module
};

class CallCallbackInfo;

class CCallStream : public ovk::DMessageQueueTpl<CCallStream>, public ovk::DTimerHandler {
 public:
  CCallStream();
  ~CCallStream() override;

  int Init(Halv::IHALVSDKEntity* pEntity);
  int DetachComponent();
  int AddListen(ICallStreamListener* pListener, long state);
  int DeleteListen(ICallStreamListener* pListener, long state);
  void* GetSdkCallAudioCallback();
  Halv::tagAudioUserParam* GetSdkCallAudioUser();

  int StartCall(const char* szGroupID, Halv::halvsdk_call_type_e type, CallDataCallback foo, void* pUser,
                long userValue);
  int StartVtCall(const char* szUserID, int& nVideoSessionID, Halv::halvsdk_call_type_e type, CallDataCallback foo,
                  void* pUser, long userValue);
  int InviteCall(ovk::DRef<InviteCallInfo> info, CallDataCallback foo, void* pUser, long userValue);
  int InviteVtCall(ovk::DRef<InviteVtCallInfo> info, int& nVideoSessionID, CallDataCallback foo, void* pUser,
                   long userValue);
  int SendVtCallMsg(ovk::Json::Value value);
  int StopCall(int nSessionID);
  int StopVtCall(int nAudioSessionID, int nVideoSessionID, int a, int b);
  int CeaseCall(int nSessionID);
  int DemandCall(int nSessionID);
  int ByeCall(int nSessionID);
  int ReleaseVtCall(int nAudioSessionID);
  int ByeVtCall(int nAudioSessionID);
  int DemandVtCall(int nAudioSessionID, int& nVideoSessionID);
  int ModifyCallStatus(int nSessionID, Halv::halvsdk_call_status_e status);
  int ModifyVtCallStatus(int nAudioSessionID, Halv::halvsdk_call_status_e status);
  int RejectVtCall(const char* szUserID, int nCallId, int a, int b);
  int CancelVtCall(const char* szUserID, unsigned int a, unsigned int b, int nCallId, int c);

  // Registered on both SDK modules with the stream as user pointer; copies and queues only.
  static int HALVSDKCallback(int nArg, Halv::HALVSDKCBMessage* pMsg, void* pUser);

  void OnTimer(int) override {}

  // The stored session under a key (a copy of the holder), or an empty holder.
  ovk::DRef<CallConnectInfo> FindSession(int key);

 protected:
  void OnMessage(ovk::DMessage* msg) override;

 private:
  struct SessionRequest;

  void OnStoreCallSession(ovk::DMessage* m);
  void OnStoreVtCallSession(ovk::DMessage* m);
  void OnStartCallResponse(ovk::DMessage* m);
  void OnStopCallResponse(ovk::DMessage* m);
  void OnInviteCallResponse(ovk::DMessage* m);
  void OnJsonCallResponse(ovk::DMessage* m);
  void OnCallInviteNotify(ovk::DMessage* m);
  void OnScsMessageNotify(ovk::DMessage* m);
  void OnStartVtCallResponse(ovk::DMessage* m);
  void OnStopVtCallResponse(ovk::DMessage* m);
  void OnInviteVtCallResponse(ovk::DMessage* m);
  void OnCallInviteNotifyVt(ovk::DMessage* m);
  void OnRingCallResult(ovk::DMessage* m);
  void OnBusyCallResult(ovk::DMessage* m);
  void OnVtCallInfo(ovk::DMessage* m);
  void OnCancelNotifyVt(ovk::DMessage* m);

  template <class M, class Notify>
  void HandleResponse(ovk::DMessage* m, const char* func, const char* entryFmt, Notify notify);
  template <class Notify>
  void HandleStop(ovk::DMessage* m, const char* func, const char* entryFmt, bool video, Notify notify);
  // Calls f(listener, state) for every listener that matches; the caller holds the listener lock.
  // Robust against listeners that register or unregister from inside f.
  template <class F>
  void ForEachListener(bool catchAllOnly, long userValue, F f);
  template <class Act>
  int OnSession(const SessionRequest& req, int nSessionID, Act act);
  bool PushRecord(CallConnectInfo* rec, const char* func);
  int SendCallJson(const char* method, const ovk::Json::Value& params);
  void Unbind();
  bool OnWorkerThread() const;

  std::atomic<Halv::IHALVSDKCallInterface*> m_pHALVSDKCallInterface{nullptr};
  std::atomic<Halv::IHALVSDKGeneralInterface*> m_pHALVSDKGeneralInterface{nullptr};
  ovk::DMutex m_bindLock;   // one Init or DetachComponent at a time
  ovk::DMutex m_audioLock;  // the two audio members
  void* m_pSdkAudioCallback = nullptr;
  Halv::tagAudioUserParam* m_pAudioUserParam = nullptr;
  ovk::DMutex m_listenLock;
  std::map<ICallStreamListener*, long> m_listeners;
  ovk::DMutex m_sessionLock;
  std::map<int, ovk::DRef<CallConnectInfo>> m_sessions;
};

}  // namespace Talvane
