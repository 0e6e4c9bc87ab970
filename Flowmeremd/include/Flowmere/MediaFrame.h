#pragma once
// A media frame as the library sees it, the frame-level scale and the encoder configuration
// interface. Producers derive their frames from IMediaFrame.
#include "Flowmere/Defs.h"
#include "Memory/SharedPtr.h"
#include "Stream/MediaFrameInfo.h"

namespace Velmora {
namespace Flowmere {

// Frame levels: a higher level is less important and dropped first.
enum FrameLevel {
  LevelKey = 1,
  LevelVideo2 = 2,
  LevelPBase = 3,  // P frames: 3 + SVC layer
  LevelOther = 7,
  LevelMax = 10,
  LevelAudio = -11,
};

class FLM_API IMediaFrame {
 public:
  IMediaFrame() {}
  IMediaFrame(const IMediaFrame&) {}
  IMediaFrame& operator=(const IMediaFrame&) { return *this; }
  virtual ~IMediaFrame();
  virtual unsigned char* buffer();
  virtual int length();
  virtual void setLevel(int);
  virtual void setSequence(int);
  virtual void setChannel(int);
  virtual void setStreamType(int);
  virtual void setPts(unsigned long long);
  virtual void setUtc(unsigned long long);
  virtual int getLevel();
  virtual int getSequence();
  virtual int getChannel();
  virtual int getStreamType();
  virtual unsigned long long getPts();
  virtual unsigned long long getUtc();
  // seek(0): bytes already consumed; seek(n > 0): move the read offset on by n.
  virtual int seek(int);
  virtual bool valid();
  FLM_RESERVED_OPS_16
};

// Opaque to the library.
struct FLM_API EncodeConfig {
  int reserved[16];
};

class FLM_API IEncodeConfig {
 protected:
  IEncodeConfig() {}

 public:
  IEncodeConfig(const IEncodeConfig&) {}
  IEncodeConfig& operator=(const IEncodeConfig&) { return *this; }
  virtual ~IEncodeConfig();
  virtual int getConfig(int channel, int stream, EncodeConfig&);
  virtual int setTmpConfig(int channel, int stream, EncodeConfig);
  virtual int getTmpConfig(int channel, int stream, EncodeConfig&);
  virtual int getBitrateRange(int channel, int stream, int&, int&);
};

// The level of a frame that the stream library describes.
FLM_API int mediaInfoToLevel(const Velmora::Stream::MediaFrameInfo& info);

}  // namespace Flowmere
}  // namespace Velmora
