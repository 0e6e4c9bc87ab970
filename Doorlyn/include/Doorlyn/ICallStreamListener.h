/*
 * Callbacks through which the call stream reports answers to call requests and notices from the
 * SDK. The methods have default bodies that return 0, so a host overrides just the events it
 * needs, and the call stream ignores what they return. Answers to start, invite and stop requests
 * go to listeners whose AddListen state equals the call's userValue or is -1; the other events go
 * to listeners registered with -1. The listener table stays locked during a callback, so a slow
 * one holds up the other listeners and DeleteListen.
 */
#pragma once
// What the host implements to receive call events; called on Doorlyn's call thread.
#include "Doorlyn/CallRecords.h"
#include "ovk/DRefObj.h"
#include "ovk/Json.h"

namespace Talvane {

class ICallStreamListener {
 public:
  // The reserved slots hold places in the virtual table: removing or moving one would shift the
  // methods after it for hosts already built against this header.
  virtual int reserved1() { return 0; }
  virtual int notifyStartCall(int retVal, const char* peerId, int sessionId, int num2, int num3, int num4,
                              long userValue) { return 0; }
  // listenerState is the value this listener was registered with, so a listener added with -1
  // reads -1 here and not the call's userValue.
  virtual int notifyStopCall(int retVal, const char* peerId, long listenerState) { return 0; }
  virtual int notifyInviteCall(int retVal, const char* peerId, int sessionId, long userValue) { return 0; }
  virtual int notifyUTxCeased(int retVal, const char* peerId, int sessionId, long userValue) { return 0; }
  virtual int notifyUTxDemand(int retVal, const char* peerId, int sessionId, long userValue) { return 0; }
  virtual int reserved2() { return 0; }
  virtual int notifyCallInvite(ovk::DRef<InviteCallInfo> info) { return 0; }
  virtual int notifyDTxGranted(const char* calledUserId, const char* transmitParty) { return 0; }
  virtual int notifyDTxCeased(const char* calledUserId, const char* transmitParty) { return 0; }
  virtual int notifyDTxInterrupt(const char* calledUserId, const char* transmitParty) { return 0; }
  virtual int notifyScsBye(const char* groupId, const char* callerId) { return 0; }
  virtual int notifyStartVtCall(int retVal, const char* peerId, int audioSessionId, int videoSessionId, int num3,
                                int num4, int num5, long userValue) { return 0; }
  virtual int notifyStopVtCall(int retVal, const char* peerId, long listenerState) { return 0; }
  virtual int notifyInviteVtCall(int retVal, const char* peerId, int audioSessionId, int videoSessionId,
                                 long userValue) { return 0; }
  virtual int reserved3() { return 0; }
  virtual int reserved4() { return 0; }
  virtual int reserved5() { return 0; }
  virtual int notifyVtCallInvite(ovk::DRef<InviteVtCallInfo> info) { return 0; }
  virtual int reserved6() { return 0; }
  virtual int reserved7() { return 0; }
  virtual int reserved8() { return 0; }
  virtual int reserved9() { return 0; }
  virtual int notifyRing(int num1, int num2, int num3) { return 0; }
  virtual int notifyBusy() { return 0; }
  virtual int notifyStartPublish(int retVal, const char* id) { return 0; }
  virtual int notifyExpressNotice(int retVal, const char* id) { return 0; }
  virtual int notifyCancelVtCall(int num1, int num2, const char* userId) { return 0; }
  virtual int notifyStopPublish(int retVal, const char* id) { return 0; }
  virtual int notifyPublishInProgress(const char* msgId, int progressRate, ovk::Json::Value receiver) { return 0; }

 protected:
  // Doorlyn never deletes a listener; the host owns it.
  ~ICallStreamListener() = default;
};

}  // namespace Talvane
