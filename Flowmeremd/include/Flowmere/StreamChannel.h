#pragma once
// Sends one stream's frames from its policy through the caller's send callback, unpaced or
// paced to a bit rate, optionally capped by a bandwidth window; served by the send-thread pool.
#include <vector>

#include "Flowmere/FLMPolicy.h"
#include "Memory/SharedPtr.h"
#include "Tessel/Function.h"

namespace Velmora {
namespace Flowmere {

enum HandlePolicy { HdlNone = 0, HdlUniform = 1, HdlConstrain = 2 };
enum SrcMode { SrcModeRT = 0, SrcModeFL = 1, SrcModeNT = 2 };
enum SendMode { SendModeNormal = 0, SendModeFast = 1, SendModeSync = 2 };
enum FlowControlAlg { FlowControlByBitrate = 2 };
enum BitrateCtrl { BitrateCtrlCBR = 0, BitrateCtrlVBR = 1 };
enum StreamState { StreamStateClosed = 0, StreamStateCreated = 1, StreamStateRunning = 2, StreamStatePaused = 3 };

struct ChannelInfo {
  int32_t hdlPolicy;  // HandlePolicy bits
  int32_t srcMode;    // SrcMode
  int32_t bandwidth;  // kbps of the window (HdlConstrain)
  int32_t keyLevel;
  int32_t sendMode;   // SendMode bits
  int32_t reserved[11];
};

struct HandleParam {
  int32_t alg;        // FlowControlByBitrate
  int32_t bitrate;    // kbps
  int32_t delay;      // ms, the longest a frame may take
  int32_t sliceSize;  // bytes
  int32_t bitrateCtrl;
  int32_t reserved[4];
};

struct ChannelState {
  int srcMode = SrcModeFL;
  std::vector<int> socks;
  int sockCount = 0;
};

class FLM_API CStreamChannel {
 public:
  // (frame, bytes it may send now, limited by pacing, stream) -> bytes sent (> 0); 0 or a
  // negative value: nothing sent, offered again later; -1: drop the frame.
  using SendProc = Tessel::TFunction4<int, Memory::TSharedPtr<IMediaFrame>&, int, bool, const UserInfo&>;
  class Internal;

  static Memory::TSharedPtr<CStreamChannel> create(Memory::TSharedPtr<IFLMPolicy>& policy);
  ~CStreamChannel();

  int config(const ChannelInfo& info, SendProc proc);
  int setHdlItem(const HandleParam& param);
  // self: the caller's own pointer to this channel.
  int start(const Memory::TSharedPtr<CStreamChannel>& self);
  int pause();
  int close();
  int attachSock(int* const socks, int count);

  Internal* internal() const { return m_internal; }

 private:
  CStreamChannel();
  CStreamChannel(const CStreamChannel&) = delete;
  CStreamChannel& operator=(const CStreamChannel&) = delete;
  Internal* m_internal;
};

}  // namespace Flowmere
}  // namespace Velmora
