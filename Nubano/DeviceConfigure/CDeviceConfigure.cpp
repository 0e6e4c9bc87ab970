/*
 * Runs two independent flows over the media library. For a device page, a web message leads
 * through startWebP2p to a port request; the library answers with an event, which is queued to
 * this object's thread and ends in openDeviceWebPage or webPageFailed. For the device list, reply
 * chunks gather in m_baReply, are parsed once the request finishes and go to the library as one
 * JSON text.
 */
#include "DeviceConfigure/CDeviceConfigure.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "Common/CNetWork.h"
#include "Common/LogRedact.h"
#include "Common/NbLog.h"
#include "Common/SecureWipe.h"
#include "ConfigInfo/CBaseInfo.h"
#include "ConfigInfo/CLocalConfig.h"
#include "Web/CWebBaseMsg.h"
#include "Web/IWebViewManager.h"
#include "kxgui/KxMessageNotify.h"

namespace {

const char kOpenDeviceWeb[] = "OpenDeviceWeb";
// Devices that stream through the RTSV1 service are reached on its port, whatever their own.
const char kRtsAbility[] = "RTSV1";
const int kRtsPort = 8086;
const int kDeviceType = 1;
enum WebP2pState { kWebP2pFailed = 0, kWebP2pOpened = 1 };
const int kMaxPort = 65535;

void notifyUser(const QString& text) { KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance().AddTextNotification(text); }

}  // namespace

// A null library pointer is tolerated: each later use is guarded, so such an object registers no
// devices and maps no port.
CDeviceConfigure::CDeviceConfigure(QObject* parent) : QObject(parent), m_pStrevo(Strevo::IStrevo::GetInstance()) {
  if (m_pStrevo) m_pStrevo->addObserver(this);
}

CDeviceConfigure::~CDeviceConfigure() {
  // The destructor still calls the web view manager, so a manager that was set has to outlive this
  // object.
  if (m_pWebViewManager) m_pWebViewManager->removeWebListener(this);
  // Once removed, no event of the library is in a call here; one already handed over to the GUI
  // thread goes with this object.
  if (m_pStrevo) m_pStrevo->removeObserver(this);
  if (m_pNetWork) {
    m_pNetWork->clearListener();
    delete m_pNetWork;
  }
  Common::wipe(m_baReply);
}

void CDeviceConfigure::setWebViewManager(Web::IWebViewManager* manager) {
  if (!manager) return;
  m_pWebViewManager = manager;
  manager->addWebListener(QString::fromLatin1(kOpenDeviceWeb), this);
}

void CDeviceConfigure::onRPCCall(Web::CWebBaseMsg* msg) {
  // The method name is what makes the static_cast below valid, so this check has to come first.
  if (!msg || msg->getMethod() != QLatin1String(kOpenDeviceWeb)) return;
  const QString deviceId = static_cast<Web::OpenDeviceWebMsg*>(msg)->deviceId;
  if (deviceId.isEmpty()) {
    NB_LOG(4, "CDeviceConfigure::onRPCCall", "GetWebP2pHole deviceID is empty");
    return;
  }
  const QString token = ConfigInfo::CBaseInfo::getInstance()->getZuvToken();
  if (token.isEmpty()) {
    notifyUser(tr("P2P init configuration fail,please try again"));
    return;
  }
  startWebP2p(deviceId, token);
}

void CDeviceConfigure::startWebP2p(QString deviceId, QString token) {
  if (!m_pStrevo) return;
  const QByteArray id = deviceId.toLocal8Bit();
  // The device's old mapping is cleared before a new one is requested. The outcome arrives later
  // in NotifyMediaEvent, where the ID is converted back with the matching fromLocal8Bit.
  m_pStrevo->ClearDevWebPort(id.constData());
  m_pStrevo->GetWebP2pPort(token.toLocal8Bit().constData(), id.constData());
}

void CDeviceConfigure::NotifyMediaEvent(const Strevo::MediaEvent& event) {
  if (event.nKind != Strevo::MEDIA_EVENT_WEB_P2P_PORT) return;
  // The values are copied out because the queued lambda runs after this call has returned, when
  // the event reference may no longer be valid. With this as context, Qt runs the lambda on this
  // object's thread.
  const int result = event.nResult;
  const QString deviceId = QString::fromLocal8Bit(event.szDeviceId.c_str());
  QMetaObject::invokeMethod(
      this, [this, result, deviceId] { onWebP2pPort(result, deviceId); }, Qt::QueuedConnection);
}

void CDeviceConfigure::onWebP2pPort(int result, const QString& deviceId) {
  if (result > 0) {
    openDeviceWebPage(deviceId);
  } else if (m_pStrevo) {
    webPageFailed();
  }
}

void CDeviceConfigure::openDeviceWebPage(QString deviceId) {
  if (!m_pStrevo) return;
  // The port is looked up by device ID, as the queued call carries only the result and the ID. A
  // local port of 50123 is opened as it is; 0, a negative number or 65536 ends in webPageFailed.
  const int port = m_pStrevo->GetDevWebP2pPort(deviceId.toLocal8Bit().constData()).nLocalPort;
  // A mapping that is gone again (cleared meanwhile) has no port to open.
  if (port <= 0 || port > kMaxPort) {
    webPageFailed();
    return;
  }
  if (m_pWebViewManager) m_pWebViewManager->notifyWebP2pState(kWebP2pOpened);
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(QStringLiteral("127.0.0.1"));
  url.setPort(port);
  QDesktopServices::openUrl(url);
}

void CDeviceConfigure::webPageFailed() {
  if (m_pWebViewManager) m_pWebViewManager->notifyWebP2pState(kWebP2pFailed);
  notifyUser(tr("Failed to open device configuration page,please try again"));
}

// --- device list ---

void CDeviceConfigure::requestDeviceList() {
  if (!m_pNetWork) {
    m_pNetWork = new Common::CNetWork(QString());
    m_pNetWork->setListener(this);
  }
  m_pNetWork->setAuthorization(ConfigInfo::CBaseInfo::getInstance()->getLoginInfo().token);
  m_pNetWork->setUrl(ConfigInfo::CLocalConfig::getInstance()->getDevListUrl());
  // onNetWorkDataCallBack only appends, so bytes left by a failed request would otherwise come
  // before the new reply and break the JSON.
  Common::wipe(m_baReply);
  m_pNetWork->postRequest(QString());
}

void CDeviceConfigure::onNetWorkDataCallBack(QByteArray data, QString) { m_baReply.append(data); }

void CDeviceConfigure::onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>>, QString) {}

void CDeviceConfigure::onNetWorkFinished(QString) {
  registerDevices(m_baReply);
  Common::wipe(m_baReply);  // it carried the devices' logins
}

void CDeviceConfigure::onNetWorkError(int, QString, QString) {}

// Nothing is registered after a syntax error, for a top level that is not an object, for a false
// or missing "success", or when "data" is not an array. A syntax error logs the parser's message,
// not the reply.
void CDeviceConfigure::registerDevices(const QByteArray& reply) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
  if (error.error != QJsonParseError::NoError) {
    NB_LOG(6, "CDeviceConfigure::onNetWorkFinished", "Json error[%s]", qUtf8Printable(error.errorString()));
    return;
  }
  if (!doc.isObject()) {
    // The reply names device passwords: only its redacted form goes to the log.
    NB_LOG(6, "CDeviceConfigure::onNetWorkFinished", "%s",
           qUtf8Printable(QStringLiteral("Json format error[%1]").arg(Common::redactText(QString::fromUtf8(reply)))));
    return;
  }
  const QJsonObject object = doc.object();
  if (!object.value("success").toBool()) {
    NB_LOG(6, "CDeviceConfigure::onNetWorkFinished", "Get Device list failed, errMsg[%s]",
           qUtf8Printable(object.value("errMsg").toString()));
    return;
  }
  if (!object.value("data").isArray()) return;
  // Not const, since the text carries passwords and is wiped below once AddDevices has returned.
  // An empty array still serialises to "[]" and is passed on.
  QByteArray devices = deviceRegistration(object.value("data").toArray());
  if (m_pStrevo && !devices.isEmpty()) {
    m_pStrevo->AddDevices(ConfigInfo::CBaseInfo::getInstance()->getZuvToken().toLocal8Bit().constData(),
                          devices.constData());
  }
  Common::wipe(devices);
}

QByteArray CDeviceConfigure::deviceRegistration(const QJsonArray& devices) {
  QJsonArray list;
  for (const QJsonValue& v : devices) {
    const QJsonObject d = v.toObject();
    // A device with "streamPort" 554 is registered with port 554, but with 8086 if its "ability"
    // text contains the marker in exact case. A missing "streamPort" gives 0.
    const bool rts = d.value("ability").toString().contains(QLatin1String(kRtsAbility), Qt::CaseSensitive);
    list.append(QJsonObject{{"Sn", d.value("deviceId").toString()},
                            {"Type", kDeviceType},
                            {"Port", rts ? kRtsPort : d.value("streamPort").toInt()},
                            {"User", d.value("devLoginName").toString()},
                            {"Pwd", d.value("devLoginPassword").toString()}});
  }
  return QJsonDocument(list).toJson(QJsonDocument::Compact);
}
