// One QApplication, one program folder and one in-process gateway for a whole test program.
#include "window_test_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include "nbtesttls/TestPki.h"

namespace {

int g_argc = 1;
char g_arg0[] = "window_tests";
char* g_argv[] = {g_arg0, nullptr};

QTemporaryDir* g_folder = nullptr;
nbservice::GatewayServer* g_gateway = nullptr;

void writeFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

class ServiceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_folder = new QTemporaryDir;
    // The notification program's socket lives here, apart from any other run.
    const QString runtime = g_folder->filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    m_app = new QApplication(g_argc, g_argv);

    g_gateway = new nbservice::GatewayServer;
    nbservice::GatewayOptions options;
    options.webRoot = qEnvironmentVariable("NB_BIN_DIR") + "/webapp";
    QString error;
    ASSERT_TRUE(g_gateway->start(options, &error)) << error.toStdString();
    nbtest::trustInProcess(g_gateway->caPem());

    ASSERT_TRUE(QDir::setCurrent(g_folder->path()));
    // The gateway over HTTPS with the test CA; the page over plain HTTP on loopback, because the
    // web engine trusts its own certificate store, not this process's.
    const QByteArray base = g_gateway->httpsBase().toUtf8();
    const QByteArray page = g_gateway->httpBase().toUtf8();
    writeFile("Localcfg.ini", "[URL]\n"
                              "versionUrl=" + base + "/gateway//membership/appVersion/getVersion/9\n"
                              "loginUrl=" + page + "/#/login?isFromC=1\n"
                              "zvDevListUrl=" + base + "/gateway/device/zuvenna/deviceList\n"
                              "webDlgUrl=" + page + "/#/noPage\n"
                              "platformUrl=" + base + "\n"
                              "[ZVOpen]\nhost=127.0.0.1\nport=" + QByteArray::number(g_gateway->port()) + "\n");
    WindowTest::writeClientInfo("V1.000.5.1.R", "V1.000.1.0.R");
  }
  void TearDown() override {
    delete g_gateway;
    g_gateway = nullptr;
    // Ending the gateway closes its open connections, whose objects go by deleteLater: they are
    // freed here, as an event loop would, not left behind with the application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_app;
    m_app = nullptr;
    delete g_folder;
    g_folder = nullptr;
  }

 private:
  QApplication* m_app = nullptr;
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

}  // namespace

namespace WindowTest {

nbservice::GatewayServer& gateway() { return *g_gateway; }
QString programFolder() { return g_folder->path(); }

void writeClientInfo(const QString& version, const QString& privacyPolicyVersion) {
  QTextCodec* codec = QTextCodec::codecForName("GB18030");
  writeFile(QDir(programFolder()).filePath("clientInfo.ini"),
            codec->fromUnicode("[CLIENTINFO]\nname=Nubano\nversion=" + version +
                               "\nprivacyPolicyVersion=" + privacyPolicyVersion + "\n"));
}

}  // namespace WindowTest
