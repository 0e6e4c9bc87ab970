/*
 * Streams pseudo-random bytes over TLS on loopback, measures curl as a child process, and
 * condenses the figures per row. One server thread takes connections in turn, and each complete
 * answer leaves its time and Accept-Encoding under m_mutex for the caller to read. Measures
 * without an error pass through report into g_results, guarded by g_mutex. The medians, ratios and
 * summary read from there, so they belong after the benchmark run.
 */
#include "DownloadBench.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "nbtesttls/EventLoop.h"

namespace nbbench {

StreamingServer::StreamingServer(const nbtest::TestPki& pki) {
  m_ctx = SSL_CTX_new(TLS_server_method());
  BIO* cert = BIO_new_mem_buf(pki.certPem.constData(), pki.certPem.size());
  BIO* key = BIO_new_mem_buf(pki.keyPem.constData(), pki.keyPem.size());
  X509* x = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
  EVP_PKEY* k = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
  // The context takes its own references to the certificate and key, so both are freed below
  // whatever the outcome.
  m_ok = x && k && SSL_CTX_use_certificate(m_ctx, x) == 1 && SSL_CTX_use_PrivateKey(m_ctx, k) == 1;
  X509_free(x);
  EVP_PKEY_free(k);
  BIO_free(cert);
  BIO_free(key);
  m_pattern.resize(1 << 20);
  // The fixed seed makes the 1 MiB pattern the same in every run, and such bytes hardly compress.
  std::mt19937 random(7);
  for (char& c : m_pattern) c = char(random());
  m_listen = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is left at zero, so the system picks a free one and getsockname reads it back.
  m_ok = m_ok && bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(m_listen, 4) == 0 &&
         getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  m_port = ntohs(addr.sin_port);
  // Started last, once the members serve() uses are set, and whatever m_ok says, so the destructor
  // can join unconditionally.
  m_thread = std::thread([this] { serve(); });
}

StreamingServer::~StreamingServer() {
  // The flag must come before the join, and the join before the socket and context are released,
  // since the thread uses both. An answer in progress is finished first.
  m_stop = true;
  m_thread.join();
  close(m_listen);
  SSL_CTX_free(m_ctx);
}

void StreamingServer::setExtraHeaders(const QList<QPair<QByteArray, QByteArray>>& headers) {
  std::string text;
  // Each pair becomes one header line, so ("name", "x.bin") adds "name: x.bin" and a line end.
  for (const auto& h : headers) text += h.first.toStdString() + ": " + h.second.toStdString() + "\r\n";
  std::lock_guard<std::mutex> lock(m_mutex);
  m_extraHeaders = text;
}

double StreamingServer::lastSeconds() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_seconds;
}

std::string StreamingServer::lastAcceptEncoding() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_encoding;
}

void StreamingServer::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An aborted answer leaves these fields alone, so without a reset the previous download's
  // figures would still be read.
  m_seconds = 0;
  m_encoding.clear();
}

void StreamingServer::serve() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    // The 100 ms limit lets an idle thread notice m_stop.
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

void StreamingServer::answer(SSL* ssl) {
  std::string request;
  char buffer[4096];
  // A request may arrive in several reads, so they are collected up to the blank line that ends
  // the headers.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, size_t(n));
  }
  // The clock starts once the headers are in, so the TLS handshake is not counted.
  const auto start = std::chrono::steady_clock::now();
  std::string encoding;
  // Header names ignore case, so the search uses a lowered copy. Its offsets fit the request too,
  // which keeps the value's own case.
  std::string lower = request;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const size_t at = lower.find("\r\naccept-encoding:");
  if (at != std::string::npos) {
    // 18 is the length of the searched text: the line break's 2 and the name and colon's 16. "
    // gzip, br" is cut out here and loses its leading space below.
    const size_t from = at + 18, end = request.find("\r\n", from);
    encoding = request.substr(from, end - from);
    encoding.erase(0, encoding.find_first_not_of(' '));
  }
  std::string extra;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    extra = m_extraHeaders;
  }
  // Read once, so the Content-Length and the bytes sent agree even if setSize is called meanwhile.
  const qint64 size = m_size;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n" + extra +
                           "Content-Length: " + std::to_string(size) + "\r\n\r\n";
  if (SSL_write(ssl, head.data(), int(head.size())) <= 0) return;
  for (qint64 sent = 0; sent < size;) {
    // The pattern repeats until the size is reached: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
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

qint64 statusKiB(qint64 pid, const char* field) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (pid <= 0 || !status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(strlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  // Seconds and microseconds are summed apart: 1 s + 2 s and 700000 + 600000 us give 4.3.
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Measure measureCurl(const QString& url, const QString& caFile, const QStringList& headers, const QString& out,
                    qint64 expectedBytes) {
  Measure m;
  QStringList args{"-sS", "--cacert", caFile, "-o", out, "-w", "%{time_total}"};
  for (const QString& h : headers) args << "-H" << h;
  args << url;
  QProcess curl;
  // Taken before the start, so that the difference after curl has been waited for covers its whole
  // run.
  const double cpuBefore = childrenCpuSeconds();
  curl.start("curl", args);
  if (!curl.waitForStarted(5000)) {
    m.error = "no curl";
    return m;
  }
  const qint64 pid = curl.processId();
  m.idleKiB = statusKiB(pid, "VmRSS:");
  nbtest::waitUntil(
      [&] {
        // The peak can be read only while curl lives, so it is sampled on each check; max keeps a
        // late -1 from replacing it.
        m.peakKiB = std::max(m.peakKiB, statusKiB(pid, "VmHWM:"));
        return curl.state() == QProcess::NotRunning;
      },
      600000);
  curl.waitForFinished(30000);
  m.cpuSeconds = childrenCpuSeconds() - cpuBefore;
  // The body goes to the file, so standard output holds nothing but the total time.
  m.seconds = curl.readAllStandardOutput().trimmed().toDouble();
  m.fileBytes = QFileInfo(out).size();
  if (curl.exitCode() != 0 || m.fileBytes != expectedBytes) m.error = curl.readAllStandardError().toStdString();
  QFile::remove(out);
  return m;
}

namespace {
std::mutex g_mutex;
// One entry per reported run, under its row's name; the map's order is also the order of the
// summary.
std::map<std::string, std::vector<Measure>> g_results;
}  // namespace

void report(benchmark::State& state, const std::string& row, const Measure& m) {
  if (!m.error.empty()) {
    // A failed run is not stored, so it cannot distort the medians.
    state.SkipWithError(m.error.c_str());
    return;
  }
  // Counts only for benchmarks registered with manual time.
  state.SetIterationTime(m.seconds);
  const double mib = double(m.fileBytes) / double(kMiB);
  state.counters["idle_MiB"] = double(m.idleKiB) / 1024;
  state.counters["peak_MiB"] = double(m.peakKiB) / 1024;
  state.counters["growth_MiB"] = double(m.peakKiB - m.idleKiB) / 1024;
  state.counters["MiB_per_s"] = mib / m.seconds;
  if (m.cpuSeconds >= 0) state.counters["cpu_s"] = m.cpuSeconds;
  state.SetBytesProcessed(m.fileBytes);
  if (!m.encoding.empty()) state.SetLabel("Accept-Encoding: " + m.encoding);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_results[row].push_back(m);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // An even count takes the upper middle value, not the mean: 1, 2, 3, 4 gives 3.
  return v.empty() ? 0 : v[v.size() / 2];
}

double rowSeconds(const std::string& row) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<double> s;
  for (const Measure& m : g_results[row]) s.push_back(m.seconds);
  return median(s);
}

double rowWorstGrowthMiB(const std::string& row) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = g_results.find(row);
  if (it == g_results.end() || it->second.empty()) return -1;
  // Starting from zero reports a row that never grew as 0, distinct from -1 for no run.
  double worst = 0;
  for (const Measure& m : it->second) worst = std::max(worst, double(m.peakKiB - m.idleKiB) / 1024);
  return worst;
}

void printRows() {
  // Held throughout, so rowSeconds and rowWorstGrowthMiB must not be called from here: they take
  // the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(g_mutex);
  printf("\nSummary (medians over the repetitions)\n");
  for (const auto& row : g_results) {
    std::vector<double> idle, peak, growth, seconds, cpu;
    for (const Measure& m : row.second) {
      idle.push_back(double(m.idleKiB) / 1024);
      peak.push_back(double(m.peakKiB) / 1024);
      // Growth has its own median and need not equal median peak less median idle: idle 10, 20, 30
      // with peak 20, 50, 40 gives 10, not 20.
      growth.push_back(double(m.peakKiB - m.idleKiB) / 1024);
      seconds.push_back(m.seconds);
      if (m.cpuSeconds >= 0) cpu.push_back(m.cpuSeconds);
    }
    printf("  %-24s idle %7.1f MiB  peak %7.1f MiB  growth %7.1f MiB  %6.2f s", row.first.c_str(), median(idle),
           median(peak), median(growth), median(seconds));
    if (!cpu.empty()) printf("  (processor %5.2f s)", median(cpu));
    printf("\n");
  }
}

void printRatio(const char* what, const std::string& row, const std::string& baseline, double bound) {
  const double a = rowSeconds(row), b = rowSeconds(baseline);
  // A row without runs has a median of 0, so this also prevents a division by zero.
  if (a <= 0 || b <= 0) return;
  printf("  %s: %s %.2f s / %s %.2f s = %.2f (bound %.1f: %s)\n", what, row.c_str(), a, baseline.c_str(), b, a / b,
         bound, a / b <= bound ? "within" : "EXCEEDED");
}

// Applies to the whole process. A write to a closed connection then fails with an error, on which
// answer() returns, instead of ending the program.
void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

int runBenchmarks(int argc, char** argv, void (*summary)()) {
  // Removes the library's own flags from argv before the run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  summary();
  benchmark::Shutdown();
  return 0;
}

}  // namespace nbbench
