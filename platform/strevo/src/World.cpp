/*
 * Keeps a table of simulated devices and hands out copies taken under one mutex, so a caller can
 * go on using its copy while another thread changes the device. Each change to a device also
 * raises its revision number. Before a simulated call does its work, admit() logs it and takes the
 * next result that failNext() queued for that function. The mutex is not recursive, so
 * wipeLastAddDevices() relies on its callers' lock and the offline listener runs after the lock is
 * released.
 */
#include "World.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>
#include <ctime>

#include "CallText.h"
#include "Records.h"

namespace Strevo {
namespace sim {
namespace {

// Devices registered by AddDevices: two channels, a web page on port 80, a week of records.
constexpr int kRegisteredChannels = 2;
constexpr int kRegisteredWebPort = 80;
constexpr int kRegisteredRecordDays = 7;
constexpr size_t kMaxCallLog = 10000;

// Builds channels 1 and 2, so serial A1 gets the names "A1 CH1" and "A1 CH2". Device and cloud
// records start out equal.
Testing::Device registeredDevice(const std::string& serial, std::int64_t now) {
  Testing::Device device;
  device.deviceId = serial;
  device.webPort = kRegisteredWebPort;
  for (int i = 1; i <= kRegisteredChannels; ++i) {
    Testing::Channel channel;
    channel.channelId = i;
    channel.name = serial + " CH" + std::to_string(i);
    channel.deviceRecords = sampleRecords(now, kRegisteredRecordDays);
    channel.cloudRecords = channel.deviceRecords;
    device.channels.push_back(channel);
  }
  return device;
}

}  // namespace

World& World::instance() {
  static World* world = new World;  // outlives the library's threads at exit
  return *world;
}

void World::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_devices.clear();
  m_revisions.clear();
  wipeLastAddDevices();
  m_forced.clear();
  m_playerFails = false;
  m_talkFails = false;
  m_log.clear();
}

// The caller holds m_mutex. The bytes are overwritten before clear(), which sets the length to
// zero but can leave the text in the buffer; explicit_bzero is used because an optimizer may drop
// a plain memset.
void World::wipeLastAddDevices() {
  // It holds device passwords.
  if (!m_lastAddDevices.empty()) explicit_bzero(&m_lastAddDevices[0], m_lastAddDevices.size());
  m_lastAddDevices.clear();
}

void World::setDevice(const Testing::Device& device) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_devices[device.deviceId] = device;
  ++m_revisions[device.deviceId];
}

void World::removeDevice(const std::string& deviceId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_devices.erase(deviceId);
  // The counter outlives the device, so a reader comparing revisions notices the removal, and a
  // later setDevice() continues from it instead of starting over.
  ++m_revisions[deviceId];
}

void World::setOnline(const std::string& deviceId, bool online) {
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(deviceId);
    if (it == m_devices.end() || it->second.online == online) return;
    it->second.online = online;
    ++m_revisions[deviceId];
    // Copied under the lock and called after it, so the listener may call back into World without
    // deadlocking on m_mutex.
    if (!online) listener = m_offlineListener;
  }
  if (listener) listener(deviceId);
}

void World::setAsleep(const std::string& deviceId, bool asleep) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_devices.find(deviceId);
  if (it == m_devices.end() || it->second.asleep == asleep) return;
  it->second.asleep = asleep;
  ++m_revisions[deviceId];
}

bool World::device(const std::string& deviceId, Testing::Device* out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_devices.find(deviceId);
  if (it == m_devices.end()) return false;
  *out = it->second;
  return true;
}

bool World::channel(const std::string& deviceId, int channelId, Testing::Channel* out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_devices.find(deviceId);
  if (it == m_devices.end()) return false;
  for (const auto& c : it->second.channels) {
    if (c.channelId == channelId) {
      *out = c;
      return true;
    }
  }
  return false;
}

DeviceState World::state(const std::string& deviceId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  DeviceState s;
  auto rev = m_revisions.find(deviceId);
  // Read before the device lookup, so a removed device still reports its revision, with known left
  // false.
  if (rev != m_revisions.end()) s.revision = rev->second;
  auto it = m_devices.find(deviceId);
  if (it == m_devices.end()) return s;
  const Testing::Device& d = it->second;
  s.known = true;
  s.online = d.online;
  s.lowPower = d.lowPower;
  s.asleep = d.asleep;
  s.sleepAfterMs = d.sleepAfterMs;
  s.sleepCountdownSeconds = d.sleepCountdownSeconds;
  s.wakeMs = d.wakeMs;
  s.openDelayMs = d.openDelayMs;
  return s;
}

// Works in two passes: the first checks and masks the whole list, the second adds devices under
// the lock. A bad entry therefore returns false with no device added and *masked untouched. An
// empty array is accepted.
bool World::registerDevices(const std::string& json, std::string* masked) {
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return false;
  QJsonArray list = doc.array();
  std::vector<std::string> serials;
  for (int i = 0; i < list.size(); ++i) {
    if (!list[i].isObject()) return false;
    QJsonObject entry = list[i].toObject();
    std::string serial = entry.value("Sn").toString().toStdString();
    if (serial.empty()) return false;
    serials.push_back(serial);
    if (entry.contains("Pwd")) entry["Pwd"] = QString::fromLatin1(kMasked);
    // toObject() gave a copy, so the masked entry has to be written back.
    list[i] = entry;
  }
  *masked = QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString();
  std::int64_t now = std::time(nullptr);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& serial : serials) {
    // Skips scripted devices and also a serial repeated in the list, whose first entry has just
    // been added.
    if (m_devices.count(serial)) continue;
    m_devices[serial] = registeredDevice(serial, now);
    ++m_revisions[serial];
  }
  wipeLastAddDevices();
  m_lastAddDevices = json;
  return true;
}

std::string World::lastAddDevices() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastAddDevices;
}

void World::setOfflineListener(std::function<void(const std::string&)> listener) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_offlineListener = std::move(listener);
}

void World::failNext(const std::string& function, std::vector<int> results) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (results.empty()) {
    m_forced.erase(function);
    return;
  }
  m_forced[function] = std::deque<int>(results.begin(), results.end());
}

bool World::takeForced(const char* function, int* result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_forced.find(function);
  if (it == m_forced.end() || it->second.empty()) return false;
  *result = it->second.front();
  it->second.pop_front();
  if (it->second.empty()) m_forced.erase(it);
  return true;
}

void World::setCreateFails(bool playerFails, bool talkFails) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_playerFails = playerFails;
  m_talkFails = talkFails;
}

bool World::playerCreateFails() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_playerFails;
}

bool World::talkCreateFails() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_talkFails;
}

void World::log(std::string line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_log.size() >= kMaxCallLog) m_log.pop_front();
  m_log.push_back(std::move(line));
}

std::vector<std::string> World::callLog() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::vector<std::string>(m_log.begin(), m_log.end());
}

void World::clearCallLog() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_log.clear();
}

// Logs before looking for a forced result, so a call that is made to fail still shows in the log.
// With results {0, 5} queued and success 0, the first call takes 0 and is admitted, the second
// takes 5 and returns false, and the third finds nothing and leaves *result alone.
bool admit(const char* function, std::initializer_list<std::string> args, int* result, int success) {
  World& world = World::instance();
  world.log(callText(function, args));
  return !(world.takeForced(function, result) && *result != success);
}

}  // namespace sim
}  // namespace Strevo
