// Nubano's video grid on the simulated media library, under an X display (xvfb-run): 16 panes in
// the 4 x 4 layout, each playing a 640 x 360, 25 fps channel, next to one pane alone measured in the
// same run as the baseline. Per run: frames per second each pane painted (lowest and mean), the GUI
// thread's longest stall (a 10 ms timer's worst lateness), the process's CPU in cores, the time
// from the open (the simulated device answers at once) to every pane's first frame, and the
// resident memory after each of 10 cycles of opening and closing all 16 panes.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/nubano_grid_bench
//   NB_BENCH_SECONDS=60 (play time of the 16-pane run; the baseline plays a sixth of it)
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "ConfigInfo/CBaseInfo.h"
#include "ConfigInfo/CUserConfig.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"

namespace {

const int kPanes = 16;
const int kCycles = 10;
const int kFps = 25;

int playSeconds() {
  const int s = qEnvironmentVariableIntValue("NB_BENCH_SECONDS");
  return s > 0 ? s : 60;
}

int cycleCount() {
  const int n = qEnvironmentVariableIntValue("NB_BENCH_CYCLES");
  return n > 1 ? n : kCycles;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double rssMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Bytes the allocator counts as in use, all arenas; chunks held in the threads' caches included.
double heapMegabytes() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Runs the event loop (sleeping while there is nothing to do) for ms.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QList<ChannelInfo_t> channels(int n) {
  QList<ChannelInfo_t> list;
  for (int i = 0; i < n; ++i) {
    ChannelInfo_t c;
    c.deviceId = QString("BENCH%1").arg(i);
    c.channelId = 0;
    c.channelName = QString("Bench %1").arg(i);
    c.isOnline = 1;
    c.parentIsOnline = 1;
    c.valid = true;
    list << c;
  }
  return list;
}

void scriptDevices() {
  for (int i = 0; i < kPanes; ++i) {
    Strevo::Testing::Device d;
    d.deviceId = "BENCH" + std::to_string(i);
    Strevo::Testing::Channel c;
    c.channelId = 0;
    c.name = "Bench " + std::to_string(i);
    c.width = 640;
    c.height = 360;
    c.fps = kFps;
    d.channels.push_back(c);
    Strevo::Testing::setDevice(d);
  }
}

std::unique_ptr<QVideoFrame> makeGrid(int split) {
  auto frame = std::make_unique<QVideoFrame>(1);
  frame->resize(1282, 724);  // 4 x 4 panes of about 318 x 178
  frame->createWnds(kPanes);
  frame->setSplitCount(split);
  frame->show();
  return frame;
}

HWND surfaceOf(QVideoFrame& f, int i) { return f.model()->getWnd(i)->controller()->getSurfaceHandle(); }

// Opens n channels at once; the milliseconds until the last pane drew its first frame, or -1.
double openAndWaitFirstFrames(QVideoFrame& frame, int n) {
  QElapsedTimer clock;
  clock.start();
  frame.selectWnd(0);
  frame.openVideo(channels(n));
  std::vector<bool> seen(n, false);
  int left = n;
  double last = -1;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (int i = 0; i < n; ++i) {
      if (seen[i] || Strevo::Testing::drawnFrameCount(surfaceOf(frame, i)) == 0) continue;
      seen[i] = true;
      --left;
    }
    if (left == 0) last = double(clock.nsecsElapsed()) / 1e6;
    if (left == 0 || clock.elapsed() > 10000) loop.quit();
  });
  poll.start(1);
  loop.exec();
  return last;
}

// The grid playing: frames, stall, CPU.
void BM_GridPlaying(benchmark::State& state) {
  const int n = int(state.range(0));
  const int seconds = n == kPanes ? playSeconds() : std::max(5, playSeconds() / 6);
  for (auto _ : state) {
    Strevo::Testing::reset();
    Strevo::IStrevo::GetInstance()->InitApi("127.0.0.1", 18443, "", true);
    scriptDevices();
    auto frame = makeGrid(n == 1 ? 1 : kPanes);
    spin(300);
    const double firstFrames = openAndWaitFirstFrames(*frame, n);
    spin(1000);  // past the start
    std::vector<qint64> before(n);
    for (int i = 0; i < n; ++i) before[i] = Strevo::Testing::drawnFrameCount(surfaceOf(*frame, i));
    qint64 worstLateMs = 0;
    QElapsedTimer since;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      worstLateMs = std::max(worstLateMs, since.restart() - 10);
    });
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    since.start();
    probe.start(10);
    spin(seconds * 1000);
    probe.stop();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    double lowest = 1e9, sum = 0;
    for (int i = 0; i < n; ++i) {
      const double fps = (Strevo::Testing::drawnFrameCount(surfaceOf(*frame, i)) - before[i]) / elapsed;
      lowest = std::min(lowest, fps);
      sum += fps;
    }
    frame->closeAllWnds();
    frame.reset();
    state.SetIterationTime(elapsed);
    state.counters["panes"] = n;
    state.counters["fps_lowest"] = lowest;
    state.counters["fps_mean"] = sum / n;
    state.counters["gui_stall_max_ms"] = double(worstLateMs);
    state.counters["cpu_cores"] = cpu / elapsed;
    state.counters["cpu_cores_per_pane"] = cpu / elapsed / n;
    state.counters["first_frames_ms"] = firstFrames;
  }
}

// Cycles of opening all 16 panes, letting them play, and closing them.
void BM_GridOpenCloseCycles(benchmark::State& state) {
  const int cycles = cycleCount();
  for (auto _ : state) {
    Strevo::Testing::reset();
    Strevo::IStrevo::GetInstance()->InitApi("127.0.0.1", 18443, "", true);
    scriptDevices();
    auto frame = makeGrid(kPanes);
    QElapsedTimer wall;
    wall.start();
    std::vector<double> rss, heap;
    double worstFirstFrames = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
      worstFirstFrames = std::max(worstFirstFrames, openAndWaitFirstFrames(*frame, kPanes));
      spin(1000);
      frame->closeAllWnds();
      spin(300);
      // The simulated library's call log is a test control that keeps its last lines; it is not
      // the program's memory.
      Strevo::Testing::clearCallLog();
      rss.push_back(rssMegabytes());
      heap.push_back(heapMegabytes());
    }
    frame.reset();
    state.SetIterationTime(wall.nsecsElapsed() / 1e9);
    for (int i = 0; i < cycles; ++i) {
      state.counters["rss_mb_cycle" + std::to_string(i + 1)] = rss[i];
      state.counters["heap_mb_cycle" + std::to_string(i + 1)] = heap[i];
    }
    state.counters["rss_growth_after_first_mb"] = rss.back() - rss.front();
    state.counters["rss_growth_after_first_pct"] = 100.0 * (rss.back() - rss.front()) / rss.front();
    state.counters["heap_growth_after_first_mb"] = heap.back() - heap.front();
    state.counters["first_frames_worst_ms"] = worstFirstFrames;
  }
}

BENCHMARK(BM_GridPlaying)->Arg(1)->Arg(kPanes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_GridOpenCloseCycles)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir folder;
  QDir::setCurrent(folder.path());
  ConfigInfo::CUserConfig::getInstance()->setPicturePath(folder.filePath("Picture"));
  ConfigInfo::CBaseInfo::getInstance()->setZuvToken("bench-token");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Strevo::IStrevo::GetInstance()->UnitApi();
  return 0;
}
