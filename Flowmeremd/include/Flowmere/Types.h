#pragma once
// Records shared by the policy, the manager and the stream channel.
#include <cstdint>

#include "Flowmere/Defs.h"

namespace Velmora {
namespace Flowmere {

// Identifies one stream for one receiver; printed "UI[channel:stream:uid]".
struct UserInfo {
  int32_t channel;
  int32_t stream;
  int32_t uid;
  int32_t reserved[5];
};

enum BufferStrategy { BufferStrategyDefault = 0, BufferStrategyFluency = 1, BufferStrategyRealtime = 2 };

enum NetMethod { NetMethodNone = 0, NetMethodDecrease = 1, NetMethodIncrease = 2, NetMethodRestore = 3 };

struct NetInfo {
  uint32_t bandwidth;  // kbps, the measured output rate
  uint32_t delay;      // ms, the queue delay
  int32_t method;      // NetMethod
  int32_t reserved0;
  int32_t reserved[12];
};

// Bit numbers of the optional algorithms of a stream.
enum Algorithm {
  ALG_STEADY_INCREASE = 1,
  ALG_FORCE_SYNC = 2,
  ALG_ESTBW_TCP = 3,
  ALG_SPARE4 = 4,
  ALG_PATH_MEMORY = 5,
  ALG_LINESTEP_RECOVER = 6,
  ALG_MIN_BITRATE_RATIO = 7,
  ALG_SVC_FIRST = 8,
  ALG_LINEADJUST = 16,
  ALG_LGOP_REFI = 32,
};

// Policy flags of FLMConfig::policy.
enum PolicyFlag { PolicyAdjustBitrate = 0x1, PolicyAdjustFps = 0x8, PolicyDropFrame = 0x100 };

struct FLMConfig {
  uint32_t policy;        // PolicyFlag bits; 0: plain buffering
  int32_t maxDelay;       // ms, net level 4
  int32_t maxDataLength;  // KB; above 0 a fixed queue capacity of the stream
  int32_t threshold;      // ms, congestion starts
  int32_t statSlot;       // ms between statistics slots
  int32_t resumeSlot;     // ms of quiet before a raise
  int32_t adjustMethod;   // low byte 0: the policy drives its own encoder adjuster
  int32_t reserved[9];
};

FLM_API extern const FLMConfig g_configDefault;
FLM_API extern const FLMConfig g_configFluency;
FLM_API extern const FLMConfig g_configQuality;
FLM_API extern const FLMConfig g_configRealtime;

}  // namespace Flowmere
}  // namespace Velmora
