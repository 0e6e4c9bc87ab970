// The Nubano program itself on the stand-in service: its window shows the web application, the
// version check starts Update, page notices reach the notification program, and only the page's
// close ends the program. A screenshot of the screen is kept as a test artefact.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextCodec>
#include <QUrl>
#include <memory>

#include "ClientVersion.h"
#include "win/Process.h"
#include "window_recorder.h"
#include "window_test_service.h"
#include "window_x11.h"

using namespace WindowTest;

namespace {

const QString kBin = qEnvironmentVariable("NB_BIN_DIR");

void copyTree(const QString& from, const QString& to) {
  QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString target = to + file.mid(from.size());
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::copy(file, target);
  }
}

void writeFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(text);
}

class NubanoProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"prog", "runtime", "config", "cache"}) QDir().mkpath(root.filePath(sub));
    chmod(root.filePath("runtime").toLocal8Bit().constData(), 0700);
    folder = root.filePath("prog");
    for (const char* program : {"Nubano", "NubanoMessageNotify"}) {
      ASSERT_TRUE(QFile::copy(kBin + "/" + program, folder + "/" + program)) << program;
      QFile::setPermissions(folder + "/" + program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    copyTree(kBin + "/Skin", folder + "/Skin");
    copyTree(kBin + "/Language", folder + "/Language");
    writeRecorder(folder, NB_UPDATE_PROGRAM);
    writeFile(root.filePath("ca.pem"), gateway().caPem());
    writeFile(folder + "/clientInfo.ini", QTextCodec::codecForName("GB18030")->fromUnicode(
                                              "[CLIENTINFO]\nname=Nubano\nversion=V1.000.5.1.R\n"
                                              "privacyPolicyVersion=V1.000.1.0.R\n"));
  }

  void TearDown() override {
    if (process && process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(5000);
    }
    // The notification program this run's Nubano started, by its process id.
    QFile log(root.filePath("notify.log"));
    if (log.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : log.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("op").toString() != "start") continue;
        Win::ProcessHandle h = Win::ProcessHandle::Open(o.value("pid").toInt(), "NubanoMessageNotify");
        if (h.IsValid()) h.Terminate();
      }
    }
  }

  // Starts the program with a page that answers the client's questions in the given order and
  // sends the given calls once its bridge is up.
  // With a wrapper (such as a nested X server) the program is started through it.
  void start(const QString& answers, const QJsonArray& script, const QStringList& wrapper = QStringList()) {
    // Every reserved character of the values percent-encoded, and the whole value quoted: an INI
    // value would otherwise be split at its commas.
    const QByteArray login = gateway().httpBase().toUtf8() + "/?nbAnswer=" + QUrl::toPercentEncoding(answers) +
                             "&nbScript=" + QUrl::toPercentEncoding(QJsonDocument(script).toJson(QJsonDocument::Compact)) +
                             "#/login?isFromC=1";
    // The gateway over HTTPS, its test CA named by SSL_CERT_FILE; the page over plain HTTP, since
    // the web engine trusts only the system's store.
    const QByteArray https = gateway().httpsBase().toUtf8();
    writeFile(folder + "/Localcfg.ini",
              "[URL]\nversionUrl=" + https + "/gateway//membership/appVersion/getVersion/9\n"
              "loginUrl=\"" + login + "\"\nplatformUrl=" + https + "\n"
              "zvDevListUrl=" + https + "/gateway/device/zuvenna/deviceList\n"
              "[Type]\nprogram=Sorvane\nlanguage=en\n[ZVOpen]\nhost=127.0.0.1\nport=" +
                  QByteArray::number(gateway().port()) + "\n[Flag]\nWebCacheFlag=false\nlogFlag=true\n"
              "[Skin]\npath=Tradeva/DustyBlue\n");
    process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    env.insert("XDG_CACHE_HOME", root.filePath("cache"));
    env.insert("SSL_CERT_FILE", root.filePath("ca.pem"));
    env.insert("KXGUI_NOTIFY_LOG", root.filePath("notify.log"));
    env.remove("KXGUI_NOTIFY_PROGRAM");
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (wrapper.isEmpty()) {
      process->start(folder + "/Nubano", QStringList());
    } else {
      process->start(wrapper.first(), wrapper.mid(1) + QStringList(folder + "/Nubano"));
    }
    ASSERT_TRUE(process->waitForStarted(5000));
  }

  bool running() const { return process->state() != QProcess::NotRunning; }

  QList<QJsonObject> notified(const QString& op) const {
    QList<QJsonObject> found;
    QFile log(root.filePath("notify.log"));
    if (!log.open(QIODevice::ReadOnly)) return found;
    for (const QByteArray& line : log.readAll().split('\n')) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.value("op").toString() == op) found << o;
    }
    return found;
  }

  QTemporaryDir root;
  QString folder;
  std::unique_ptr<QProcess> process;
};

}  // namespace

TEST_F(NubanoProcess, ShowsTheServiceStartsUpdateAndClosesOnlyThroughThePage) {
  gateway().reset();
  gateway().setVersionData(QJsonObject{{"version", "V1.000.6.3.R"},
                                       {"filesize", "1048576"},
                                       {"url", gateway().httpsBase() + "/packages/Nubano-V1.000.6.3.R.zip"},
                                       {"leastVersion", "V1.000.5.5.R"},
                                       {"desc", "Forced: security fixes"},
                                       {"privacyPolicyVersion", "V1.000.1.0.R"}});
  const QJsonArray script{QJsonArray{"NotifySwitchMenu", QJsonObject{{"menuPath", "videoSurveillance"}}, 300},
                          QJsonArray{"TextNotify", QJsonObject{{"content", "Hello from the page"}}, 200}};
  start("no,yes", script);

  // The forced update: Update with its six arguments, the last one this Nubano's process id.
  ASSERT_TRUE(waitFor([&] { return recordedStarts(folder, "Update").size() == 1; }, 20000));
  EXPECT_EQ(recordedStarts(folder, "Update").first(),
            QStringList({gateway().httpsBase() + "/packages/Nubano-V1.000.6.3.R.zip", "1048576", "true",
                         "V1.000.5.1.R", "Forced: security fixes", QString::number(process->processId())}));

  // The page is up once its notice arrives.
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& o : notified("text"))
          if (o.value("text").toString() == "Hello from the page") return true;
        return false;
      },
      15000))
      << [&] {
           QStringList seen;
           for (const auto& r : gateway().requests()) seen << QString::fromUtf8(r.method + " " + r.target);
           QStringList ops;
           for (const char* op : {"start", "title", "param", "text", "link"}) ops << QString("%1:%2").arg(op).arg(notified(op).size());
           return (seen.join(" | ") + " || " + ops.join(",")).toStdString();
         }();

  // What the screen shows, kept next to the test program.
  QTest::qWait(1500);
  const QString shot = QCoreApplication::applicationDirPath() + "/artefacts/nubano-window.png";
  QDir().mkpath(QFileInfo(shot).absolutePath());
  QFile::remove(shot);
  EXPECT_EQ(QProcess::execute("import", {"-window", "root", shot}), 0);
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), image.pixel(2, 2)) << "the window is on the screen";

  // A close request from the window system is refused; the page is asked and says no.
  ASSERT_TRUE(requestWindowClose(process->processId()));
  QTest::qWait(2000);
  EXPECT_TRUE(running());
  // Asked again, the page says yes and closes through the tool bar: the program ends.
  ASSERT_TRUE(requestWindowClose(process->processId()));
  ASSERT_TRUE(waitFor([&] { return !running(); }, 15000));
  EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process->exitCode(), 0);
}

TEST_F(NubanoProcess, OnA1366By768ScreenTheWindowIsOnItAndNotTaller) {
  gateway().reset();
  // A screen of its own; the wrapper tells which display it got, then runs the program.
  const QString displayFile = root.filePath("display.txt");
  start("yes", QJsonArray{QJsonArray{"CloseApp", QJsonObject{}, 4000}},
        {"xvfb-run", "-a", "-s", "-screen 0 1366x768x24", "sh", "-c",
         "echo \"$DISPLAY $XAUTHORITY\" > '" + displayFile + "'; exec \"$0\""});
  QList<QByteArray> display;
  ASSERT_TRUE(waitFor([&] {
    QFile f(displayFile);
    if (f.open(QIODevice::ReadOnly)) display = f.readAll().trimmed().split(' ');
    return display.size() == 2;
  }, 10000));
  // That server's own authority file, for this process's look at it only.
  struct Authority {
    explicit Authority(const QByteArray& file) : own(qgetenv("XAUTHORITY")) { qputenv("XAUTHORITY", file); }
    ~Authority() {
      if (own.isEmpty()) {
        qunsetenv("XAUTHORITY");
      } else {
        qputenv("XAUTHORITY", own);
      }
    }
    QByteArray own;
  } authority(display.at(1));
  // Nubano runs as the wrapper's child: its window is found by the display alone.
  WindowOnScreen seen;
  ASSERT_TRUE(waitFor([&] {
    QProcess pgrep;
    pgrep.start("pgrep", {"-P", QString::number(process->processId()), "-x", "Nubano"});
    pgrep.waitForFinished(2000);
    const qint64 pid = pgrep.readAllStandardOutput().trimmed().toLongLong();
    if (pid > 0) seen = largestWindow(pid, display.at(0));
    return !seen.window.isEmpty();
  }, 20000));
  EXPECT_EQ(seen.screen, QSize(1366, 768));
  EXPECT_TRUE(QRect(QPoint(0, 0), seen.screen).contains(seen.window))
      << seen.window.x() << "," << seen.window.y() << " " << seen.window.width() << "x" << seen.window.height();
  EXPECT_LE(seen.window.height(), 768);
  EXPECT_EQ(seen.window.width(), 1280);
  // The page closes it; the program and its screen end.
  ASSERT_TRUE(waitFor([&] { return !running(); }, 20000));
  EXPECT_EQ(process->exitCode(), 0);
}
