#pragma once
// The simulated device world of the library: the devices (scripted by tests or registered by
// AddDevices), forced results, creation failures and the call log. Every library thread reads it;
// all access is under one lock and hands out copies.
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "strevo/Testing.h"

namespace Strevo {
namespace sim {

// What a running player checks on every frame: the device's live state, without its channels.
struct DeviceState {
  bool known = false;
  bool online = false;
  bool lowPower = false;
  bool asleep = false;
  int sleepAfterMs = 0;
  int sleepCountdownSeconds = 0;
  int wakeMs = 0;
  int openDelayMs = 0;
  int revision = 0;  // changes with every change of the device
};

class World {
 public:
  static World& instance();

  void reset();

  void setDevice(const Testing::Device& device);
  void removeDevice(const std::string& deviceId);
  void setOnline(const std::string& deviceId, bool online);
  void setAsleep(const std::string& deviceId, bool asleep);
  bool device(const std::string& deviceId, Testing::Device* out) const;
  bool channel(const std::string& deviceId, int channelId, Testing::Channel* out) const;
  DeviceState state(const std::string& deviceId) const;

  // Registers the devices named in AddDevices' JSON that are not scripted; false for a text that is
  // not a JSON array of objects with a non-empty "Sn". *masked: the text with passwords hidden.
  bool registerDevices(const std::string& json, std::string* masked);
  std::string lastAddDevices() const;

  // Called with the device identifier whenever a device goes off line (the talk object listens).
  void setOfflineListener(std::function<void(const std::string&)> listener);

  void failNext(const std::string& function, std::vector<int> results);
  // The result forced on this call of function, if any.
  bool takeForced(const char* function, int* result);
  void setCreateFails(bool playerFails, bool talkFails);
  bool playerCreateFails() const;
  bool talkCreateFails() const;

  // Keeps the last kMaxCallLog lines: the library runs for as long as the program does.
  void log(std::string line);
  std::vector<std::string> callLog() const;
  void clearCallLog();

 private:
  World() = default;
  void wipeLastAddDevices();

  mutable std::mutex m_mutex;
  std::map<std::string, Testing::Device> m_devices;
  std::map<std::string, int> m_revisions;
  std::string m_lastAddDevices;
  std::map<std::string, std::deque<int>> m_forced;
  bool m_playerFails = false;
  bool m_talkFails = false;
  std::deque<std::string> m_log;
  std::function<void(const std::string&)> m_offlineListener;
};

// Logs a call ("Name(args)") and takes its forced result: false, with *result set, when the call is
// forced to fail (any result other than success).
bool admit(const char* function, std::initializer_list<std::string> args, int* result, int success = 0);

}  // namespace sim
}  // namespace Strevo
