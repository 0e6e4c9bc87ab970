// Memory and time of Update's package download: the real Update program, run as a process under
// the X display (xvfb-run) and clicked as its user clicks it, fetches a large package over HTTPS
// on 127.0.0.1 from a streaming server of this program; its resident memory is sampled from
// /proc. curl fetches the same package with the same CA in the same run, as the baseline; an
// older Update build may be measured too (UPDATE_BASELINE_BIN=<its Update executable>).
//
//   xvfb-run -a build/bench/update_download_bench --benchmark_repetitions=3
//
// Rows: <client>/<MiB>. Counters: idle_MiB (the window shown, before the click), peak_MiB (the
// process's high-water mark), growth_MiB (peak - idle; target under 64 MiB), MiB_per_s. The
// summary after the table gives the bound and Update's time over curl's for 512 MiB.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "UpdateTestSupport.h"
#include "nbtesttls/EventLoop.h"
#include "nbtesttls/TestPki.h"

namespace {

const qint64 kMiB = 1024 * 1024;

// An HTTPS server on 127.0.0.1 that answers every GET with `size` bytes of a fixed pattern, sent
// as fast as the client takes them, and times each answer from the request to its last byte.
class StreamingServer {
 public:
  explicit StreamingServer(const nbtest::TestPki& pki) {
    m_ctx = SSL_CTX_new(TLS_server_method());
    BIO* cert = BIO_new_mem_buf(pki.certPem.constData(), pki.certPem.size());
    BIO* key = BIO_new_mem_buf(pki.keyPem.constData(), pki.keyPem.size());
    X509* x = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
    EVP_PKEY* k = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
    m_ok = x && k && SSL_CTX_use_certificate(m_ctx, x) == 1 && SSL_CTX_use_PrivateKey(m_ctx, k) == 1;
    X509_free(x);
    EVP_PKEY_free(k);
    BIO_free(cert);
    BIO_free(key);
    m_pattern.resize(1 << 20);
    std::mt19937 random(7);
    for (char& c : m_pattern) c = char(random());
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    m_ok = m_ok && bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(m_listen, 4) == 0 &&
           getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~StreamingServer() {
    m_stop = true;
    m_thread.join();
    close(m_listen);
    SSL_CTX_free(m_ctx);
  }
  bool ok() const { return m_ok; }
  void setSize(qint64 size) { m_size = size; }
  QString url(const QString& name) const { return QString("https://127.0.0.1:%1/packages/%2").arg(m_port).arg(name); }
  // Seconds of the last complete answer; 0 when none was.
  double lastSeconds() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seconds;
  }
  std::string lastAcceptEncoding() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_encoding;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seconds = 0;
    m_encoding.clear();
  }

 private:
  void serve() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int fd = accept(m_listen, nullptr, nullptr);
      if (fd < 0) continue;
      SSL* ssl = SSL_new(m_ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      close(fd);
    }
  }
  void answer(SSL* ssl) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, size_t(n));
    }
    const auto start = std::chrono::steady_clock::now();
    std::string encoding;
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t at = lower.find("\r\naccept-encoding:");
    if (at != std::string::npos) {
      const size_t from = at + 18, end = request.find("\r\n", from);
      encoding = request.substr(from, end - from);
      encoding.erase(0, encoding.find_first_not_of(' '));
    }
    const qint64 size = m_size;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(size) + "\r\n\r\n";
    if (SSL_write(ssl, head.data(), int(head.size())) <= 0) return;
    for (qint64 sent = 0; sent < size;) {
      const int n = int(std::min<qint64>(size - sent, qint64(m_pattern.size())));
      const int w = SSL_write(ssl, m_pattern.data(), n);
      if (w <= 0) return;
      sent += w;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seconds = seconds;
    m_encoding = encoding;
  }

  SSL_CTX* m_ctx = nullptr;
  bool m_ok = false;
  int m_listen = -1;
  quint16 m_port = 0;
  std::vector<char> m_pattern;
  std::atomic<qint64> m_size{0};
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  double m_seconds = 0;
  std::string m_encoding;
  std::thread m_thread;
};

// A value from /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when the process is gone.
qint64 statusKiB(qint64 pid, const char* field) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (pid <= 0 || !status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(strlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

struct Measure {
  double seconds = 0;
  qint64 idleKiB = -1;
  qint64 peakKiB = -1;
  qint64 fileBytes = 0;
  std::string encoding;  // the Accept-Encoding asked for
  std::string error;
};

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
  Measure m;
  const QString out = b.dir.filePath("curl.out");
  b.server.setSize(size);
  b.server.reset();
  QProcess curl;
  curl.start("curl", {"-sS", "--cacert", b.caFile, "-o", out, b.server.url("pkg.zip")});
  if (!curl.waitForStarted(5000)) {
    m.error = "no curl";
    return m;
  }
  const qint64 pid = curl.processId();
  m.idleKiB = statusKiB(pid, "VmRSS:");
  nbtest::waitUntil(
      [&] {
        m.peakKiB = std::max(m.peakKiB, statusKiB(pid, "VmHWM:"));
        return curl.state() == QProcess::NotRunning;
      },
      600000);
  curl.waitForFinished(30000);
  m.seconds = b.server.lastSeconds();
  m.fileBytes = QFileInfo(out).size();
  m.encoding = b.server.lastAcceptEncoding();
  if (curl.exitCode() != 0 || m.fileBytes != size) m.error = curl.readAllStandardError().toStdString();
  QFile::remove(out);
  return m;
}

// Figures per row, for the summary.
std::mutex g_mutex;
std::map<std::string, std::vector<Measure>> g_results;

void report(benchmark::State& state, const std::string& row, const Measure& m) {
  if (!m.error.empty()) {
    state.SkipWithError(m.error.c_str());
    return;
  }
  state.SetIterationTime(m.seconds);
  const double mib = double(m.fileBytes) / double(kMiB);
  state.counters["idle_MiB"] = double(m.idleKiB) / 1024;
  state.counters["peak_MiB"] = double(m.peakKiB) / 1024;
  state.counters["growth_MiB"] = double(m.peakKiB - m.idleKiB) / 1024;
  state.counters["MiB_per_s"] = mib / m.seconds;
  state.SetBytesProcessed(m.fileBytes);
  state.SetLabel("Accept-Encoding: " + (m.encoding.empty() ? std::string("(none)") : m.encoding));
  std::lock_guard<std::mutex> lock(g_mutex);
  g_results[row].push_back(m);
}

QString updateBinary() {
  const QString dir = qEnvironmentVariable("NB_BIN_DIR", QStringLiteral(NB_BIN_DIR));
  return dir + "/Update";
}

void BM_Update(benchmark::State& state) {
  const qint64 size = state.range(0) * kMiB;
  for (auto _ : state) report(state, "Update/" + std::to_string(state.range(0)), measureUpdate(updateBinary(), size));
}

void BM_Curl(benchmark::State& state) {
  const qint64 size = state.range(0) * kMiB;
  for (auto _ : state) report(state, "curl/" + std::to_string(state.range(0)), measureCurl(size));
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
  for (auto _ : state) report(state, "baseline Update/" + std::to_string(state.range(0)), measureUpdate(binary, size));
}

BENCHMARK(BM_Update)->Arg(1536)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl)->Arg(1536)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineUpdate)->Arg(1536)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void summary() {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto seconds = [](const std::vector<Measure>& runs) {
    std::vector<double> s;
    for (const Measure& m : runs) s.push_back(m.seconds);
    return median(s);
  };
  printf("\nSummary (medians over the repetitions)\n");
  for (const auto& row : g_results) {
    std::vector<double> idle, peak, growth;
    for (const Measure& m : row.second) {
      idle.push_back(double(m.idleKiB) / 1024);
      peak.push_back(double(m.peakKiB) / 1024);
      growth.push_back(double(m.peakKiB - m.idleKiB) / 1024);
    }
    printf("  %-22s idle %7.1f MiB  peak %7.1f MiB  growth %7.1f MiB  %6.2f s\n", row.first.c_str(), median(idle),
           median(peak), median(growth), seconds(row.second));
  }
  const auto update = g_results.find("Update/1536");
  if (update != g_results.end()) {
    double worst = 0;
    for (const Measure& m : update->second) worst = std::max(worst, double(m.peakKiB - m.idleKiB) / 1024);
    printf("  Update 1536 MiB: largest growth over idle %.1f MiB (bound 64 MiB): %s\n", worst,
           worst < 64 ? "within" : "EXCEEDED");
  }
  const auto u = g_results.find("Update/512"), c = g_results.find("curl/512");
  if (u != g_results.end() && c != g_results.end() && seconds(c->second) > 0)
    printf("  512 MiB: Update %.2f s / curl %.2f s = %.2f\n", seconds(u->second), seconds(c->second),
           seconds(u->second) / seconds(c->second));
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);  // a client that stops reading must not end the server
  updatetest::app();
  if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable("xdotool").isEmpty()) {
    fprintf(stderr, "update_download_bench: needs an X display (xvfb-run -a) and xdotool\n");
    return 1;
  }
  if (!bench().server.ok()) {
    fprintf(stderr, "update_download_bench: the HTTPS server did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  summary();
  benchmark::Shutdown();
  return 0;
}
