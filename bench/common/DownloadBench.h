#pragma once
// What the download benchmarks share: an HTTPS server on 127.0.0.1 that streams a large body as
// fast as the client takes it and times each answer, the resident memory of a process read from
// /proc, curl as the baseline client with the same CA, and the per-row figures with their summary.
// Used by update_download_bench (Update's package download) and nubano_export_bench (the export).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nbtesttls/TestPki.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace nbbench {

constexpr qint64 kMiB = 1024 * 1024;

// Answers every GET with `size` bytes of a fixed pattern and the extra headers, and times each
// answer from the request to its last byte.
class StreamingServer {
 public:
  explicit StreamingServer(const nbtest::TestPki& pki);
  ~StreamingServer();
  bool ok() const { return m_ok; }
  quint16 port() const { return m_port; }
  void setSize(qint64 size) { m_size = size; }
  // Sent with every answer from now on ("name: x.bin", ...).
  void setExtraHeaders(const QList<QPair<QByteArray, QByteArray>>& headers);
  QString origin() const { return QString("https://127.0.0.1:%1").arg(m_port); }
  QString url(const QString& name) const { return origin() + "/packages/" + name; }
  // Seconds of the last complete answer; 0 when none was.
  double lastSeconds();
  std::string lastAcceptEncoding();
  void reset();

 private:
  void serve();
  void answer(SSL* ssl);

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
  std::string m_extraHeaders;
  std::thread m_thread;
};

// A value from /proc/<pid>/status in KiB ("VmRSS:", "VmHWM:"); -1 when the process is gone.
qint64 statusKiB(qint64 pid, const char* field);
// User + system seconds of the children this process has waited for, all together; the
// difference around one child's run is that child's processor time.
double childrenCpuSeconds();

struct Measure {
  double seconds = 0;
  double cpuSeconds = -1;  // the client process's user + system time; -1 unknown
  qint64 idleKiB = -1;
  qint64 peakKiB = -1;
  qint64 fileBytes = 0;
  std::string encoding;  // the Accept-Encoding asked for, when the server saw it
  std::string error;
};

// curl fetching `url` into `out` with the CA file and extra request headers ("Name: value"); the
// time is curl's own total (callers with a StreamingServer take the server's time instead).
Measure measureCurl(const QString& url, const QString& caFile, const QStringList& headers, const QString& out,
                    qint64 expectedBytes);

// Records a row's figures (time as manual time, memory as counters) for the summary.
void report(benchmark::State& state, const std::string& row, const Measure& m);
double median(std::vector<double> v);
// Median seconds of a row; 0 when the row has no run.
double rowSeconds(const std::string& row);
// The largest growth over idle of a row, in MiB; -1 when the row has no run.
double rowWorstGrowthMiB(const std::string& row);
// One line per row: medians of idle, peak, growth and time.
void printRows();
// A client that stops reading must not end the benchmark's servers.
void ignoreBrokenPipes();
// Runs the benchmarks the command line selects, then the summary; returns main's result.
int runBenchmarks(int argc, char** argv, void (*summary)());
// "<a> s / <b> s = ratio (bound 1.2: within|EXCEEDED)" for two rows, when both ran.
void printRatio(const char* what, const std::string& row, const std::string& baseline, double bound);

}  // namespace nbbench
