#pragma once
// The process's one talk object. Its answers come through the event thread after the device's
// answer time; a device that goes off line breaks a talk that runs with it.
#include <mutex>
#include <string>

#include "ObserverList.h"
#include "strevo/IStrevo.h"

namespace Strevo {
namespace sim {

class Talk final : public AudioTalk {
 public:
  Talk();
  ~Talk() override;
  Talk(const Talk&) = delete;
  Talk& operator=(const Talk&) = delete;

  // The device went off line.
  void deviceOffline(const std::string& deviceId);

  bool addObserver(ITalkObserver* observer) override;
  bool removeObserver(ITalkObserver* observer) override;
  int StartTalk(const char* szToken, const char* szDeviceId, int nChannel, void* hPlayer) override;
  int StopTalk() override;
  int StartSampleAudio() override;
  int OpenSound() override;
  int StopSampleAudio() override;
  bool IsTalking() override;

 private:
  void post(int result, int operation, void* player, int delayMs = 0);
  void endTalk(const std::string* deviceId, int result, int operation);

  ObserverList<ITalkObserver> m_observers;
  std::mutex m_mutex;
  bool m_talking = false;
  bool m_established = false;
  bool m_sampling = false;
  std::string m_deviceId;
  void* m_player = nullptr;
  int m_session = 0;  // counts starts: an answer of an earlier talk changes nothing
};

}  // namespace sim
}  // namespace Strevo
