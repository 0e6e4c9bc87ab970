// The export request against the in-process gateway over HTTPS: both kinds of export with their
// progress, names, the origin check, request types, and every failure, each leaving no file; and
// its channel's bound on what waits for a busy listener.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <signal.h>
#include <atomic>
#include <sys/resource.h>

#include "Common/CNetWork.h"
#include "Common/CNetWorkListener.h"
#include "CommonExportManager/CCommonExportNetworkRequest.h"
#include "CommonExportManager/CExportChannel.h"
#include "nbservice/Exports.h"
#include "pages_support.h"

using namespace PagesTest;
using WindowTest::gateway;
using Request = CCommonExportNetworkRequest;

namespace {

// What the request reported, one line per signal: "finished", "network:<code>", "file:<code>".
struct Outcome {
  QStringList events;
  QList<qint64> progress;
  QStringList texts;
  // Looks at the last entry alone. An empty list means the export still runs, and a progress
  // report does not count as an end because it goes into its own list.
  bool ended() const {
    return !events.isEmpty() && (events.last() == "finished" || events.last().startsWith("network:") ||
                                 events.last().startsWith("file:"));
  }
};

// One request object serves every run within a test, so the loops over cases also show that a
// refused or failed export leaves nothing behind that disturbs the next one.
class ExportRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    gateway().reset();
    m_token = logIn();
    // A fatal failure here makes gtest skip the test body, so no test runs without a token or a
    // folder.
    ASSERT_FALSE(m_token.isEmpty());
    ASSERT_TRUE(m_dir.isValid());
    // None of these connections names a receiver, so each lambda runs directly inside the emit.
    // That is why the cancel test can read the events right after its call, without spinning the
    // event loop.
    QObject::connect(&m_request, &Request::sgnExportFinished, [this] { m_out.events << "finished"; });
    QObject::connect(&m_request, &Request::sgnNetworkError, [this](int code, QString text) {
      m_out.events << QString("network:%1").arg(code);
      m_out.texts << text;
    });
    QObject::connect(&m_request, &Request::sgnExportError, [this](int code, QString text) {
      m_out.events << QString("file:%1").arg(code);
      m_out.texts << text;
    });
    QObject::connect(&m_request, &Request::sgnExportProgress, [this](qint64 p) { m_out.progress << p; });
  }
  // The time-out is static and outlives the fixture. Restoring it here rather than at the end of
  // the test that lowers it also covers a test that leaves early on a failed ASSERT.
  void TearDown() override { Common::CNetWork::setTimeOutMs(10000); }

  // The request type keeps the struct's own default, which the first test sees arrive as GET.
  // Tests that need another type, folder or size change the returned copy.
  networkParams_t order(const QByteArray& path, const QString& name = QString()) const {
    networkParams_t p;
    p.requestUrl = QString::fromUtf8(path);
    p.token = m_token;
    p.saveDir = m_dir.path();
    p.name = name;
    return p;
  }
  // Runs one export to its end.
  Outcome run(const networkParams_t& p, int timeoutMs = 10000) {
    // Cleared before the order is given, so a report made during the call itself is kept. It also
    // means that a late word about an earlier export would land in this outcome.
    m_out = Outcome();
    m_request.onExportNetworkRequest(p);
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
    // After a time-out the caller gets the incomplete list, and its own comparison fails too.
    EXPECT_TRUE(waitUntil([&] { return m_out.ended(); }, timeoutMs)) << m_out.events.join(",").toStdString();
    nbtest::spin(50);  // nothing more may follow
    return m_out;
  }
  // QDir::System makes entryList show broken links as well, and QDir::Hidden shows names with a
  // leading dot, so a leftover of either sort is noticed. Without an argument it lists the
  // fixture's folder; subfolders are not entered.
  QStringList files(const QString& dir = QString()) const {
    return QDir(dir.isEmpty() ? m_dir.path() : dir).entryList(QDir::Files | QDir::System | QDir::Hidden);
  }
  QByteArray read(const QString& name) const {
    QFile f(m_dir.filePath(name));
    // The marker keeps a file that could not be opened apart from one that is there but empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  static nbservice::ExportFile file(const QByteArray& path, qint64 size, const QByteArray& name) {
    nbservice::ExportFile f;
    f.path = path;
    f.size = size;
    f.name = name;
    return f;
  }
  // With no request recorded the index is -1, for which value() gives a default request instead of
  // failing. The comparisons that follow then report the mismatch.
  nbservice::HttpRequest lastGatewayRequest() const { return gateway().requests().value(gateway().requests().size() - 1); }

  QString m_token;
  // Declared before the request, so it is destroyed after it: the folder still exists while the
  // request shuts down.
  QTemporaryDir m_dir;
  Request m_request;
  Outcome m_out;
};

}  // namespace

TEST_F(ExportRequest, BothKindsArriveWholeWithTheirProgress) {
  nbservice::ExportFile plain = file("/gateway/export/plain", 700 * 1024, "plain.bin");
  gateway().setExport(plain);
  // The 5000 bytes become 6668 Base64 characters (1667 groups of 4) with JSON around them.
  // Measured against 5000 the progress would end above 130, so the 100 expected below shows that
  // the envelope's size is the base.
  nbservice::ExportFile base64 = file("/gateway/export/b64", 5000, "picture.png");
  base64.base64 = true;
  gateway().setExport(base64);

  Outcome o = run(order("/gateway/export/plain", "page-name.bin"));
  EXPECT_EQ(o.events, QStringList({"finished"}));
  EXPECT_EQ(files(), QStringList({"plain.bin"}));  // the reply's name wins
  EXPECT_EQ(read("plain.bin"), nbservice::exportFileBytes(plain));
  ASSERT_FALSE(o.progress.isEmpty());
  EXPECT_EQ(o.progress.last(), 100);
  // Equal neighbours are allowed, since two blocks may fall within the same percent; a step back
  // is not.
  for (int i = 1; i < o.progress.size(); ++i) EXPECT_LE(o.progress[i - 1], o.progress[i]);
  const nbservice::HttpRequest sent = lastGatewayRequest();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_TRUE(sent.tls);
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + m_token.toUtf8());
  EXPECT_EQ(sent.header("Accept-Language"), "zh-CN");
  EXPECT_EQ(sent.header("Content-Type"), "application/json;charset=utf-8");
  EXPECT_EQ(sent.header("timeOffset"), Common::CNetWork::currentTimeOffset().toUtf8());
  EXPECT_TRUE(sent.body.isEmpty());

  o = run(order("/gateway/export/b64"));
  EXPECT_EQ(o.events, QStringList({"finished"}));
  EXPECT_EQ(read("picture.png"), nbservice::exportFileBytes(base64));
  EXPECT_EQ(o.progress.last(), 100);  // of the envelope's bytes
}

TEST_F(ExportRequest, TheReplysSizeHeaderAloneDrivesTheProgress) {
  // The percentage is bytes received * 100 / header value, and it is not capped: 4000 bytes
  // against a header of 1000 give 400, against 8000 they give 50. Without a usable number no
  // progress is reported at all, yet the export still finishes.
  struct Case {
    const char* why;
    bool sendSize;
    QByteArray sizeHeader;
    bool anyProgress;
    // Compared only where progress is expected; the zeros in the other rows are fillers.
    qint64 last;
  } cases[] = {
      {"no size header", false, QByteArray(), false, 0},
      {"not a number", true, "12k", false, 0},
      {"smaller than the body", true, "1000", true, 4000 * 100 / 1000},
      {"larger than the body", true, "8000", true, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The file name is made from the case's text, "no-size-header.bin" for instance, so that no
    // case meets a name already taken by an earlier one.
    nbservice::ExportFile f = file("/gateway/export/sized", 4000, QByteArray(c.why).replace(' ', '-') + ".bin");
    f.sendSize = c.sendSize;
    f.sizeHeader = c.sizeHeader;
    gateway().setExport(f);
    networkParams_t p = order(f.path);
    p.size = 4000;  // what the page said is never the denominator
    const Outcome o = run(p);
    EXPECT_EQ(o.events, QStringList({"finished"}));
    EXPECT_EQ(!o.progress.isEmpty(), c.anyProgress);
    if (c.anyProgress) {
      EXPECT_EQ(o.progress.last(), c.last);
    }
  }
}

// A null header and an empty one differ. With null the reply has no name and the page's is used;
// an empty name counts as the reply's answer, so it leads to "NoName" even though the page offered
// "page.pdf".
TEST_F(ExportRequest, NamesComeFromTheReplyThenThePageThenNoName) {
  struct Case {
    QByteArray header;  // null: none
    QString page;
    QString written;
  } cases[] = {
      {"report.pdf", "page.pdf", "report.pdf"},
      {QByteArray(), "page.pdf", "page.pdf"},
      {QByteArray(), "", "NoName"},
      {"", "page.pdf", "NoName"},
      {"报表 2026.xlsx", "", "报表 2026.xlsx"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, because "NoName" is expected twice and the second one would
    // otherwise be written as "NoName(1)".
    QTemporaryDir dir;
    gateway().setExport(file("/gateway/export/named", 10, c.header));
    networkParams_t p = order("/gateway/export/named", c.page);
    p.saveDir = dir.path();
    EXPECT_EQ(run(p).events, QStringList({"finished"})) << c.written.toStdString();
    EXPECT_EQ(files(dir.path()), QStringList({c.written}));
  }
}

TEST_F(ExportRequest, ATakenNameGetsTheNextFreeNumberInTheFileName) {
  // A folder with a dot in its name: the number goes into the file name all the same.
  const QString folder = m_dir.filePath("v1.2");
  ASSERT_TRUE(QDir().mkpath(folder));
  // The cases build on each other in one folder, so their order matters: "after" is the folder's
  // whole content once that case has run, not just the file it added.
  struct Case {
    QByteArray name;
    QStringList after;
  } cases[] = {
      {"a.pdf", {"a.pdf"}},
      {"a.pdf", {"a(1).pdf", "a.pdf"}},
      {"a.pdf", {"a(1).pdf", "a(2).pdf", "a.pdf"}},
      {"NoName", {"NoName", "a(1).pdf", "a(2).pdf", "a.pdf"}},
      {"NoName", {"NoName", "NoName(1)", "a(1).pdf", "a(2).pdf", "a.pdf"}},
  };
  for (const Case& c : cases) {
    gateway().setExport(file("/gateway/export/again", 10, c.name));
    networkParams_t p = order("/gateway/export/again");
    p.saveDir = folder;
    EXPECT_EQ(run(p).events, QStringList({"finished"}));
    QStringList got = files(folder);
    // Sorted again by plain character codes, which the expected lists follow: "(" comes before "."
    // and so "a(1).pdf" before "a.pdf", and the capital N comes before the small a.
    got.sort();
    EXPECT_EQ(got, c.after);
  }
  // "NoName" has no dot of its own. Were the number put before the last dot of the whole path, it
  // would give "v1(1).2/NoName" and a second entry would show up here.
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"v1.2"}));
}

TEST_F(ExportRequest, AnExistingFileOrLinkIsNeverWrittenThrough) {
  QFile kept(m_dir.filePath("a.txt"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("mine");
  kept.close();
  QTemporaryDir elsewhere;
  const QString outside = elsewhere.filePath("outside.txt");
  // QFile::exists() follows links and says false for one whose target is missing. A check with it
  // alone would take "b.txt" for free, and opening that name would create the target in the other
  // folder.
  ASSERT_TRUE(QFile::link(outside, m_dir.filePath("b.txt")));  // leads nowhere yet
  for (const char* name : {"a.txt", "b.txt"}) {
    gateway().setExport(file("/gateway/export/taken", 10, name));
    EXPECT_EQ(run(order("/gateway/export/taken")).events, QStringList({"finished"})) << name;
  }
  EXPECT_EQ(read("a.txt"), "mine");
  EXPECT_EQ(read("a(1).txt"), nbservice::exportPattern(0, 10));
  EXPECT_EQ(read("b(1).txt"), nbservice::exportPattern(0, 10));
  // The target must still be missing: this shows that the link was passed over, not written
  // through and then numbered.
  EXPECT_FALSE(QFileInfo::exists(outside));
}

TEST_F(ExportRequest, NamesThatAreNoPlainFileNameAreRefused) {
  // Two levels deep, so that "../up.txt" and "../../up.txt" would both still land inside the
  // temporary folder, where the search at the end of the test can find them.
  const QString folder = m_dir.filePath("in/here");
  ASSERT_TRUE(QDir().mkpath(folder));
  // Besides path separators and the two dot names, the list has control characters and the
  // backslash, which is refused here although it is an ordinary character in a Unix file name.
  const QByteArray names[] = {"../up.txt", "../../up.txt", "sub/x.txt", "/etc/passwd", "..", ".", "a\\b.txt",
                              "..\\up.txt", "tab\there.txt", QByteArray("nul\x01.txt")};
  for (const QByteArray& name : names) {
    SCOPED_TRACE(name.toStdString());
    gateway().setExport(file("/gateway/export/unsafe", 64 * 1024, name));
    networkParams_t p = order("/gateway/export/unsafe");
    p.saveDir = folder;
    const Outcome o = run(p);
    // Exactly one event: giving up the rest of the 64 KiB body must not add a network error after
    // the refusal.
    EXPECT_EQ(o.events, QStringList({QString("file:%1").arg(Request::kErrorNameRefused)}));
  }
  // The page's own name, with no name in the reply (a line break cannot be in a header).
  gateway().setExport(file("/gateway/export/unnamed", 10, QByteArray()));
  for (const char* name : {"../page.txt", "line\nbreak.txt", "sub/page.txt"}) {
    networkParams_t p = order("/gateway/export/unnamed", name);
    p.saveDir = folder;
    EXPECT_EQ(run(p).events, QStringList({QString("file:%1").arg(Request::kErrorNameRefused)})) << name;
  }
  // Nothing was written anywhere under the temporary folder.
  QStringList all;
  // Each level is listed by itself because files() does not descend into subfolders.
  for (const QString& d : {m_dir.path(), m_dir.filePath("in"), folder}) all += files(d);
  EXPECT_TRUE(all.isEmpty()) << all.join(",").toStdString();
  EXPECT_FALSE(QFileInfo::exists("/etc/passwd.tmp"));
}

TEST_F(ExportRequest, PathsThatLeaveThePlatformAreRefusedBeforeAnythingIsSent) {
  // Placed straight behind a host name, each of the first four would change where the request
  // goes: "@" turns the host into user information, a leading dot lengthens the host name, and a
  // colon sets the port.
  const QString refused[] = {"@evil.invalid/gateway/export/alarmRecords", ".evil.invalid/x", ":1/x", ":443/x",
                             "https://evil.invalid/x", "evil.invalid/x", "@127.0.0.1/x"};
  for (const QString& path : refused) {
    SCOPED_TRACE(path.toStdString());
    // Emptied for each path, so that the check after the run speaks of this path alone.
    gateway().clearRequests();
    networkParams_t p = order("");
    p.requestUrl = path;
    EXPECT_EQ(run(p).events, QStringList({QString("network:%1").arg(Request::kErrorUrlRefused)}));
    EXPECT_TRUE(gateway().requests().isEmpty());
  }
  // The counter-check: an ordinary path on the same request object still goes through after all
  // the refusals.
  EXPECT_EQ(run(order("/gateway/export/alarmRecords")).events, QStringList({"finished"}));
  EXPECT_EQ(read("alarm-records.csv").left(5), "time,");
}

// Only the all-capital and all-small spellings count. "Get" and "Post" are turned down like an
// unknown method, so the comparison is not simply one that ignores case.
TEST_F(ExportRequest, GetAndPostAsThePageNamesThemAndNothingElse) {
  struct Case {
    const char* type;
    const char* method;  // nullptr: nothing is sent
  } cases[] = {{"GET", "GET"}, {"get", "GET"}, {"POST", "POST"}, {"post", "POST"},
               {"Get", nullptr}, {"Post", nullptr}, {"", nullptr}, {"PUT", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    gateway().clearRequests();
    networkParams_t p = order("/gateway/export/alarmRecords");
    p.requestType = c.type;
    // Set for every case, GET included, so the empty body expected there shows that the parameters
    // are left out on purpose. The character outside ASCII shows that a POST body goes out as
    // UTF-8.
    p.requestParams = R"({"day":"2026-12-18","name":"门"})";
    const Outcome o = run(p);
    if (!c.method) {
      EXPECT_EQ(o.events, QStringList({QString("network:%1").arg(Request::kErrorRequestType)}));
      EXPECT_TRUE(gateway().requests().isEmpty());
      continue;
    }
    EXPECT_EQ(o.events, QStringList({"finished"}));
    const nbservice::HttpRequest sent = lastGatewayRequest();
    EXPECT_EQ(sent.method, c.method);
    if (sent.method == "POST") {
      EXPECT_EQ(sent.body, p.requestParams.toUtf8());
      EXPECT_EQ(sent.signature, "ok");
    } else {
      EXPECT_TRUE(sent.body.isEmpty());
    }
  }
}

TEST_F(ExportRequest, FailedTransfersLeaveNoFileAndNeverReportFinished) {
  // Short enough for the silent transfer to be aborted long before run() gives up after its own 10
  // seconds.
  Common::CNetWork::setTimeOutMs(600);
  auto scripted = [](int status, const QByteArray& body) {
    nbservice::HttpReply r;
    r.status = status;
    r.body = body;
    // Even the error replies carry a name and a size, so a request that opened its file on the
    // headers alone, without looking at the status, would leave "error-page.html" behind.
    r.headers = {{"name", "error-page.html"}, {"size", QByteArray::number(body.size())}};
    return r;
  };
  struct Case {
    const char* why;
    std::function<void()> arrange;
    // Where Qt itself reports the failure the number is its NetworkError value, such as 203 for
    // content not found or 5 for a cancelled operation. The 302 and the empty 200 end with codes
    // of the request's own.
    QString event;
  } cases[] = {
      {"server error with a body",
       [&] { gateway().script({"", "/gateway/export/x", scripted(500, "<html>internal error</html>"), 1}); },
       "network:401"},  // QNetworkReply::InternalServerError
      {"not found with a body", [&] { gateway().script({"", "/gateway/export/x", scripted(404, "missing"), 1}); },
       "network:203"},
      {"redirect with a body", [&] { gateway().script({"", "/gateway/export/x", scripted(302, "moved"), 1}); },
       QString("network:%1").arg(Request::kErrorReplyStatus)},
      {"empty reply", [&] { gateway().script({"", "/gateway/export/x", scripted(200, ""), 1}); },
       QString("network:%1").arg(Request::kErrorNoFile)},
      {"connection closed halfway",
       [&] {
         nbservice::ExportFile f = file("/gateway/export/x", 2 << 20, "cut.bin");
         f.closeAfterBytes = 1 << 20;
         gateway().setExport(f);
       },
       "network:2"},  // RemoteHostClosedError
      {"silence halfway",
       [&] {
         nbservice::ExportFile f = file("/gateway/export/x", 2 << 20, "stalled.bin");
         f.stallAfterBytes = 300 * 1024;
         gateway().setExport(f);
       },
       "network:5"},  // the time-out aborts the request
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // All cases share one path, so whatever an earlier case set up for it has to go before the
    // next is arranged.
    gateway().clearScripts();
    gateway().clearExports();
    c.arrange();
    const Outcome o = run(order("/gateway/export/x"));
    EXPECT_EQ(o.events, QStringList({c.event}));
    EXPECT_TRUE(files().isEmpty()) << files().join(",").toStdString();
    // The request must also be idle again, not merely have reported its error.
    EXPECT_FALSE(m_request.isRunning());
  }
}

TEST_F(ExportRequest, CancelStopsTheTransferAndRemovesItsFile) {
  nbservice::ExportFile f = file("/gateway/export/slow", 4 << 20, "slow.bin");
  // The gateway falls silent after 1 MiB of 4, so the export cannot finish by itself before the
  // cancel arrives.
  f.stallAfterBytes = 1 << 20;
  gateway().setExport(f);
  m_out = Outcome();
  // Started directly and not through run(), which would wait for an end that is not to come yet.
  m_request.onExportNetworkRequest(order(f.path));
  // Both conditions are needed: progress shows that data is flowing, and the listed file shows
  // that there is something for the cancel to remove.
  ASSERT_TRUE(waitUntil([&] { return !m_out.progress.isEmpty() && files() == QStringList({"slow.bin"}); }));
  m_request.onCancleExport();
  // Read without waiting: the cancel has to report and clean up before it returns.
  EXPECT_EQ(m_out.events, QStringList({"network:5"}));
  EXPECT_EQ(m_out.texts, QStringList({"Operation canceled"}));
  EXPECT_TRUE(files().isEmpty());
  m_request.onCancleExport();  // nothing runs any more
  EXPECT_EQ(m_out.events.size(), 1);
}

TEST_F(ExportRequest, ANewExportReplacesTheRunningOneAndItsFile) {
  nbservice::ExportFile stalled = file("/gateway/export/first", 4 << 20, "first.bin");
  stalled.stallAfterBytes = 1 << 20;
  gateway().setExport(stalled);
  m_out = Outcome();
  m_request.onExportNetworkRequest(order(stalled.path));
  ASSERT_TRUE(waitUntil([&] { return files() == QStringList({"first.bin"}); }));
  // run() empties the outcome before it gives the new order, so a cancellation reported for the
  // first export would stand in front of "finished" and fail the comparison.
  const Outcome o = run(order("/gateway/export/alarmRecords"));
  EXPECT_EQ(o.events, QStringList({"finished"}));  // the first one went without a word
  EXPECT_EQ(files(), QStringList({"alarm-records.csv"}));
}

TEST_F(ExportRequest, BrokenBase64EnvelopesAreErrorsWithoutAFile) {
  const QString bad = QString::fromUtf8("data from server error\uFF01");
  const QString badObject = QString::fromUtf8("data jsonobject from server error\uFF01");
  struct Case {
    QByteArray body;
    // There are two texts. The "jsonobject" one is for JSON that is not an object with a true
    // "success"; a missing "success" counts as failure even when "errMsg" is empty. The other is
    // for a body that is no JSON and for "data" that is missing or cannot be decoded.
    QString text;
  } cases[] = {
      {"<html>not json</html>", bad},
      {R"(["a","b"])", badObject},
      {R"({"success":false,"errMsg":"expired","data":"aGVsbG8="})", badObject},
      {R"({"errMsg":"","data":"aGVsbG8="})", badObject},
      {R"({"success":true,"data":"not base64 at all!"})", bad},
      {R"({"success":true})", bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    nbservice::HttpReply r;
    r.body = c.body;
    r.headers = {{"name", "qr.png"}, {"isBase64", "1"}};
    gateway().script({"", "/gateway/export/env", r, 1});
    const Outcome o = run(order("/gateway/export/env"));
    EXPECT_EQ(o.events, QStringList({"network:-1"}));
    EXPECT_EQ(o.texts, QStringList({c.text}));
    EXPECT_TRUE(files().isEmpty());
  }
  // The reply's "isBase64" decides: 0 writes the envelope's text as it is, 1 decodes where the
  // page did not ask for it.
  nbservice::HttpReply r;
  r.body = R"({"success":true,"data":"aGVsbG8="})";
  r.headers = {{"name", "as-is.txt"}, {"isBase64", "0"}};
  gateway().script({"", "/gateway/export/env", r, 1});
  networkParams_t p = order("/gateway/export/env");
  // The page asks for decoding and the reply says 0, so this run shows which of the two wins.
  p.isBase64 = true;
  EXPECT_EQ(run(p).events, QStringList({"finished"}));
  EXPECT_EQ(read("as-is.txt"), r.body);
  r.headers = {{"name", "decoded.txt"}, {"isBase64", "1"}};
  gateway().script({"", "/gateway/export/env", r, 1});
  EXPECT_EQ(run(order("/gateway/export/env")).events, QStringList({"finished"}));
  EXPECT_EQ(read("decoded.txt"), "hello");
}

TEST_F(ExportRequest, WriteFailuresAreFailuresAndLeaveNothing) {
  gateway().setExport(file("/gateway/export/w", 3 << 20, "w.bin"));
  // Disk full: the file may not grow past 1 MiB.
  signal(SIGXFSZ, SIG_IGN);
  rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  // Only the soft limit is lowered; an unprivileged process can raise that again, but not a
  // lowered hard limit.
  small.rlim_cur = 1 << 20;
  setrlimit(RLIMIT_FSIZE, &small);
  Outcome o = run(order("/gateway/export/w"));
  // The limit holds for the whole process, so it is lifted right after the run, before any other
  // code has to write a large file.
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(o.events, QStringList({QString("file:%1").arg(Request::kErrorWriteFile)}));
  EXPECT_TRUE(files().isEmpty());

  // The folder is a file, or gone.
  const QString notAFolder = m_dir.filePath("plain-file");
  // The temporary QFile closes at the end of the statement and leaves an empty file, which then
  // stands in for a folder.
  QFile(notAFolder).open(QIODevice::WriteOnly);
  for (const QString& folder : {notAFolder, m_dir.filePath("missing"), QString("/proc")}) {
    networkParams_t p = order("/gateway/export/w");
    p.saveDir = folder;
    EXPECT_EQ(run(p).events, QStringList({QString("file:%1").arg(Request::kErrorOpenFile)})) << folder.toStdString();
  }

  // The folder goes while the file is written.
  const QString going = m_dir.filePath("going");
  QDir().mkpath(going);
  networkParams_t p = order("/gateway/export/w");
  p.saveDir = going;
  // The folder is removed inside the progress signal, while the export is under way. On Unix an
  // unlinked file that is open can still be written to, so successful writes alone do not prove
  // that the file is there.
  QMetaObject::Connection c = QObject::connect(&m_request, &Request::sgnExportProgress, [&] { QDir(going).removeRecursively(); });
  o = run(p);
  // The lambda refers to a local variable while the request belongs to the fixture and lives
  // longer, so the connection must not outlast this test's body.
  QObject::disconnect(c);
  EXPECT_EQ(o.events, QStringList({QString("file:%1").arg(Request::kErrorWriteFile)}));
  // The file made earlier in this test is still there: cleaning up after a failure removes only
  // what the export created.
  EXPECT_EQ(files(), QStringList({"plain-file"}));
}

TEST_F(ExportRequest, ALargeFileStreamsThroughWhole) {
  const Outcome o = run(order("/gateway/export/large"), 60000);
  EXPECT_EQ(o.events, QStringList({"finished"}));
  QFile f(m_dir.filePath("large.bin"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.size(), 64ll << 20);
  QCryptographicHash got(QCryptographicHash::Sha256), want(QCryptographicHash::Sha256);
  got.addData(&f);
  // The expected hash is built from 64 pieces of 1 MiB, each asked for by its offset, so neither
  // side needs the whole 64 MiB in memory.
  for (qint64 at = 0; at < (64ll << 20); at += 1 << 20) want.addData(nbservice::exportPattern(at, 1 << 20));
  EXPECT_EQ(got.result().toHex(), want.result().toHex());
}

namespace {

// A gateway in a thread of its own, so that the test's thread can be busy while it sends. The
// hand-over is atomic: ThreadSanitizer does not see the wait inside Qt's blocking call.
class GatewayThread {
 public:
  GatewayThread() {
    // Moved before the thread starts, so the call below is run by the new thread's event loop. The
    // server is therefore created there, and stays responsive while the test's thread sleeps.
    m_context.moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
          auto* server = new nbservice::GatewayServer;
          // Stored before the pointer, so whoever sees the pointer also sees the result that
          // belongs to it.
          m_started.store(server->start(nbservice::GatewayOptions()), std::memory_order_release);
          m_server.store(server, std::memory_order_release);
        },
        Qt::BlockingQueuedConnection);
  }
  ~GatewayThread() {
    // The server is deleted in the thread that created it, and this has to come before quit():
    // with the event loop gone, nobody would answer the blocking call and it would wait for ever.
    QMetaObject::invokeMethod(&m_context, [this] { delete m_server.load(std::memory_order_acquire); },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
  }
  bool started() const { return m_server.load(std::memory_order_acquire) && m_started.load(std::memory_order_acquire); }
  // Calls made through this run in the caller's thread, not in the gateway's. The pointer is set
  // by the time the constructor returns.
  nbservice::GatewayServer* operator->() const { return m_server.load(std::memory_order_acquire); }

 private:
  QThread m_thread;
  QObject m_context;
  std::atomic<nbservice::GatewayServer*> m_server{nullptr};
  std::atomic<bool> m_started{false};
};

// Counts and keeps no data, so the 64 MiB do not pile up in the test itself.
struct ChannelListener : Common::CNetWorkListener {
  qint64 bytes = 0;
  int afterData = 0;  // finished and error reports
  void onNetWorkDataCallBack(QByteArray data, QString) override { bytes += data.size(); }
  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>>, QString) override {}
  void onNetWorkFinished(QString) override { ++afterData; }
  void onNetWorkError(int, QString, QString) override { ++afterData; }
};

}  // namespace

TEST(ExportChannel, ABusyListenerHoldsTheTransferBackAndAnAbortSilencesIt) {
  GatewayThread server;
  ASSERT_TRUE(server.started());
  QString token, salt;
  ASSERT_TRUE(server->login("demo", "demo", &token, &salt));
  // Declared before the channel that points to it, so the channel is destroyed first.
  ChannelListener listener;
  CExportChannel channel;
  channel.setListener(&listener);
  channel.setUrl(server->httpBase() + "/gateway/export/large");  // 64 MiB
  channel.setAuthorization(token);
  channel.getRequest();
  ASSERT_TRUE(waitUntil([&] { return listener.bytes > 0; }, 10000));
  // A plain sleep runs no event loop, so nothing reaches the listener during it and whatever
  // arrives has to wait or be held back.
  QThread::msleep(1500);  // busy: the gateway could send the whole file meanwhile
  const qint64 before = listener.bytes;
  // Delivers only what is already posted to the channel. Running the event loop instead would also
  // let it read more from the network, and the figure would no longer show what had been waiting.
  QCoreApplication::sendPostedEvents(&channel);  // what waited for the listener
  // The bound, and one block the network layer's read buffer holds (8 MiB).
  EXPECT_LE(listener.bytes - before, CExportChannel::kInFlightBytes + (8 << 20));
  // The transfer must still be unfinished, otherwise the abort below would have nothing to stop.
  EXPECT_LT(listener.bytes, 64ll << 20);
  EXPECT_EQ(channel.replyStatusCode(), 200);
  channel.abortRequest();
  // The status was 200 a moment ago; an abort also clears what is known of the reply.
  EXPECT_EQ(channel.replyStatusCode(), 0);
  const qint64 atAbort = listener.bytes;
  // Time for leftovers: a block or a report still queued at the abort would reach the listener
  // during this half second.
  nbtest::spin(500);
  EXPECT_EQ(listener.bytes, atAbort);
  EXPECT_EQ(listener.afterData, 0);  // not even the cancellation: its caller reports that
}
