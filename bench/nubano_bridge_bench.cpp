// The page bridge's round trip: the page calls the web channel object "server", the call goes
// through the page-call queue to a listener on the GUI thread, which sends a notification back to
// the page ("RemoteOpenDoor"). Measured in the page with performance.now(), next to a bare web
// channel object of the same view and channel that echoes at once; both are timed in alternating
// blocks of one page. Then 1,000 calls a second for 30 s, with the page-call queue sampled every
// half second. Needs an X display (xvfb-run -a); the page comes from a local HTTP server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebChannel>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Web/CWebView.h"
#include "Web/IWebListener.h"
#include "nbservice/GatewayServer.h"

// The bare object lives outside the unnamed namespace, where moc can reach it.
namespace bridgebench {

// Answers on the spot, on the same channel as "server".
class Echo : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 public slots:
  void echo(const QString& text) { emit echoed(text); }
 signals:
  void echoed(const QString& text);
};

}  // namespace bridgebench

namespace {

constexpr int kBlock = 100;
constexpr int kRoundTrips = 3000;  // per side
constexpr int kRate = 1000;        // calls a second
constexpr int kSeconds = 30;
constexpr int kSampleMs = 500;

// The page: one call at a time for the round trips, a steady rate for the load.
const char kPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="qrc:///qtwebchannel/qwebchannel.js"></script><script>
var server = null, echo = null, waiter = null, load = null;
var call = JSON.stringify({ method: "SetWndRect", params: { module: 999, left: 1, right: 2, top: 3, bottom: 4 } });
function answered() {
  if (waiter) { var w = waiter; waiter = null; w(); return; }
  if (load) load.got++;
}
new QWebChannel(qt.webChannelTransport, function (ch) {
  server = ch.objects.server; echo = ch.objects.echo;
  server.RPCNotify.connect(answered);
  echo.echoed.connect(answered);
});
window.bench = {
  ready: function () { return server !== null && echo !== null; },
  results: null,
  roundTrips: function (n, block) {
    var r = { bridge: [], bare: [], done: false }, i = 0;
    bench.results = r;
    function next() {
      if (i >= 2 * n) { r.done = true; return; }
      var side = Math.floor(i / block) % 2 === 0 ? "bridge" : "bare";
      var t0 = performance.now();
      waiter = function () { r[side].push(performance.now() - t0); i++; next(); };
      if (side === "bridge") server.RPCCall(call); else echo.echo(call);
    }
    next();
  },
  sustain: function (rate, seconds) {
    load = { sent: 0, got: 0, done: false };
    var total = rate * seconds, start = performance.now();
    var timer = setInterval(function () {
      var due = Math.min(total, Math.floor((performance.now() - start) * rate / 1000));
      while (load.sent < due) { server.RPCCall(call); load.sent++; }
      if (load.sent >= total) { clearInterval(timer); load.done = true; }
    }, 4);
  }
};
</script></head><body>bridge benchmark</body></html>)";

// A page listener that answers every call of its method with a notification.
class Answerer final : public Web::IWebListener {
 public:
  explicit Answerer(Web::IWebViewManager* manager) : m_manager(manager) {}
  void onRPCCall(Web::CWebBaseMsg*) override { m_manager->notifyRemoteOpenDoor(); }

 private:
  Web::IWebViewManager* m_manager;
};

struct Bench {
  QTemporaryDir folder;
  nbservice::GatewayServer server;
  Web::CWebView* view = nullptr;
  bridgebench::Echo echo;
  Answerer* answerer = nullptr;
};
Bench* g_bench = nullptr;

QVariant js(const QString& code) {
  QVariant result;
  bool done = false;
  g_bench->view->page()->runJavaScript(code, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return result;
}

bool waitFor(const QString& condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    if (js(condition).toBool()) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return false;
}

std::vector<double> numbers(const QString& expression) {
  std::vector<double> out;
  for (const QJsonValue& v : QJsonDocument::fromJson(js("JSON.stringify(" + expression + ")").toString().toUtf8()).array())
    out.push_back(v.toDouble());
  std::sort(out.begin(), out.end());
  return out;
}

double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

void BM_PageCallRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    js(QString("bench.roundTrips(%1, %2); true").arg(kRoundTrips).arg(kBlock));
    if (!waitFor("bench.results.done", 120000)) state.SkipWithError("the round trips did not finish");
    const std::vector<double> bridge = numbers("bench.results.bridge");
    const std::vector<double> bare = numbers("bench.results.bare");
    state.SetIterationTime(quantile(bridge, 0.5) / 1000);
    state.counters["bridge_median_ms"] = quantile(bridge, 0.5);
    state.counters["bridge_p99_ms"] = quantile(bridge, 0.99);
    state.counters["bare_median_ms"] = quantile(bare, 0.5);
    state.counters["bare_p99_ms"] = quantile(bare, 0.99);
    state.counters["median_ratio"] = quantile(bridge, 0.5) / std::max(1e-6, quantile(bare, 0.5));
    state.counters["calls"] = double(bridge.size());
  }
}

void BM_SustainedPageCalls(benchmark::State& state) {
  for (auto _ : state) {
    // The queue's length every half second, read on the GUI thread while the page sends.
    std::vector<int> queue;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { queue.push_back(g_bench->view->waitingPageCalls()); });
    sampler.start(kSampleMs);
    QElapsedTimer wall;
    wall.start();
    js(QString("bench.sustain(%1, %2); true").arg(kRate).arg(kSeconds));
    if (!waitFor("load.done", (kSeconds + 30) * 1000)) state.SkipWithError("the load did not finish");
    const double sending = wall.nsecsElapsed() / 1e9;
    waitFor("load.got >= load.sent", 10000);
    sampler.stop();
    const double sent = js("load.sent").toDouble();
    const double got = js("load.got").toDouble();
    state.SetIterationTime(sending);
    const size_t third = queue.size() / 3;
    const auto maxOf = [](std::vector<int>::const_iterator b, std::vector<int>::const_iterator e) {
      return b == e ? 0 : *std::max_element(b, e);
    };
    state.counters["calls_per_s"] = sent / sending;
    state.counters["answered"] = got;
    state.counters["unanswered"] = sent - got;
    state.counters["queue_max_first_10s"] = maxOf(queue.begin(), queue.begin() + long(third));
    state.counters["queue_max_last_10s"] = maxOf(queue.end() - long(third), queue.end());
    state.counters["queue_at_end"] = queue.empty() ? 0 : queue.back();
  }
}

BENCHMARK(BM_PageCallRoundTrip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SustainedPageCalls)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

bool setUp() {
  QFile page(g_bench->folder.filePath("web/bench.html"));
  QDir().mkpath(g_bench->folder.filePath("web"));
  if (!page.open(QIODevice::WriteOnly)) return false;
  page.write(kPage);
  page.close();
  nbservice::GatewayOptions options;
  options.webRoot = g_bench->folder.filePath("web");
  QString error;
  if (!g_bench->server.start(options, &error)) {
    std::fprintf(stderr, "server: %s\n", qPrintable(error));
    return false;
  }
  // The view trusts the page of its login URL's origin only.
  QDir::setCurrent(g_bench->folder.path());
  QFile config("Localcfg.ini");
  if (!config.open(QIODevice::WriteOnly)) return false;
  config.write("[URL]\nloginUrl=" + g_bench->server.httpBase().toUtf8() + "/bench.html\n");
  config.close();
  g_bench->view = new Web::CWebView(QStringLiteral("bench"));
  g_bench->view->page()->webChannel()->registerObject(QStringLiteral("echo"), &g_bench->echo);
  g_bench->answerer = new Answerer(g_bench->view);
  g_bench->view->addWebListener(QStringLiteral("SetWndRect"), g_bench->answerer);
  g_bench->view->resize(400, 300);
  g_bench->view->show();
  g_bench->view->load(QUrl(g_bench->server.httpBase() + "/bench.html"));
  return waitFor("!!(window.bench && bench.ready())", 30000);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QApplication app(argc, argv);
  g_bench = new Bench;
  if (!setUp()) {
    std::fprintf(stderr, "the bench page did not come up\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_bench->view->removeWebListener(g_bench->answerer);
  delete g_bench->view;
  delete g_bench->answerer;
  delete g_bench;
  return 0;
}

#include "nubano_bridge_bench.moc"
