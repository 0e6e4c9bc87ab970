// The simulated media library alone, in its user's place: players of 640x360 25 fps channels
// drawing into windows (X windows of 480x270 in a 4x4 grid under the xcb platform, offscreen
// surfaces otherwise) while the main thread runs the event loop as a GUI thread would.
// Rows: 1 player, 16 players sharing one camera stream (decoding and drawing without 15 of the
// encoders: the same-run baseline that splits encoding from the rest), 16 players of 16 cameras
// (the panes' case), and 10 open/close cycles of 16.
// Counters: cores (process CPU seconds per second), fps_min / fps_mean per player, first_ms_max
// (from the device's answer to a player's first drawn frame), call_ms_max (longest Start/Stop
// call on the main thread), stall_ms_max (the main thread's event loop, late behind a 10 ms timer),
// rss_growth_kb (resident memory after the last cycle minus after the
// first), rss_max_kb. STREVO_BENCH_SECONDS sets the measured span (default 10; the panes' budget is
// stated for 60); STREVO_BENCH_TRACE prints the resident memory after each cycle.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QRasterWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "strevo/IStrevo.h"
#include "strevo/Testing.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kGrid = 4;
constexpr int kPaneWidth = 480;
constexpr int kPaneHeight = 270;
constexpr int kAnswerMs = 200;  // the simulated device's answer time
constexpr int kCycles = 10;

QGuiApplication* app() {
  static int argc = 1;
  static char name[] = "strevo_players_bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* a = new QGuiApplication(argc, argv);
  return a;
}

int measuredSeconds() {
  const char* s = std::getenv("STREVO_BENCH_SECONDS");
  return s && std::atoi(s) > 0 ? std::atoi(s) : 10;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rssKb() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Runs the event loop for ms, blocked between events as a GUI thread is.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop for ms with a 10 ms timer; the longest the timer came late, in ms.
double spinMeasuringStalls(int ms) {
  constexpr int kTickMs = 10;
  QEventLoop loop;
  QTimer tick;
  Clock::time_point last = Clock::now();
  double worst = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    worst = std::max(worst, msSince(last) - kTickMs);
    last = Clock::now();
  });
  tick.start(kTickMs);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return worst;
}

// Notes when its player first reports playing.
class FirstFrame : public Strevo::IVideoObserver {
 public:
  void NotifyVideoState(int kind, int state, const char*, int, int, int) override {
    if (kind != Strevo::VIDEO_EVENT_REAL_STATE || state != Strevo::VIDEO_STATE_PLAYING) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_seen) m_at = Clock::now();
    m_seen = true;
  }
  bool seen(Clock::time_point* at) {
    std::lock_guard<std::mutex> lock(m_mutex);
    *at = m_at;
    return m_seen;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen = false;
  }

 private:
  std::mutex m_mutex;
  bool m_seen = false;
  Clock::time_point m_at;
};

// The panes: a window each (native on X) and a player bound to it.
struct Panes {
  explicit Panes(int count) {
    for (int i = 0; i < count; ++i) {
      windows.emplace_back(new QRasterWindow);
      windows.back()->setGeometry((i % kGrid) * kPaneWidth, (i / kGrid) * kPaneHeight, kPaneWidth, kPaneHeight);
      windows.back()->show();
      observers.emplace_back(new FirstFrame);
    }
    spin(300);  // mapped and exposed
  }
  std::vector<std::unique_ptr<QRasterWindow>> windows;
  std::vector<std::unique_ptr<FirstFrame>> observers;
  std::vector<Strevo::VideoPlay*> players;
  double callMsMax = 0;

  // Opens every pane; the longest wait, from the device's answer to a first frame, in ms.
  double open(bool oneCamera) {
    auto* api = Strevo::IStrevo::GetInstance();
    Clock::time_point started = Clock::now();
    for (size_t i = 0; i < windows.size(); ++i) {
      Clock::time_point call = Clock::now();
      Strevo::VideoPlay* p = api->CreateVideoPlay(Strevo::PLAY_MODE_REAL);
      p->addObserver(observers[i].get());
      p->InitVideoPlay(windows[i]->winId());
      p->StartRealPlay("token", "bench", oneCamera ? 1 : static_cast<int>(i) + 1, 1, false);
      callMsMax = std::max(callMsMax, msSince(call));
      players.push_back(p);
    }
    double worst = 0;
    for (auto& o : observers) {
      Clock::time_point at;
      while (!o->seen(&at)) spin(5);
      worst = std::max(worst, std::chrono::duration<double, std::milli>(at - started).count() - kAnswerMs);
    }
    return worst;
  }
  void close() {
    auto* api = Strevo::IStrevo::GetInstance();
    for (size_t i = 0; i < players.size(); ++i) {
      Clock::time_point call = Clock::now();
      players[i]->StopPlay();
      players[i]->removeObserver(observers[i].get());
      api->DestroyVideoPlay(players[i]);
      callMsMax = std::max(callMsMax, msSince(call));
      observers[i]->clear();
    }
    players.clear();
  }
};

void setUpWorld(int channels) {
  app();
  Strevo::Testing::reset();
  Strevo::IStrevo::GetInstance()->InitApi("127.0.0.1", 18443, "", true);
  Strevo::Testing::Device d;
  d.deviceId = "bench";
  d.openDelayMs = kAnswerMs;
  for (int i = 1; i <= channels; ++i) {
    Strevo::Testing::Channel c;
    c.channelId = i;
    c.name = "Camera " + std::to_string(i);
    d.channels.push_back(c);
  }
  Strevo::Testing::setDevice(d);
}

void BM_Players(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool oneCamera = state.range(1) != 0;
  setUpWorld(kGrid * kGrid);
  Panes panes(count);
  for (auto _ : state) {
    state.counters["first_ms_max"] = panes.open(oneCamera);
    spin(1000);  // settle
    std::vector<std::int64_t> frames;
    for (auto& w : panes.windows) frames.push_back(Strevo::Testing::drawnFrameCount(w->winId()));
    const double cpu = cpuSeconds();
    const Clock::time_point start = Clock::now();
    state.counters["stall_ms_max"] = spinMeasuringStalls(measuredSeconds() * 1000);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["cores"] = (cpuSeconds() - cpu) / wall;
    double low = 1e9;
    double sum = 0;
    for (size_t i = 0; i < panes.windows.size(); ++i) {
      const double fps = (Strevo::Testing::drawnFrameCount(panes.windows[i]->winId()) - frames[i]) / wall;
      low = std::min(low, fps);
      sum += fps;
    }
    state.counters["fps_min"] = low;
    state.counters["fps_mean"] = sum / count;
    state.counters["encoders"] = Strevo::Testing::liveObjects().liveEncoders;
    panes.close();
    state.counters["call_ms_max"] = panes.callMsMax;
  }
}
BENCHMARK(BM_Players)
    ->Args({1, 0})
    ->Args({16, 1})
    ->Args({16, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_OpenCloseCycles(benchmark::State& state) {
  setUpWorld(kGrid * kGrid);
  Panes panes(kGrid * kGrid);
  for (auto _ : state) {
    long afterFirst = 0;
    long rssMax = 0;
    double firstWorst = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      firstWorst = std::max(firstWorst, panes.open(false));
      spin(1000);
      panes.close();
      spin(2000);  // the streams' linger runs out: every encoder gone
      if (cycle == 0) afterFirst = rssKb();
      const long rss = rssKb();
      rssMax = std::max(rssMax, rss);
      if (std::getenv("STREVO_BENCH_TRACE")) std::fprintf(stderr, "cycle %d: resident %ld kB\n", cycle + 1, rss);
    }
    state.counters["rss_growth_kb"] = static_cast<double>(rssKb() - afterFirst);
    state.counters["rss_first_kb"] = static_cast<double>(afterFirst);
    state.counters["rss_max_kb"] = static_cast<double>(rssMax);
    state.counters["first_ms_max"] = firstWorst;
    state.counters["call_ms_max"] = panes.callMsMax;
  }
}
BENCHMARK(BM_OpenCloseCycles)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
