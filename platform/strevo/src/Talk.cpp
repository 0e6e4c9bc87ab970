/*
 * Runs a talk as a small state machine. A start is accepted or refused at once, while the device's
 * answer arrives later as an event, and only a good answer marks the talk established, which
 * sampling and sound depend on. StopTalk and deviceOffline share one ending path. One mutex guards
 * the state, and observers are called after it is released.
 */
#include "Talk.h"

#include "CallText.h"
#include "EventQueue.h"
#include "Library.h"
#include "World.h"

namespace Strevo {
namespace sim {
namespace {

// Success of the sampling and sound calls.
constexpr int kAudioOk = 1;
constexpr int kAudioFailed = 0;

}  // namespace

Talk::Talk() = default;

// Queued events capture this and are posted under it, so they are cancelled before the members go.
Talk::~Talk() { EventQueue::instance().cancel(this); }

bool Talk::addObserver(ITalkObserver* observer) { return m_observers.add(observer); }
bool Talk::removeObserver(ITalkObserver* observer) { return m_observers.remove(observer); }

void Talk::post(int result, int operation, void* player, int delayMs) {
  EventQueue::instance().post(
      this,
      [this, result, operation, player] {
        m_observers.forEach([&](ITalkObserver* o) { o->NotifyTalkState(result, operation, player); });
      },
      delayMs);
}

int Talk::StartTalk(const char* szToken, const char* szDeviceId, int nChannel, void* hPlayer) {
  int result = 0;
  if (!admit("StartTalk", {kMasked, arg(szDeviceId), arg(nChannel)}, &result)) return result;
  if (!apiOpen()) return STREVO_ERR_NOT_INIT;
  if (!szDeviceId || !*szDeviceId) return STREVO_ERR_PARAM;
  Testing::Device device;
  if (!World::instance().device(szDeviceId, &device)) return STREVO_ERR_DEVICE;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_talking) return STREVO_ERR_BUSY;
  // Set before the device has answered, so a second start during the wait gets BUSY.
  m_talking = true;
  m_established = false;
  m_deviceId = szDeviceId;
  m_player = hPlayer;
  // The queued answer keeps this number. If this start is 5 and a stop raises the counter to 6
  // during the delay, the answer for 5 returns without changing state or notifying.
  const int session = ++m_session;
  const int answer = device.online ? device.talkResult : STREVO_ERR_DEVICE;
  EventQueue::instance().post(
      this,
      [this, session, answer, hPlayer] {
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          if (session != m_session) return;
          m_established = answer == 0;
          // A failed answer clears the flag too, which lets the next start in.
          m_talking = m_established;
        }
        m_observers.forEach([&](ITalkObserver* o) { o->NotifyTalkState(answer, TALK_OP_START, hPlayer); });
      },
      device.openDelayMs);
  return STREVO_OK;
}

int Talk::StopTalk() {
  int result = 0;
  if (!admit("StopTalk", {}, &result)) return result;
  endTalk(nullptr, STREVO_OK, TALK_OP_STOP);  // nothing running is harmless
  return STREVO_OK;
}

void Talk::deviceOffline(const std::string& deviceId) { endTalk(&deviceId, STREVO_ERR_DEVICE, TALK_OP_BROKEN); }

// Ends a running talk (with that device, when one is named) and reports it.
void Talk::endTalk(const std::string* deviceId, int result, int operation) {
  void* player;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null deviceId matches whichever device the talk runs with.
    if (!m_talking || (deviceId && m_deviceId != *deviceId)) return;
    m_talking = false;
    m_established = false;
    m_sampling = false;
    // Makes a start answer that is still queued stale, so observers hear of the end only.
    ++m_session;
    player = m_player;
  }
  post(result, operation, player);
}

int Talk::StartSampleAudio() {
  int result = 0;
  if (!admit("StartSampleAudio", {}, &result, kAudioOk)) return result;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Still false while the start awaits its answer, so sampling has to wait for a successful
  // TALK_OP_START.
  if (!m_established) return kAudioFailed;
  m_sampling = true;
  return kAudioOk;
}

int Talk::OpenSound() {
  int result = 0;
  if (!admit("OpenSound", {}, &result, kAudioOk)) return result;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_established ? kAudioOk : kAudioFailed;
}

int Talk::StopSampleAudio() {
  int result = 0;
  if (!admit("StopSampleAudio", {}, &result)) return result;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sampling = false;
  return STREVO_OK;
}

// True from an accepted start onwards, even before the device has answered.
bool Talk::IsTalking() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_talking;
}

}  // namespace sim
}  // namespace Strevo
