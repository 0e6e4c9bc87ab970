#pragma once
// What the library's tests share: the GUI application the library's pictures need, recording
// observers, and a device world set up in one call.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "nbtesttls/EventLoop.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"

namespace strevotest {

// The one QGuiApplication of the test program (text in the test picture needs one).
inline QGuiApplication* guiApp() {
  static int argc = 1;
  static char name[] = "strevo_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return app;
}

struct VideoEvent {
  int kind;
  int state;
  std::string message;
  int code;
  int width;
  int height;
};

class VideoEvents : public Strevo::IVideoObserver {
 public:
  void NotifyVideoState(int kind, int state, const char* message, int code, int width, int height) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(VideoEvent{kind, state, message ? message : "", code, width, height});
    m_threads.insert(std::this_thread::get_id());
  }
  std::vector<VideoEvent> events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  std::set<std::thread::id> threads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads;
  }
  bool has(int kind, int state) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& e : m_events) {
      if (e.kind == kind && e.state == state) return true;
    }
    return false;
  }
  bool waitFor(int kind, int state, int ms = 5000) const {
    return nbtest::waitUntil([&] { return has(kind, state); }, ms);
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<VideoEvent> m_events;
  std::set<std::thread::id> m_threads;
};

class MediaEvents : public Strevo::IMediaObserver {
 public:
  void NotifyMediaEvent(const Strevo::MediaEvent& event) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
  }
  std::vector<Strevo::MediaEvent> events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.size();
  }
  bool waitForLast(int ms = 5000) const {
    return nbtest::waitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(m_mutex);
          return !m_events.empty() &&
                 (m_events.back().bLastAnswer || m_events.back().nKind != Strevo::MEDIA_EVENT_RECORD_QUERY);
        },
        ms);
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Strevo::MediaEvent> m_events;
};

// A device with one channel "Front door" (id 1) and the given records on both sources.
inline Strevo::Testing::Device device(const std::string& id, std::vector<Strevo::Testing::Segment> records = {}) {
  Strevo::Testing::Device d;
  d.deviceId = id;
  Strevo::Testing::Channel c;
  c.channelId = 1;
  c.name = "Front door";
  c.deviceRecords = records;
  c.cloudRecords = records;
  d.channels.push_back(c);
  return d;
}

// A clean world with the library open; every test starts here.
class StrevoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guiApp();
    Strevo::Testing::reset();
    api()->InitApi("127.0.0.1", 18443, "", true);
  }
  void TearDown() override {
    for (auto* p : m_players) api()->DestroyVideoPlay(p);
    m_players.clear();
    m_recorders.clear();
    Strevo::Testing::reset();
  }
  static Strevo::IStrevo* api() { return Strevo::IStrevo::GetInstance(); }
  // A player bound to a window handle of its own, with the observer attached.
  Strevo::VideoPlay* player(int mode, VideoEvents* events, HWND hwnd) {
    Strevo::VideoPlay* p = api()->CreateVideoPlay(mode);
    if (!p) return nullptr;
    m_players.push_back(p);
    p->addObserver(events);
    p->InitVideoPlay(hwnd);
    return p;
  }
  // An event recorder that lives until the test's players are gone.
  VideoEvents& recorder() {
    m_recorders.emplace_back(new VideoEvents);
    return *m_recorders.back();
  }
  void destroy(Strevo::VideoPlay* p) {
    m_players.erase(std::remove(m_players.begin(), m_players.end(), p), m_players.end());
    api()->DestroyVideoPlay(p);
  }

 private:
  std::vector<Strevo::VideoPlay*> m_players;
  std::vector<std::unique_ptr<VideoEvents>> m_recorders;
};

}  // namespace strevotest
