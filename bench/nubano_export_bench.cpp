// Memory and time of Nubano's file export: the export task manager, in a process of its own
// (nubano_export_probe, with its progress dialog on the offscreen platform), fetches a 512 MiB
// export over HTTPS on 127.0.0.1 and streams it to disk; its resident memory is sampled from
// /proc. curl fetches the same file with the same CA and the same bearer in the same run, as the
// baseline. Two servers: the stand-in gateway itself (nubano-service, the export path as the
// page asks for it) and the benchmarks' streaming server (bench/common), which is faster than any
// client, so that a slow client cannot hide behind a slow server.
//
//   build/bench/nubano_export_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// Interleaved, the repetitions of all rows take turns, so that a change of the machine's load
// (other builds) falls on every row alike rather than on the rows that happened to run then.
//
// A third client shows the floor of Qt's network stack: the same file through a bare
// QNetworkAccessManager in the same host process, drained as Update drains its package.
//
// Rows: <client>/<server>/<MiB>. Counters as in update_download_bench: idle_MiB (ready, before
// the export), peak_MiB (the high-water mark), growth_MiB (peak - idle; bound 64 MiB), MiB_per_s.
// Times are each client's own, from the request to the last byte on disk. The summary gives the
// export's time over curl's per server.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>

#include "DownloadBench.h"
#include "nbtesttls/EventLoop.h"
#include "nbtesttls/TestPki.h"

namespace {

using nbbench::kMiB;
using nbbench::Measure;
using nbbench::statusKiB;

const char kExportPath[] = "/gateway/export/bench";
const char kFileName[] = "bench.bin";

QString binDir() { return qEnvironmentVariable("NB_BIN_DIR", QStringLiteral(NB_BIN_DIR)); }

// The stand-in gateway as its own process, logged into, with the benchmark's export.
class Gateway {
 public:
  bool start(const QString& stateDir) {
    m_process.start(binDir() + "/nubano-service", {"--port", "0", "--state", stateDir});
    if (!m_process.waitForStarted(5000) ||
        !nbtest::waitUntil([&] { return m_process.canReadLine(); }, 10000))
      return false;
    const QRegularExpressionMatch m =
        QRegularExpression("listening on 127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(m_process.readLine()));
    if (!m.hasMatch()) return false;
    m_port = m.captured(1).toUShort();
    const QJsonObject login = QJsonDocument::fromJson(post("/gateway/auth/login", R"({"account":"demo","password":"demo"})"))
                                  .object().value("data").toObject();
    m_token = login.value("token").toString();
    return !m_token.isEmpty();
  }
  ~Gateway() { stop(); }
  // Ends the gateway process; the benchmark must not leave it behind (it would keep whatever it
  // inherited, a lock file of the test runs included).
  void stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) m_process.kill();
    m_process.waitForFinished(3000);
  }
  void setExportSize(qint64 size) {
    post("/_control/export",
         QJsonDocument(QJsonObject{{"path", kExportPath}, {"size", double(size)}, {"name", kFileName}, {"method", "GET"}})
             .toJson(QJsonDocument::Compact));
  }
  QString origin() const { return QString("https://127.0.0.1:%1").arg(m_port); }
  QString token() const { return m_token; }
  qint64 pid() const { return m_process.processId(); }

 private:
  QByteArray post(const char* path, const QByteArray& body) {
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = m_nam.post(request, body);
    nbtest::waitUntil([&] { return reply->isFinished(); }, 10000);
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
  }
  QProcess m_process;
  QNetworkAccessManager m_nam;
  quint16 m_port = 0;
  QString m_token;
};

struct Bench {
  nbtest::TestPki pki = nbtest::makeTestPki();
  nbbench::StreamingServer stream{pki};
  QTemporaryDir dir{QDir::tempPath() + "/nubano_export_bench-XXXXXX"};
  Gateway gateway;
  QString caFile = dir.filePath("ca.pem");
  bool ok = false;
  Bench() {
    ok = stream.ok() && gateway.start(dir.filePath("state"));
    // One CA file that vouches for both servers, for every client.
    QFile ca(caFile), gatewayCa(dir.filePath("state/ca.pem"));
    ok = ok && ca.open(QIODevice::WriteOnly) && gatewayCa.open(QIODevice::ReadOnly);
    ca.write(gatewayCa.readAll() + "\n" + pki.caPem);
    stream.setExtraHeaders({{"name", kFileName}});
  }
  // A program folder whose Localcfg.ini names the platform and the CA.
  QString programFolder(const QString& platformUrl) {
    const QString folder = dir.filePath("program");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + "/files");
    QFile::copy(caFile, folder + "/ca.pem");
    QFile ini(folder + "/Localcfg.ini");
    if (ini.open(QIODevice::WriteOnly))
      ini.write(("[URL]\nplatformUrl=" + platformUrl + "\n[Network]\ncaFile=ca.pem\n").toUtf8());
    return folder;
  }
};

Bench& bench() {
  static Bench* b = new Bench;
  return *b;
}

// The export host, from "ready" to its report; `command` is its input line.
Measure measureHost(const QString& platformUrl, const QString& command, qint64 size) {
  Bench& b = bench();
  Measure m;
  const QString folder = b.programFolder(platformUrl);
  QProcess probe;
  const double cpuBefore = nbbench::childrenCpuSeconds();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  probe.setProcessEnvironment(env);
  probe.setWorkingDirectory(folder);
  probe.start(QCoreApplication::applicationDirPath() + "/nubano_export_probe", {folder + "/files"});
  if (!probe.waitForStarted(5000) || !nbtest::waitUntil([&] { return probe.canReadLine(); }, 15000) ||
      probe.readLine().trimmed() != "ready") {
    m.error = "the export host did not start";
    return m;
  }
  nbtest::spin(300);  // settled
  const qint64 pid = probe.processId();
  m.idleKiB = statusKiB(pid, "VmRSS:");
  probe.write(command.toUtf8() + "\n");
  QByteArray line;
  nbtest::waitUntil(
      [&] {
        m.peakKiB = std::max(m.peakKiB, statusKiB(pid, "VmHWM:"));
        if (probe.canReadLine()) line = probe.readLine().trimmed();
        return !line.isEmpty() || probe.state() == QProcess::NotRunning;
      },
      600000);
  probe.closeWriteChannel();
  probe.waitForFinished(10000);
  m.cpuSeconds = nbbench::childrenCpuSeconds() - cpuBefore;  // start-up included
  const QList<QByteArray> words = line.split(' ');
  if (words.value(0) != "done" || words.value(2).toLongLong() != size) {
    m.error = "export not complete: " + line.toStdString();
  } else {
    m.seconds = words.value(1).toDouble();
    m.fileBytes = words.value(2).toLongLong();
  }
  QDir(folder + "/files").removeRecursively();
  return m;
}

Measure measureExport(const QString& platformUrl, qint64 size) {
  return measureHost(platformUrl, QString("export %1 %2").arg(kExportPath, bench().gateway.token()), size);
}

Measure measureQtFloor(const QString& origin, qint64 size) {
  return measureHost(origin, QString("fetch %1%2 %3").arg(origin, kExportPath, bench().gateway.token()), size);
}

QStringList bearer() { return {"Authorization: Bearer " + bench().gateway.token()}; }

// The two servers: where the file is, made `size` long.
struct Server {
  const char* name;
  QString (*origin)();
  void (*prepare)(qint64 size);
};
const Server kServers[] = {
    {"gateway", [] { return bench().gateway.origin(); }, [](qint64 size) { bench().gateway.setExportSize(size); }},
    {"stream", [] { return bench().stream.origin(); }, [](qint64 size) { bench().stream.setSize(size); }},
};

// The three clients.
struct Client {
  const char* name;
  Measure (*measure)(const QString& origin, qint64 size);
};
const Client kClients[] = {
    {"export", measureExport},
    {"curl",
     [](const QString& origin, qint64 size) {
       return nbbench::measureCurl(origin + kExportPath, bench().caFile, bearer(), bench().dir.filePath("curl.out"), size);
     }},
    {"qt-floor", measureQtFloor},
};

const int kSizesMiB[] = {512};

void registerRows() {
  for (const Client& client : kClients)
    for (const Server& server : kServers)
      for (int mib : kSizesMiB) {
        const std::string row = std::string(client.name) + "/" + server.name + "/" + std::to_string(mib);
        benchmark::RegisterBenchmark(row.c_str(),
                                     [client, server, mib, row](benchmark::State& state) {
                                       const qint64 size = mib * kMiB;
                                       server.prepare(size);
                                       for (auto _ : state) nbbench::report(state, row, client.measure(server.origin(), size));
                                     })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
}

void summary() {
  nbbench::printRows();
  for (const char* row : {"export/gateway/512", "export/stream/512"}) {
    const double worst = nbbench::rowWorstGrowthMiB(row);
    if (worst >= 0)
      printf("  %s: largest growth over idle %.1f MiB (bound 64 MiB): %s\n", row, worst, worst < 64 ? "within" : "EXCEEDED");
  }
  nbbench::printRatio("gateway, 512 MiB", "export/gateway/512", "curl/gateway/512", 1.2);
  nbbench::printRatio("streaming server, 512 MiB", "export/stream/512", "curl/stream/512", 1.2);
  nbbench::printRatio("Qt's own stack, gateway", "qt-floor/gateway/512", "curl/gateway/512", 1.2);
  nbbench::printRatio("Qt's own stack, streaming server", "qt-floor/stream/512", "curl/stream/512", 1.2);
  nbbench::printRatio("export over Qt's stack, gateway", "export/gateway/512", "qt-floor/gateway/512", 1.2);
  nbbench::printRatio("export over Qt's stack, streaming server", "export/stream/512", "qt-floor/stream/512", 1.2);
}

}  // namespace

int main(int argc, char** argv) {
  nbbench::ignoreBrokenPipes();
  nbtest::app();
  registerRows();
  if (!bench().ok) {
    fprintf(stderr, "nubano_export_bench: the servers did not start (NB_BIN_DIR=%s)\n", qPrintable(binDir()));
    bench().gateway.stop();
    return 1;
  }
  const int result = nbbench::runBenchmarks(argc, argv, summary);
  bench().gateway.stop();
  return result;
}
