// Frames per second through push and pop of Flowmeremd stream policies (1, 100, 1000 streams),
// against a plain mutex-and-deque queue in the same run; memory of an idle stream.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Flowmere/FLMManager.h"
#include "Flowmere/FLMPolicy.h"
#include "Manager/Console.h"

using namespace Velmora;
using namespace Velmora::Flowmere;

// Heap bytes in use, for the idle-stream figure.
static long long heapInUse() { return static_cast<long long>(mallinfo2().uordblks); }

namespace {
class BenchFrame : public IMediaFrame {
 public:
  BenchFrame(int level, int length) : m_level(level), m_length(length) {}
  int length() override { return m_length; }
  int getLevel() override { return m_level; }
  unsigned long long getUtc() override { return m_utc; }
  void setUtc(unsigned long long t) override { m_utc = t; }

 private:
  int m_level;
  int m_length;
  unsigned long long m_utc = 0;
};
using FramePtr = Memory::TSharedPtr<IMediaFrame>;

// 25 fps video with a key frame per second and an audio frame after every second video frame.
std::vector<FramePtr> pattern() {
  std::vector<FramePtr> out;
  for (int i = 0; i < 50; ++i) {
    out.emplace_back(new BenchFrame(i % 25 == 0 ? 1 : 3, i % 25 == 0 ? 40000 : 8000));
    if (i % 2) out.emplace_back(new BenchFrame(-11, 320));
  }
  return out;
}

struct BaselineQueue {
  BaselineQueue() = default;
  explicit BaselineQueue(int) {}
  std::mutex mutex;
  std::deque<FramePtr> frames;
  int push(FramePtr& f) {
    std::lock_guard<std::mutex> l(mutex);
    frames.push_back(f);
    return 0;
  }
  int pop(FramePtr& f) {
    std::lock_guard<std::mutex> l(mutex);
    if (frames.empty()) return -1;
    f = std::move(frames.front());
    frames.pop_front();
    return 0;
  }
};

// Each stream keeps a few frames queued, as a sender a little behind its producer would.
constexpr int kBacklog = 8;

struct PolicyStream {
  Memory::TSharedPtr<IFLMPolicy> p;
  explicit PolicyStream(int s) : p(IFLMPolicy::create(UserInfo{s, 0, 0, {}})) {}
  int push(FramePtr& f) { return p->pushFrame(f); }
  int pop(FramePtr& f) { return p->popFrame(f); }
};

// Every iteration pushes one frame into each stream and pops one from each.
template <class Stream>
void pushPop(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  CFLMManager::instance();
  std::vector<std::unique_ptr<Stream>> all;
  for (int s = 0; s < streams; ++s) all.emplace_back(new Stream(s));
  std::vector<FramePtr> frames = pattern();
  FramePtr out;
  for (auto& q : all)
    for (int i = 0; i < kBacklog; ++i) q->push(frames[i]);
  size_t k = kBacklog;
  for (auto _ : state) {
    FramePtr& f = frames[k++ % frames.size()];
    for (auto& q : all) {
      q->push(f);
      q->pop(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * streams);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * streams, benchmark::Counter::kIsRate);
}

void BM_PolicyPushPop(benchmark::State& state) { pushPop<PolicyStream>(state); }
void BM_BaselinePushPop(benchmark::State& state) { pushPop<BaselineQueue>(state); }

// One policy with a producer thread and a sender thread.
void BM_PolicyTwoThreads(benchmark::State& state) {
  static Memory::TSharedPtr<IFLMPolicy> policy;
  static std::vector<FramePtr> frames;
  if (state.thread_index() == 0) {
    policy = IFLMPolicy::create(UserInfo{7, 0, 0, {}});
    frames = pattern();
  }
  FramePtr out;
  size_t k = 0;
  for (auto _ : state) {
    if (state.thread_index() == 0) {
      policy->pushFrame(frames[k++ % frames.size()]);
    } else {
      policy->popFrame(out);
    }
  }
  if (state.thread_index() == 0) {
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  }
}

void BM_BaselineTwoThreads(benchmark::State& state) {
  static BaselineQueue* queue;
  static std::vector<FramePtr> frames;
  if (state.thread_index() == 0) {
    delete queue;
    queue = new BaselineQueue;
    frames = pattern();
  }
  FramePtr out;
  size_t k = 0;
  for (auto _ : state) {
    if (state.thread_index() == 0) {
      queue->push(frames[k++ % frames.size()]);
      if (queue->frames.size() > 4096) queue->pop(out);  // keep the baseline bounded like the budget
    } else {
      queue->pop(out);
    }
  }
  if (state.thread_index() == 0) {
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  }
}

void BM_IdleStreamMemory(benchmark::State& state) {
  CFLMManager::instance();
  const int n = 1000;
  double perStream = 0, perBaseline = 0;
  for (auto _ : state) {
    std::vector<Memory::TSharedPtr<IFLMPolicy>> policies;
    policies.reserve(n);
    long long before = heapInUse();
    for (int s = 0; s < n; ++s) policies.push_back(IFLMPolicy::create(UserInfo{s, 1, 0, {}}));
    perStream = double(heapInUse() - before) / n;
    std::vector<std::unique_ptr<BaselineQueue>> queues;
    queues.reserve(n);
    before = heapInUse();
    for (int s = 0; s < n; ++s) queues.emplace_back(new BaselineQueue);
    perBaseline = double(heapInUse() - before) / n;
  }
  state.counters["bytes/stream"] = perStream;
  state.counters["baseline_bytes/stream"] = perBaseline;
}
}  // namespace

BENCHMARK(BM_PolicyPushPop)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_BaselinePushPop)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_PolicyTwoThreads)->Threads(2)->UseRealTime();
BENCHMARK(BM_BaselineTwoThreads)->Threads(2)->UseRealTime();
BENCHMARK(BM_IdleStreamMemory)->Iterations(1);

int main(int argc, char** argv) {
  Manager::registerLocalConsole();  // the device's console, as a host has it
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
