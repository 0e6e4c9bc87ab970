/*
 * Runs one request at a time over a fresh channel. post sets the running flag, onData gathers
 * chunks while it is set, and the first finish or error that counts takes the buffer and clears
 * the flag. Later callbacks give Ignored until the next post, so the owner handles one outcome per
 * request.
 */
#include "Common/CDeviceRequest.h"

#include <QJsonDocument>
#include <QNetworkReply>

#include "Common/CNetWork.h"
#include "ConfigInfo/CBaseInfo.h"
#include "ConfigInfo/CLocalConfig.h"

namespace Common {

CDeviceRequest::~CDeviceRequest() { delete m_pChannel; }

void CDeviceRequest::post(const QString& tag, const QString& path, const QJsonObject& body) {
  // This may run inside a callback of the old channel; its destructor then defers freeing the
  // manager and the time-out.
  delete m_pChannel;
  m_pChannel = new CNetWork(tag);
  m_pChannel->setListener(m_pListener);
  m_pChannel->setUrl(ConfigInfo::CLocalConfig::getInstance()->getPlatformUrl() + path);
  m_pChannel->setContentType(QStringLiteral("application/json;charset=utf-8"));
  m_pChannel->setAcceptLanguage(QStringLiteral("zh-CN"));
  m_pChannel->setAuthorization(ConfigInfo::CBaseInfo::getInstance()->getLoginInfo().token);
  m_data.clear();
  m_bRunning = true;
  m_pChannel->postRequest(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

void CDeviceRequest::onData(const QByteArray& data) {
  if (m_bRunning) m_data += data;
}

QByteArray CDeviceRequest::take() {
  m_bRunning = false;
  QByteArray data;
  data.swap(m_data);
  return data;
}

CDeviceRequest::Outcome CDeviceRequest::onFinished(QJsonObject* reply) {
  if (!m_bRunning) return Outcome::Ignored;
  *reply = QJsonDocument::fromJson(take()).object();
  return Outcome::Answer;
}

CDeviceRequest::Outcome CDeviceRequest::onError(int code, QJsonObject* reply) {
  if (!m_bRunning || code == QNetworkReply::OperationCanceledError) return Outcome::Ignored;
  // A rejected certificate is reported twice, as -1000 and as the reply's own error; take() clears
  // the flag on the first.
  const QJsonDocument doc = QJsonDocument::fromJson(take());
  if (!doc.isObject()) return Outcome::Failure;
  *reply = doc.object();
  return Outcome::Answer;
}

}  // namespace Common
