#pragma once
// The process-wide side: global configuration and strategy, the registry of running policies by
// (channel, stream), and the global frame budget shared among the streams.
#include <cstdint>
#include <map>
#include <utility>

#include "Flowmere/Types.h"
#include "Tessel/Mutex.h"
#include "arrayitem.h"

namespace Velmora {
namespace Flowmere {

class CFLMPolicyImp;

bool checkFLMConfig(const FLMConfig& cfg);

class CFLMManagerImp {
 public:
  static CFLMManagerImp& instance();

  int setBufferStrategy(int s);
  int setFLMConfig(const FLMConfig& cfg);
  int setBufferSize(unsigned kb);
  int setLogLevel(unsigned mask);
  int getBufferStrategy();
  void getConfig(FLMConfig& cfg);

  int join(CFLMPolicyImp* policy);
  int leave(CFLMPolicyImp* policy);

  void dumpGlobalConfig();
  int setStreamBufferStrategy(int channel, int stream, int s);
  int setStreamAlgorithm(int channel, int stream, int alg, int state, unsigned param);
  int setStreamConfig(int channel, int stream, const FLMConfig& cfg);

  uint64_t bufferSize();
  uint64_t singleBufferSize();
  size_t streamCount();

 private:
  CFLMManagerImp();
  ~CFLMManagerImp();
  // (channel, stream) as a pair: no two streams share a key, whatever their numbers.
  using Key = std::pair<int32_t, int32_t>;
  using Policies = CItemArray<CFLMPolicyImp, 0>;
  int shareBuffer();  // under m_mutex
  template <class F>
  int forStream(int channel, int stream, F f);

  int m_strategy = 0;
  FLMConfig m_config;
  uint64_t m_bufferSize = 0;
  uint64_t m_singleBufferSize = 0;
  std::map<Key, Policies> m_policies;
  Tessel::CMutex m_mutex;
};

}  // namespace Flowmere
}  // namespace Velmora
