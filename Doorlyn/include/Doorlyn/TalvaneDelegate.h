/*
 * Gives the host one object with which to bind to the SDK, register listeners and place, answer,
 * control and end calls. Sessions and listeners live in the call stream behind m_pCallStream, not
 * in this class. Init has to succeed before call requests can, and DetachComponent ends the
 * binding and drops the registered listeners, which must then be added again.
 */
#pragma once
// Doorlyn's exported call delegate: a thin facade over one shared call stream.
#include "Doorlyn/CallRecords.h"
#include "Doorlyn/ICallStreamListener.h"
#include "halvix/HALVSDK.h"
#include "ovk/DRefObj.h"
#include "ovk/Json.h"

namespace Talvane {

// Declared without its definition, so hosts don't need the stream's own header; code that creates
// or releases the stream does.
class CCallStream;

class TALVANE_API CTalvaneDelegate {
 public:
  CTalvaneDelegate();
  // Copies share the source's call stream.
  CTalvaneDelegate(const CTalvaneDelegate& o);
  CTalvaneDelegate& operator=(const CTalvaneDelegate& o);
  virtual ~CTalvaneDelegate();

  // False for a null entity or when the SDK cannot be bound.
  virtual bool Init(Halv::IHALVSDKEntity* pEntity);
  virtual int DetachComponent();
  virtual int AddListen(ICallStreamListener* pListener, long state);
  virtual int DeleteListen(ICallStreamListener* pListener, long state);
  virtual void* GetSdkCallAudioCallback();
  virtual Halv::tagAudioUserParam* GetSdkCallAudioUser();
  virtual int StartCall(const char* szGroupID, Halv::halvsdk_call_type_e type, CallDataCallback foo, void* pUser,
                        long userValue);
  virtual int StopCall(int nSessionID);
  virtual int CeaseCall(int nSessionID);
  virtual int DemandCall(int nSessionID);
  virtual int InviteCall(ovk::DRef<InviteCallInfo> info, CallDataCallback foo, void* pUser, long userValue);
  virtual int ByeCall(int nSessionID);
  virtual int SendVtCallMsg(ovk::Json::Value value);
  // The result is the audio session id, which the later video requests take as their key; the
  // video session id comes back through nVideoSessionID.
  virtual int StartVtCall(const char* szUserID, int& nVideoSessionID, Halv::halvsdk_call_type_e type,
                          CallDataCallback foo, void* pUser, long userValue);
  virtual int ModifyCallStatus(int nSessionID, Halv::halvsdk_call_status_e status);
  virtual int StopVtCall(int nAudioSessionID, int nVideoSessionID, int a, int b);
  virtual int ReleaseVtCall(int nAudioSessionID);
  virtual int DemandVtCall(int nAudioSessionID, int& nVideoSessionID);
  virtual int InviteVtCall(ovk::DRef<InviteVtCallInfo> info, int& nVideoSessionID, CallDataCallback foo,
                           void* pUser, long userValue);
  virtual int ByeVtCall(int nAudioSessionID);
  virtual int ModifyVtCallStatus(int nAudioSessionID, Halv::halvsdk_call_status_e status);
  virtual int RejectVtCall(const char* szUserID, int nCallId, int a, int b);
  virtual int CancelVtCall(const char* szUserID, unsigned int a, unsigned int b, int nCallId, int c);

 private:
  ovk::DRef<CCallStream> m_pCallStream;
};

}  // namespace Talvane
