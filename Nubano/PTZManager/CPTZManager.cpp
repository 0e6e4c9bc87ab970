/*
 * Sends camera moves along two paths: ptzMoveDevice calls the PTZ controller directly, while
 * ptzMoveViaGateway builds a JSON body for an HTTP channel. That channel carries one command at a
 * time: m_bRequestRunning marks one in flight, later bodies wait in m_pendingBodies, and the end
 * of a request, good or bad, releases the next. If the manager is destroyed with a command in
 * flight, a LingeringChannel takes over the channel and the queue.
 */
#include "PTZManager/CPTZManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <iterator>

#include "Common/CNetWork.h"
#include "Common/NbLog.h"
#include "ConfigInfo/CBaseInfo.h"
#include "ConfigInfo/CLocalConfig.h"
#include "strevo/IStrevo.h"

namespace {

const char kPtzPath[] = "/gateway/devicemanage/plexa/ptz/operatedirect";
// How long the device may move on one command, in milliseconds (device path), and how long
// the gateway lets the camera move unless a stop comes first (cloud path).
const int kDeviceMoveTimeoutMs = 600000;
const int kGatewayDurationMs = 300000;
const int kDeviceStopCode = 10;
enum GatewayCommand { kGatewayStop = 0, kGatewayMove = 1 };

struct CodePair {
  int direction;
  int code;
};
// The two tables number the same directions differently: zoom in is code 9 for the device and 10
// for the gateway, where 9 means zoom out. They cannot be swapped.
const CodePair kDeviceCodes[] = {{kPtzUp, 0}, {kPtzDown, 1}, {kPtzLeft, 2}, {kPtzRight, 3}, {kPtzZoomIn, 9}, {kPtzZoomOut, 8}};
const CodePair kGatewayCodes[] = {{kPtzUp, 1}, {kPtzDown, 2}, {kPtzLeft, 3}, {kPtzRight, 4}, {kPtzZoomIn, 10}, {kPtzZoomOut, 9}};

template <size_t N>
int lookUp(const CodePair (&table)[N], int direction, int otherwise) {
  for (const CodePair& p : table)
    if (p.direction == direction) return p.code;
  return otherwise;
}

// Takes the oldest command kept waiting; false when none waits.
bool takePending(QStringList& pending, QString* body) {
  if (pending.isEmpty()) return false;
  *body = pending.takeFirst();
  return true;
}

// Keeps a channel whose command is still on its way after its owner went (a stop sent as the
// popup goes must still reach the gateway), sends the commands kept waiting after it, and then
// deletes the channel and itself.
class LingeringChannel final : public Common::CNetWorkListener {
 public:
  LingeringChannel(Common::CNetWork* channel, QStringList pendingBodies)
      : m_pChannel(channel), m_pending(std::move(pendingBodies)) {
    channel->setListener(this);
  }
  void onNetWorkDataCallBack(QByteArray, QString) override {}
  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>>, QString) override {}
  void onNetWorkFinished(QString) override { next(); }
  void onNetWorkError(int, QString, QString) override { next(); }

 private:
  // Finished and failed requests both come here, so one failing command does not hold back the
  // stop behind it. With the queue empty this object deletes itself, so it must be created with
  // new.
  void next() {
    QString body;
    if (takePending(m_pending, &body)) {
      m_pChannel->postRequest(body);
      return;
    }
    m_pChannel->clearListener();
    delete m_pChannel;  // safe from inside its callback
    delete this;
  }
  Common::CNetWork* m_pChannel;
  QStringList m_pending;
};

}  // namespace

CPTZManager::CPTZManager() : m_pPtzControl(new Strevo::PtzControlDll) {}

CPTZManager::~CPTZManager() {
  delete m_pPtzControl;
  if (!m_pNetWork) return;
  // With a request running, ownership of the channel passes to the LingeringChannel, which deletes
  // it; otherwise it is deleted here.
  if (m_bRequestRunning) {
    new LingeringChannel(m_pNetWork, m_pendingBodies);
    return;
  }
  m_pNetWork->clearListener();
  delete m_pNetWork;
}

int CPTZManager::deviceCode(int direction, int action) {
  // A release is a stop whatever its direction, and an unknown direction also yields 10, so it
  // never starts a move.
  if (action == kPtzRelease) return kDeviceStopCode;
  return lookUp(kDeviceCodes, direction, kDeviceStopCode);
}

int CPTZManager::gatewayDirect(int direction) { return lookUp(kGatewayCodes, direction, 0); }

void CPTZManager::ptzMoveDevice(PTZMoveInfo_t* info) {
  Strevo::PtzMoveParam param;
  param.szDeviceId = info->deviceId.toStdString();
  param.szToken = info->token.toStdString();
  param.nChannel = info->channelId;
  param.nTimeout = kDeviceMoveTimeoutMs;
  param.nDirection = deviceCode(info->direction, info->action);
  if (m_pPtzControl) m_pPtzControl->PtzMoveControl(param);
}

void CPTZManager::ptzMoveViaGateway(PTZMoveInfo_t* info) {
  // A release repeats the direction of its press, with the stop command.
  if (info->action == kPtzRelease) {
    // m_iLastDirect is left as it was: pressing left sends command "1" with direct "3", and its
    // release sends command "0" with direct "3".
    m_iLastCommand = kGatewayStop;
  } else {
    m_iLastCommand = kGatewayMove;
    m_iLastDirect = gatewayDirect(info->direction);
  }
  const QJsonObject body{{"deviceId", info->deviceId},
                         {"channelId", info->channelId},
                         {"command", QString::number(m_iLastCommand)},
                         {"direct", QString::number(m_iLastDirect)},
                         {"duration", kGatewayDurationMs}};
  postPtzRequest(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

void CPTZManager::postPtzRequest(QString body) {
  if (!m_pNetWork) {
    m_pNetWork = new Common::CNetWork(QString());
    m_pNetWork->setListener(this);
  }
  // These are set before the queue check because sendPending passes on just a body and relies on
  // the settings already on the channel.
  m_pNetWork->setUrl(ConfigInfo::CLocalConfig::getInstance()->getPlatformUrl() + QLatin1String(kPtzPath));
  m_pNetWork->setContentType(QStringLiteral("application/json;charset=utf-8"));
  m_pNetWork->setAcceptLanguage(QStringLiteral("zh-CN"));
  m_pNetWork->setAuthorization(ConfigInfo::CBaseInfo::getInstance()->getLoginInfo().token);
  if (m_bRequestRunning) {
    m_pendingBodies << body;
    return;
  }
  // Set before the post, so that a callback arriving within postRequest can clear it without being
  // overwritten afterwards.
  m_bRequestRunning = true;
  m_pNetWork->postRequest(body);
}

void CPTZManager::sendPending() {
  QString body;
  // The flag stays true exactly when a waiting body was taken. With a stop waiting behind a move,
  // the move's end posts the stop, and the stop's end clears the flag. This relies on one finish
  // or error callback per request.
  m_bRequestRunning = takePending(m_pendingBodies, &body);
  if (m_bRequestRunning) m_pNetWork->postRequest(body);
}

void CPTZManager::onNetWorkDataCallBack(QByteArray data, QString) {
  // The reply is just logged. Text that is not JSON gives an empty object and thus code 0.
  const QJsonObject reply = QJsonDocument::fromJson(data).object();
  NB_LOG(4, "CPTZManager::onNetWorkDataCallBack",
         "PtzMoveControlPlexaDev response! direct = [%d],command = [%d],code = %d, strBuffer = %s", m_iLastDirect,
         m_iLastCommand, reply.value("code").toString().toInt(), data.constData());
}

void CPTZManager::onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>>, QString) {}

void CPTZManager::onNetWorkFinished(QString) { sendPending(); }

void CPTZManager::onNetWorkError(int, QString, QString) { sendPending(); }
