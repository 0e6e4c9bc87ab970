// The client against nubano-service run as a separate program, as scripts/run starts it: the
// CA comes from SSL_CERT_FILE, the test controls over HTTP.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>

#include "Common/CNetWork.h"
#include "Common/CNetWorkSignature.h"
#include "Common/CTrustStore.h"
#include "cloud_support.h"

using cloudtest::Recorder;
using cloudtest::waitUntil;

namespace {

// Drives the network client end to end against the separately running service. SetUp starts the
// program in a temporary folder and reads its port from the first line it prints; run() sends one
// request to that port and spins the event loop until the Recorder has seen an end. Order matters
// in the test: the trust settings must exist before the first HTTPS request, and the login
// supplies the salt and token for the device list.
class ServiceProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    cloudtest::app();
    // Port 0 lets the system pick a free port, so the real number has to be read back from the
    // output.
    m_process.start(qEnvironmentVariable("NB_BIN_DIR") + "/nubano-service",
                    {"--port", "0", "--state", m_dir.path() + "/state"});
    ASSERT_TRUE(m_process.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return m_process.canReadLine(); }));
    const QRegularExpressionMatch m =
        QRegularExpression("127\\.0\\.0\\.1:(\\d+)").match(QString::fromUtf8(m_process.readLine()));
    ASSERT_TRUE(m.hasMatch());
    m_port = m.captured(1);
  }
  void TearDown() override {
    m_process.terminate();
    m_process.waitForFinished(3000);
  }
  // One request on a fresh channel; the recorder holds the outcome.
  void run(Recorder& rec, const QString& url, const QString* postBody = nullptr, const QString& bearer = QString()) {
    Common::CNetWork net(QString{});
    net.setListener(&rec);
    net.setUrl(url);
    if (!bearer.isEmpty()) net.setAuthorization(bearer);
    // A null pointer selects GET; a pointer to an empty string still posts, with an empty body, as
    // the device list request does.
    if (postBody) {
      net.postRequest(*postBody);
    } else {
      net.getRequest();
    }
    ASSERT_TRUE(waitUntil([&] { return rec.ended(); })) << url.toStdString();
  }
  QString https() const { return "https://127.0.0.1:" + m_port; }
  QString http() const { return "http://127.0.0.1:" + m_port; }

  // Declared before m_process and so destroyed after it: the state folder outlives the service.
  QTemporaryDir m_dir;
  QProcess m_process;
  QString m_port;
};

TEST_F(ServiceProcess, LoginSignedRequestAndScriptedFailure) {
  // The service's CA through Localcfg.ini's "Network/caFile", one more through SSL_CERT_FILE.
  QDir::setCurrent(m_dir.path());
  QFile ini(m_dir.path() + "/Localcfg.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The path is relative to the current directory set above, where SetUp has the service keep its
  // state.
  ini.write("[Network]\ncaFile=state/ca.pem\n");
  ini.close();
  QFile other(m_dir.path() + "/other-ca.pem");
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write(nbtest::makeTestPki().caPem);
  other.close();
  qputenv("SSL_CERT_FILE", (m_dir.path() + "/other-ca.pem").toLocal8Bit());
  {
    Recorder version;
    run(version, https() + "/gateway//membership/appVersion/getVersion/9");  // first channel loads the CAs
    EXPECT_EQ(version.events.last(), "F");
  }
  // One CA from the ini file plus one from SSL_CERT_FILE; 1 would mean that a source was missed.
  EXPECT_EQ(Common::loadTrustStoreFromEnvironment(), 2);

  Recorder login;
  const QString credentials = R"({"account":"demo","password":"demo"})";
  run(login, https() + "/gateway/auth/login", &credentials);
  const QJsonObject data = QJsonDocument::fromJson(login.body).object().value("data").toObject();
  ASSERT_FALSE(data.value("salt").toString().isEmpty());
  Common::setSignatureSalt(data.value("salt").toString());

  Recorder devices;
  const QString empty;
  run(devices, https() + "/gateway/device/zuvenna/deviceList", &empty, data.value("token").toString());
  EXPECT_EQ(devices.events.last(), "F");
  EXPECT_TRUE(QJsonDocument::fromJson(devices.body).object().value("success").toBool());

  Recorder control;
  const QString script = R"({"method":"GET","path":"/gateway//membership/appVersion/getVersion/9","status":500,"body":"down"})";
  run(control, http() + "/_control/script", &script);
  Recorder failed;
  run(failed, https() + "/gateway//membership/appVersion/getVersion/9");
  // The body of a failed reply still arrives as data, between the headers and the error, and the
  // error takes the place of F.
  EXPECT_EQ(failed.events, (QStringList{"H", "D:down", QStringLiteral("E:%1").arg(QNetworkReply::InternalServerError)}));

  Recorder records;
  run(records, http() + "/_control/requests");
  const QJsonArray list = QJsonDocument::fromJson(records.body).array();
  // Version, login, device list and scripted failure; the two control requests are not listed, so
  // index 2 is the device list.
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(list[2].toObject().value("path").toString(), "/gateway/device/zuvenna/deviceList");
  EXPECT_EQ(list[2].toObject().value("signature").toString(), "ok");
  EXPECT_TRUE(list[2].toObject().value("tls").toBool());
  Common::setSignatureSalt(QString());
}

}  // namespace
