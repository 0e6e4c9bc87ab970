#pragma once
// The per-stream policy: the producer pushes frames in, the sender pops them; in between it
// buffers, measures, drops and asks for encoder changes.
#include "Flowmere/MediaFrame.h"
#include "Flowmere/Types.h"
#include "Memory/SharedPtr.h"
#include "Tessel/Function.h"

namespace Velmora {
namespace Flowmere {

class FLM_API IFLMPolicy {
 public:
  // Handed to the sync proc: releases and retakes the policy's mutex around other locks.
  class FLM_API ILockHelper {
   public:
    virtual int unlock() = 0;
    virtual int lock() = 0;
    virtual ~ILockHelper();
  };
  using FramePtr = Memory::TSharedPtr<IMediaFrame>;
  using PushProc = Tessel::TFunction1<int, FramePtr&>;
  using BandwidthHandler = Tessel::TFunction2<int, const void*, NetInfo&>;
  using SyncProc = Tessel::TFunction3<int, FramePtr&, ILockHelper&, const UserInfo&>;
  using NetInfoProc = Tessel::TFunction2<void, const UserInfo&, NetInfo&>;

  IFLMPolicy() {}
  IFLMPolicy(const IFLMPolicy&) {}
  IFLMPolicy& operator=(const IFLMPolicy&) { return *this; }
  virtual ~IFLMPolicy();

  virtual int config(const FLMConfig&);
  virtual int pushFrame(FramePtr&);
  virtual int popFrame(FramePtr&);
  virtual int getFrame(FramePtr&);
  virtual void setPushProc(PushProc);
  virtual int frameSize(int level);
  virtual int dataLength(int level);
  virtual unsigned long long frameDelay();
  virtual void reset();
  virtual void setBandwidthHandler(BandwidthHandler);
  virtual void setUserData(const void*);
  virtual const void* getUserData() const;
  virtual void setShieldLevel(int level);
  virtual void dump(int);
  virtual int setAlgorithm(Algorithm alg, int state, void* param, int size);
  virtual void setAlgorithm(int alg);
  virtual void getIOBitrate(int& in, int& out);
  virtual void getUserInfo(UserInfo&);
  virtual void getConfig(FLMConfig&);
  virtual int getFps();
  virtual int setSyncProc(const SyncProc&);
  virtual int setBufferStrategy(BufferStrategy);
  virtual int setNetInfoProc(const NetInfoProc&, bool add);
  FLM_RESERVED_OPS_16

  // A policy configured with the manager's global configuration.
  static Memory::TSharedPtr<IFLMPolicy> create(const UserInfo&);
  static Memory::TSharedPtr<IFLMPolicy> create(const UserInfo&, const Memory::TSharedPtr<IEncodeConfig>&);
  static Memory::TSharedPtr<IEncodeConfig> getDftEncodeCfg();
  static void setLogLevel(int);
};

}  // namespace Flowmere
}  // namespace Velmora
