// The real Update program against the stand-in service over HTTPS on 127.0.0.1, run from a copy
// of the build's program folder and driven with the mouse as its user drives it.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <zlib.h>

#include "UpdateTestSupport.h"
#include "nbservice/GatewayServer.h"
#include "nbservice/UpdatePackages.h"
#include "nbtesttls/EventLoop.h"

namespace {

const char kAsk[] = "Be sure install now?";
const char kInstallerRan[] = "installer-ran.txt";

// The stand-in service with its signed packages; a program folder trusts its CA and publisher
// key through Localcfg.ini, as a deployment does.
struct Service {
  nbservice::GatewayServer server;
  nbservice::UpdatePackages packages;
  Service() {
    updatetest::app();
    QString error;
    EXPECT_TRUE(server.start(nbservice::GatewayOptions(), &error)) << error.toStdString();
    EXPECT_TRUE(nbservice::addUpdatePackages(server, QString(), false, &packages, &error)) << error.toStdString();
  }
  // Serves `reply` at /packages/<name>; returns its URL.
  QString serve(const QString& name, const nbservice::HttpReply& reply) {
    const QByteArray path = "/packages/" + name.toUtf8();
    server.addRoute("GET", path, [reply](const nbservice::HttpRequest&) { return reply; });
    return server.httpsBase() + QString::fromUtf8(path);
  }
  QString serveZip(const QString& name) {
    nbservice::HttpReply reply;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/zip")));
    reply.body = packages.zip;
    return serve(name, reply);
  }
  void configure(const QString& programFolder) const {
    QFile ca(QDir(programFolder).filePath("ca.pem"));
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ca.write(server.caPem());
    QFile ini(QDir(programFolder).filePath("Localcfg.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Update]\nPublisherKey=" + packages.publicKeyBase64 + "\n[Network]\ncaFile=ca.pem\n");
  }
};

QStringList updateArguments(const QString& url, qint64 size) {
  return {url, QString::number(size), "false", "1.0.0", "notes", "0"};
}

// One run of the program on `url`: started, Update clicked, run to its end. `watch` is called
// while it runs.
struct Outcome {
  std::string boxes;  // the texts of the boxes shown, joined by " | "
  bool ended = false;
};
Outcome runUpdate(const QString& folder, const QString& url, qint64 size, const std::function<void()>& watch = nullptr) {
  updatetest::UpdateProcess update(folder);
  Outcome run;
  if (!update.start(updateArguments(url, size)) || !update.clickUpdate()) return run;
  nbtest::waitUntil(
      [&] {
        if (watch) watch();
        return update.pid() == 0 || !update.boxes().isEmpty();
      },
      20000);
  run.ended = update.waitForEnd(20000);
  run.boxes = update.boxes().join(" | ").toStdString();
  return run;
}

// Every entry under `root`, recursively, links not followed: its kind and its content (a file's
// digest, a link's target).
QMap<QString, QString> snapshot(const QString& root) {
  QMap<QString, QString> out;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    const QString name = QDir(root).relativeFilePath(info.filePath());
    if (info.isSymLink()) {
      out[name] = "link " + info.symLinkTarget();
    } else if (info.isDir()) {
      out[name] = "folder";
    } else {
      QFile file(info.filePath());
      QCryptographicHash hash(QCryptographicHash::Sha256);
      if (file.open(QIODevice::ReadOnly)) hash.addData(&file);
      out[name] = QString("file %1 %2").arg(info.size()).arg(QString::fromLatin1(hash.result().toHex()));
    }
  }
  return out;
}

QString topName(const QString& relative) { return relative.section('/', 0, 0); }

// A folder's own files besides what a program folder holds after a while: settings, logs,
// pictures, the Windows program's executables, a packed resource, an older Update's unpack
// folder with a signed installer in it, links in and out. The link out leads to `outside`, a
// folder of the test's own: a faulty Update must not reach anything but the test's files.
void populate(const QString& p, const QString& outside, const nbservice::UpdatePackages& packages) {
  QDir dir(p);
  const QList<QPair<QString, QByteArray>> files = {
      {"log/nubano.log", "log line\n"},
      {"Picture/snap_0001.jpg", "\xff\xd8\xff\xe0 jpeg"},
      {"Record/clip_0001.mp4", "....ftypisom"},
      {"tmp/session.tmp", "t"},
      {"Nubano.exe", "MZ nubano"},
      {"Update.exe", "MZ update"},
      {"NubanoMessageNotify.exe", "MZ notify"},
      {"resources.zip", packages.zip},
      {"Client_V8/NubanoSetup.exe", packages.installer},
      {"Client_V8/NubanoSetup.exe.sig", packages.installerSignature},
      {"Client_V8/notes.txt", "an older Update's unpack folder"},
  };
  for (const auto& f : files) {
    dir.mkpath(QFileInfo(dir.filePath(f.first)).path());
    QFile out(dir.filePath(f.first));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(f.second) == f.second.size()) << f.first.toStdString();
  }
  ASSERT_TRUE(QFile::link(dir.filePath("Client_V8"), dir.filePath("current")));
  ASSERT_TRUE(QDir().mkpath(outside));
  QFile canary(QDir(outside).filePath("canary.txt"));
  ASSERT_TRUE(canary.open(QIODevice::WriteOnly) && canary.write("outside the program folder") > 0);
  ASSERT_TRUE(QFile::link(outside, dir.filePath("outside")));
}

// The URL file name that lands on entry `name` of the program folder: the entry itself when it
// is a package file's name, else the zip whose unpack folder would take its name. Empty when no
// URL can name it (a leading dot).
QString nameLandingOn(const QString& name) {
  if (name.startsWith('.')) return QString();
  const QString base = name.section('.', 0, 0);
  const bool packageFile = name.count('.') == 1 && (name.endsWith(".zip") || name.endsWith(".exe"));
  return packageFile ? name : base + ".zip";
}

}  // namespace

TEST(UpdateProcess, NoFolderOrFileOfTheProgramIsTakenForAPackage) {
  if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "needs an X display";
  Service service;
  QTemporaryDir tmp;
  const QString p = tmp.filePath("bin");
  ASSERT_TRUE(updatetest::copyProgramFolder(p));
  service.configure(p);
  const QString outside = tmp.filePath("outside");
  populate(p, outside, service.packages);
  const QMap<QString, QString> outsideBefore = snapshot(outside);

  // Every entry of the build's program folder and of the populated copy.
  QStringList entries = QDir(qEnvironmentVariable("NB_BIN_DIR"))
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  entries += QDir(p).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  QStringList names;
  for (const QString& entry : entries) {
    const QString name = nameLandingOn(entry);
    if (!name.isEmpty() && !names.contains(name)) names << name;
  }
  // A package no entry has: Update makes its folder, and uses it again the next time.
  names << "Client_V9.zip" << "Client_V9.zip";
  ASSERT_TRUE(names.contains("webapp.zip"));
  const QMap<QString, QString> before = snapshot(p);
  QSet<QString> original;
  for (auto it = before.cbegin(); it != before.cend(); ++it) original << topName(it.key());

  int refused = 0, installed = 0;
  for (const QString& name : names) {
    const QString base = name.section('.', 0, 0);
    const QString ext = name.section('.', 1);
    const bool taken = original.contains(base) || original.contains(base + "." + ext);
    const Outcome run = runUpdate(p, service.serveZip(name), service.packages.zip.size());
    ASSERT_TRUE(run.ended) << name.toStdString();
    printf("%-28s %s: %s\n", qPrintable(name), taken ? "lands on the program's own" : "new package", run.boxes.c_str());
    if (taken) {
      ++refused;
      EXPECT_EQ(run.boxes, "Update failed, error Type:-5") << name.toStdString();
    } else {
      ++installed;
      EXPECT_EQ(run.boxes, kAsk) << name.toStdString();
      const QString ran = QDir(p).filePath(base + "/" + kInstallerRan);
      EXPECT_TRUE(nbtest::waitUntil([&] { return QFileInfo(ran).exists() && QFileInfo(ran).size() > 0; }))
          << name.toStdString();
      // Update's own event loop setting stays Update's: the installer gets the environment as given.
      QFile record(ran);
      EXPECT_TRUE(record.open(QIODevice::ReadOnly) && record.readAll().endsWith(" noglib=\n")) << name.toStdString();
    }
  }
  EXPECT_GT(refused, 10);
  EXPECT_GE(installed, 2);

  // Nothing that was there before has changed, and nothing new lies inside it.
  QMap<QString, QString> after = snapshot(p);
  for (auto it = after.begin(); it != after.end();)
    it = original.contains(topName(it.key())) ? std::next(it) : after.erase(it);
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
  for (auto it = after.cbegin(); it != after.cend(); ++it)
    EXPECT_TRUE(before.contains(it.key())) << "new: " << it.key().toStdString();
  EXPECT_EQ(snapshot(outside), outsideBefore);
}

namespace {

// `size` zero bytes, gzip-encoded.
QByteArray gzipOfZeros(int size) {
  const QByteArray plain(size, '\0');
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  QByteArray out(int(deflateBound(&z, uLong(size))), Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
  z.avail_in = uInt(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(int(z.total_out));
  deflateEnd(&z);
  return out;
}

// The largest size the file at `path` had while watched.
struct SizeWatch {
  QString path;
  qint64 largest = 0;
  void operator()() { largest = qMax(largest, QFileInfo(path).size()); }
};

struct ProgramCopy {
  QTemporaryDir tmp;
  QString path = tmp.filePath("bin");
  explicit ProgramCopy(const Service& service) {
    EXPECT_TRUE(updatetest::copyProgramFolder(path));
    service.configure(path);
  }
  QString file(const QString& name) const { return QDir(path).filePath(name); }
};

}  // namespace

TEST(UpdateProcess, CompressionBombIsRefusedUninflated) {
  if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "needs an X display";
  Service service;
  ProgramCopy program(service);
  // A quarter megabyte of reply that inflates to 256 MiB.
  nbservice::HttpReply bomb;
  bomb.headers = {{"Content-Type", "application/zip"}, {"Content-Encoding", "gzip"}};
  bomb.body = gzipOfZeros(256 << 20);
  const QString url = service.serve("bomb.zip", bomb);
  SizeWatch watch{program.file("bomb.zip")};
  const Outcome run = runUpdate(program.path, url, bomb.body.size(), std::ref(watch));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.boxes, "Update failed, error Type:-7");
  EXPECT_LE(watch.largest, bomb.body.size());
  EXPECT_FALSE(QFileInfo(program.file("bomb.zip")).exists());
  QList<QByteArray> encodings;
  for (const nbservice::HttpRequest& r : service.server.requests())
    if (r.path == "/packages/bomb.zip") encodings << r.header("Accept-Encoding");
  EXPECT_EQ(encodings, QList<QByteArray>({"identity"}));
}

TEST(UpdateProcess, DownloadRunningPastItsAnnouncedSizeIsStopped) {
  if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "needs an X display";
  Service service;
  const qint64 announced = 256 * 1024;
  const QByteArray body(16 << 20, 'x');
  nbservice::HttpReply chunked;  // no length: only the announced size tells where it should end
  for (int at = 0; at < body.size(); at += 64 * 1024) chunked.chunks.append(body.mid(at, 64 * 1024));
  chunked.chunkDelayMs = 5;
  nbservice::HttpReply longer;  // a length far above the announced size
  longer.body = body;
  const struct Case {
    const char* name;
    nbservice::HttpReply reply;
  } cases[] = {{"chunked", chunked}, {"longer", longer}};
  for (const Case& c : cases) {
    ProgramCopy program(service);
    const QString url = service.serve(QString(c.name) + ".zip", c.reply);
    SizeWatch watch{program.file(QString(c.name) + ".zip")};
    const Outcome run = runUpdate(program.path, url, announced, std::ref(watch));
    ASSERT_TRUE(run.ended) << c.name;
    EXPECT_EQ(run.boxes, "Update failed, error Type:-6") << c.name;
    EXPECT_LT(watch.largest, 4 * announced + (2 << 20)) << c.name;
    EXPECT_FALSE(QFileInfo(program.file(QString(c.name) + ".zip")).exists()) << c.name;
  }
}
