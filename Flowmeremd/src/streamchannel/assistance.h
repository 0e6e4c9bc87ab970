#pragma once
// The send-thread pool: slotted threads (plus one socket-select thread in thread mode 3) for
// unpaced channels and paced threads for channels that pace themselves; the transmit table.
#include <json/value.h>

#include <memory>
#include <vector>

#include "Flowmere/Assistance.h"
#include "Flowmere/StreamChannel.h"
#include "Tessel/Mutex.h"
#include "streamchannel/channelhandler.h"

namespace Velmora {
namespace Flowmere {

struct AssistanceSettings {
  int threadNum = 0;
  int priority = 64;
  int policy = 0;
  int slotMs = 10;
  int threadMode = ThreadModeSlot;
  int uniformMode = MODE_NORMAL;
};

class CAssistanceImp {
 public:
  static CAssistanceImp& instance();

  int create(int threadNum);
  int destroy();
  int setSlot(int ms);
  int setThread(int priority, int policy);
  int setThreadMode(int mode);
  int setUniformMode(int mode);

  int addChannel(const Memory::TSharedPtr<CStreamChannel>& channel, int srcMode, const ChannelProcs& procs);
  int addFlowCtrlChannel(const Memory::TSharedPtr<CStreamChannel>& channel, int srcMode, const ChannelProcs& procs);
  int dumpConfig();
  int dump(int channel, int stream);
  int channelAmount();
  int settings(AssistanceSettings& out);

  // Test views.
  size_t slottedCount();
  size_t pacedCount();
  int slottedChannels(size_t i);
  int pacedChannels(size_t i);
  int slottedSlotUs(size_t i);

  // The check function of "FlowmarkTransmit": sets 0x20 in result for a table that fails.
  static void verifyFlowmarkTransmitCfg(const Json::Value& table, int& result);
  static Json::Value defaultTransmitTable();

 private:
  CAssistanceImp();
  ~CAssistanceImp();
  void registerTransmitTable();
  bool launchedRefused();  // under m_mutex

  AssistanceSettings m_settings;
  Tessel::CMutex m_mutex;
  std::vector<std::unique_ptr<CChannelHandler>> m_slotted;
  std::vector<std::unique_ptr<CFlowCtrlChannelHandler>> m_paced;
  bool m_launched = false;
};

}  // namespace Flowmere
}  // namespace Velmora
