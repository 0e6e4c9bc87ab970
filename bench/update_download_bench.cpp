// Memory and time of Update's package download: the real Update program, run as a process under
// the X display (xvfb-run) and clicked as its user clicks it, fetches a large package over HTTPS
// on 127.0.0.1 from the benchmarks' streaming server (bench/common); its resident memory is sampled from
// /proc. curl fetches the same package with the same CA in the same run, as the baseline; an
// older Update build may be measured too (UPDATE_BASELINE_BIN=<its Update executable>).
//
//   xvfb-run -a build/bench/update_download_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// Interleaved, the repetitions of all rows take turns, so that a change of the machine's load
// falls on every row alike. Update ends notification programs by name: run it while no test does.
//
// Rows: <client>/<MiB>. Counters: idle_MiB (the window shown, before the click), peak_MiB (the
// process's high-water mark), growth_MiB (peak - idle; target under 64 MiB), MiB_per_s. The
// summary after the table gives the bound and Update's time over curl's for 512 MiB.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>

#include "DownloadBench.h"
#include "UpdateTestSupport.h"
#include "nbtesttls/EventLoop.h"
#include "nbtesttls/TestPki.h"

namespace {

using nbbench::kMiB;
using nbbench::Measure;
using nbbench::StreamingServer;
using nbbench::statusKiB;

// Everything the runs share: the test CA, the server, a program folder and curl's output.
struct Bench {
  nbtest::TestPki pki = nbtest::makeTestPki();
  StreamingServer server{pki};
  QTemporaryDir dir{QDir::tempPath() + "/update_download_bench-XXXXXX"};
  QString caFile = dir.filePath("ca.pem");
  Bench() {
    QFile ca(caFile);
    if (ca.open(QIODevice::WriteOnly)) ca.write(pki.caPem);
  }
  // A program folder holding only `updateBinary` (its libraries are found through its run path)
  // and a Localcfg.ini that trusts the test CA.
  QString programFolder(const QString& updateBinary) {
    const QString folder = dir.filePath("program");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile::copy(updateBinary, folder + "/Update");
    QFile::copy(caFile, folder + "/ca.pem");
    QFile ini(folder + "/Localcfg.ini");
    if (ini.open(QIODevice::WriteOnly)) ini.write("[Network]\ncaFile=ca.pem\n");
    return folder;
  }
};

Bench& bench() {
  static Bench* b = new Bench;
  return *b;
}

Measure measureUpdate(const QString& updateBinary, qint64 size) {
  Bench& b = bench();
  Measure m;
  const QString folder = b.programFolder(updateBinary);
  const QString package = folder + "/pkg.zip";
  b.server.setSize(size);
  b.server.reset();
  updatetest::UpdateProcess update(folder);
  if (!update.start({b.server.url("pkg.zip"), QString::number(size), "false", "1.0.0", "notes", "0"}) ||
      !update.waitForWindow()) {
    m.error = "Update did not show its window";
    return m;
  }
  nbtest::spin(500);  // settled
  m.idleKiB = statusKiB(update.pid(), "VmRSS:");
  if (!update.clickUpdate()) {
    m.error = "the Update button could not be clicked";
    return m;
  }
  nbtest::waitUntil(
      [&] {
        m.peakKiB = std::max(m.peakKiB, statusKiB(update.pid(), "VmHWM:"));
        m.fileBytes = std::max(m.fileBytes, QFileInfo(package).size());
        return update.pid() == 0 || !update.boxes().isEmpty();
      },
      600000);
  update.waitForEnd(30000);
  m.seconds = b.server.lastSeconds();
  // Random bytes are no archive: a whole download ends at the unpacking.
  const QStringList boxes = update.boxes();
  if (boxes != QStringList({"Update failed! "}) || m.fileBytes != size || m.seconds <= 0)
    m.error = "download not complete: " + boxes.join(" | ").toStdString();
  m.encoding = b.server.lastAcceptEncoding();
  QFile::remove(package);
  return m;
}

Measure measureCurl(qint64 size) {
  Bench& b = bench();
  b.server.setSize(size);
  b.server.reset();
  Measure m = nbbench::measureCurl(b.server.url("pkg.zip"), b.caFile, {}, b.dir.filePath("curl.out"), size);
  m.seconds = b.server.lastSeconds();
  m.encoding = b.server.lastAcceptEncoding();
  return m;
}

void reportRow(benchmark::State& state, const std::string& row, const Measure& m) {
  Measure labelled = m;
  if (labelled.encoding.empty()) labelled.encoding = "(none)";
  nbbench::report(state, row, labelled);
}

QString updateBinary() {
  const QString dir = qEnvironmentVariable("NB_BIN_DIR", QStringLiteral(NB_BIN_DIR));
  return dir + "/Update";
}

void BM_Update(benchmark::State& state) {
  const qint64 size = state.range(0) * kMiB;
  for (auto _ : state) reportRow(state, "Update/" + std::to_string(state.range(0)), measureUpdate(updateBinary(), size));
}

void BM_Curl(benchmark::State& state) {
  const qint64 size = state.range(0) * kMiB;
  for (auto _ : state) reportRow(state, "curl/" + std::to_string(state.range(0)), measureCurl(size));
}

void BM_BaselineUpdate(benchmark::State& state) {
  const QString binary = qEnvironmentVariable("UPDATE_BASELINE_BIN");
  if (binary.isEmpty()) {
    state.SkipWithError("UPDATE_BASELINE_BIN not set");
    for (auto _ : state) {
    }
    return;
  }
  const qint64 size = state.range(0) * kMiB;
  for (auto _ : state) reportRow(state, "baseline Update/" + std::to_string(state.range(0)), measureUpdate(binary, size));
}

BENCHMARK(BM_Update)->Arg(1536)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl)->Arg(1536)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineUpdate)->Arg(1536)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void summary() {
  nbbench::printRows();
  const double worst = nbbench::rowWorstGrowthMiB("Update/1536");
  if (worst >= 0)
    printf("  Update 1536 MiB: largest growth over idle %.1f MiB (bound 64 MiB): %s\n", worst,
           worst < 64 ? "within" : "EXCEEDED");
  nbbench::printRatio("512 MiB", "Update/512", "curl/512", 1.2);
}

}  // namespace

int main(int argc, char** argv) {
  nbbench::ignoreBrokenPipes();
  updatetest::app();
  if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("xdotool").isEmpty()) {
    fprintf(stderr, "update_download_bench: needs an X display (xvfb-run -a) and xdotool\n");
    return 1;
  }
  if (!bench().server.ok()) {
    fprintf(stderr, "update_download_bench: the HTTPS server did not start\n");
    return 1;
  }
  return nbbench::runBenchmarks(argc, argv, summary);
}
