#include "Common/CNetWork.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QUrl>
#include <atomic>
#include <mutex>

#include "Common/CNetWorkSignature.h"
#include "Common/CTrustStore.h"
#include "Common/NbLog.h"
#include "ConfigInfo/CBaseInfo.h"

namespace Common {
namespace {

struct Defaults {
  std::mutex mutex;
  QString contentType = QStringLiteral("application/json;charset=utf-8");
  QString language = QStringLiteral("zh-CN");
};

Defaults& defaults() {
  static Defaults d;
  return d;
}

std::atomic<int> g_timeOutMs{10000};

// What the network layer holds for a listener before it is read; it stops reading the socket
// when full, so a large reply (an export) streams through with flat memory.
const qint64 kReadBufferBytes = 8 * 1024 * 1024;
// A large reply reaches the listener in blocks of about this size rather than in the network
// layer's own pieces of some 20 KB: every read hands a message back to the network thread, and
// those messages cost more than the bytes (the export benchmark). Well below the read buffer, so
// the network thread never waits for a block to fill.
const qint64 kDeliverBytes = 1024 * 1024;
// A smaller piece waits at most this long, so a slow or stalling reply still arrives as it comes.
const int kDeliverHoldMs = 10;

// The network may be reported off (no configured interface); requests go out anyway.
void forceAccessible(QNetworkAccessManager* manager, const char* func) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (manager->networkAccessible() == QNetworkAccessManager::NotAccessible) {
    manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
    NB_LOG(4, func, "m_pNetWorkAccessManager::NotAccessible");
  }
#pragma GCC diagnostic pop
}

}  // namespace

CNetWorkTimeOut::CNetWorkTimeOut(QNetworkReply* reply, int delayMs, QObject* parent)
    : QObject(parent), m_reply(reply) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(delayMs);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    if (m_reply && m_reply->isRunning()) emit timeout();
  });
  m_timer.start();
}

void CNetWorkTimeOut::restart() { m_timer.start(); }

CNetWork::CNetWork(QString tag) : m_strTag(std::move(tag)) {
  loadTrustStoreFromEnvironment();
  m_pNetWorkAccessManager = new QNetworkAccessManager(this);
  const ConfigInfo::LoginInfo_t login = ConfigInfo::CBaseInfo::getInstance()->getLoginInfo();
  m_strClientType = login.clientType;
  m_strClientId = login.clientId;
}

CNetWork::~CNetWork() {
  m_pListener = nullptr;
  if (m_iCallbackDepth == 0) {
    delete m_pTimeOut;
    delete m_pNetWorkAccessManager;  // ends a reply in flight; nothing reaches the listener
    return;
  }
  // Deleted by its listener from inside a callback: the reply, the time-out or the manager may
  // be in the middle of emitting, so they go later, and nothing of theirs reaches us again.
  if (m_pReply) disconnect(m_pReply, nullptr, this, nullptr);
  for (QObject* o : {static_cast<QObject*>(m_pTimeOut), static_cast<QObject*>(m_pNetWorkAccessManager)}) {
    if (!o) continue;
    disconnect(o, nullptr, this, nullptr);
    o->setParent(nullptr);
    o->deleteLater();
  }
}

template <class F>
bool CNetWork::notify(F&& call) {
  if (!m_pListener) return true;
  QPointer<CNetWork> self(this);
  ++m_iCallbackDepth;
  call(m_pListener);
  if (!self) return false;
  --m_iCallbackDepth;
  return true;
}

void CNetWork::setUrl(const QString& url) { m_request.setUrl(QUrl(url, QUrl::TolerantMode)); }

// An empty value is sent as an empty header (a null one would remove the header).
void CNetWork::setRawHeader(const char* name, const QByteArray& value) {
  m_request.setRawHeader(name, value.isNull() ? QByteArray("") : value);
}

void CNetWork::setRawHeader(const char* name, const QString& value) { setRawHeader(name, value.toUtf8()); }

void CNetWork::setContentType(const QString& value) { setRawHeader("Content-Type", value); }
void CNetWork::setAcceptLanguage(const QString& value) { setRawHeader("Accept-Language", value); }
void CNetWork::setTimeOffset(const QString& value) { setRawHeader("timeOffset", value); }
void CNetWork::setAuthorization(const QString& token) { setRawHeader("Authorization", QStringLiteral("Bearer ") + token); }

void CNetWork::setDefaultContentType(const QString& value) {
  std::lock_guard<std::mutex> lock(defaults().mutex);
  defaults().contentType = value;
}

void CNetWork::setDefaultLanguage(const QString& value) {
  std::lock_guard<std::mutex> lock(defaults().mutex);
  defaults().language = value;
}

void CNetWork::setTimeOutMs(int ms) { g_timeOutMs = ms > 0 ? ms : 10000; }
int CNetWork::timeOutMs() { return g_timeOutMs; }

QString CNetWork::currentTimeOffset() {
  return QString::number(-static_cast<qint64>(QDateTime::currentDateTime().offsetFromUtc()) * 1000);
}

int CNetWork::getRequest() {
  if (!m_pNetWorkAccessManager) return 1;
  forceAccessible(m_pNetWorkAccessManager, "Common::CNetWork::getRequest");
  setRawHeader("clientType", m_strClientType);
  setRawHeader("clientId", m_strClientId);
  send(m_pNetWorkAccessManager->get(m_request));
  return 0;
}

int CNetWork::postRequest(const QString& body) {
  if (!m_pNetWorkAccessManager) return 1;
  QString contentType, language;
  {
    std::lock_guard<std::mutex> lock(defaults().mutex);
    contentType = defaults().contentType;
    language = defaults().language;
  }
  setRawHeader("Content-Type", contentType);
  setRawHeader("Accept-Language", language);
  setRawHeader("timeOffset", currentTimeOffset());
  setRawHeader("clientType", m_strClientType);
  setRawHeader("clientId", m_strClientId);
  const NetWorkSignature_t signature = makeNetWorkSignature(body);
  setRawHeader("Content-Signature", signature.signature);
  setRawHeader("Content-MD5", signature.contentMd5);
  setRawHeader("timestamp", signature.timestamp);
  setRawHeader("nonce", signature.nonce);
  forceAccessible(m_pNetWorkAccessManager, "Common::CNetWork::postRequest");
  send(m_pNetWorkAccessManager->post(m_request, body.toUtf8()));
  return 0;
}

void CNetWork::send(QNetworkReply* reply) {
  retireReply();
  m_pReply = reply;
  reply->setReadBufferSize(kReadBufferBytes);
  connect(reply, &QNetworkReply::sslErrors, this, &CNetWork::onSSLErrors);
  connect(reply, &QNetworkReply::errorOccurred, this, &CNetWork::onError);
  connect(reply, &QIODevice::readyRead, this, &CNetWork::onReadyRead);
  connect(reply, &QNetworkReply::finished, this, &CNetWork::onFinished);
  m_pTimeOut = new CNetWorkTimeOut(reply, timeOutMs(), this);
  connect(m_pTimeOut, &CNetWorkTimeOut::timeout, this, &CNetWork::onNetWorkTimeOut);
}

// The reply of an earlier request: nothing of it reaches the listener any more.
void CNetWork::retireReply() {
  releaseTimeOut();
  m_bDeliveryDue = false;
  if (!m_pReply) return;
  QNetworkReply* old = m_pReply;
  m_pReply = nullptr;
  disconnect(old, nullptr, this, nullptr);
  if (old->isRunning()) {
    connect(old, &QNetworkReply::finished, old, &QObject::deleteLater);
  } else {
    old->deleteLater();
  }
}

void CNetWork::releaseTimeOut() {
  if (!m_pTimeOut) return;
  CNetWorkTimeOut* t = m_pTimeOut;
  m_pTimeOut = nullptr;
  disconnect(t, nullptr, this, nullptr);
  t->deleteLater();  // may be the object emitting right now
}

void CNetWork::abortRequest() {
  if (!m_pReply || !m_pReply->isRunning()) return;
  QNetworkReply* reply = m_pReply;
  QPointer<CNetWork> self(this);
  ++m_iCallbackDepth;
  reply->abort();  // reports the cancellation through onError before returning
  if (!self) return;
  --m_iCallbackDepth;
  if (m_pReply == reply) {
    m_pReply = nullptr;
    m_bDeliveryDue = false;
    if (m_pTimeOut && m_pTimeOut->reply() == reply) releaseTimeOut();
  }
  disconnect(reply, nullptr, this, nullptr);
  reply->deleteLater();
}

int CNetWork::replyStatusCode() const {
  return m_pReply ? m_pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

void CNetWork::onNetWorkTimeOut() {
  if (sender() != m_pTimeOut) return;
  QPointer<CNetWork> self(this);
  abortRequest();
  if (!self) return;
  notify([this](CNetWorkListener* l) { l->onNetWorkError(NETWORK_TIMEOUT, QStringLiteral("onNetWorkTimeOut"), m_strTag); });
}

void CNetWork::onSSLErrors(const QList<QSslError>& errors) {
  if (sender() != m_pReply) return;
  releaseTimeOut();
  const QSslError first = errors.value(0);
  NB_LOG(6, "Common::CNetWork::onSSLErrors", "onSSLErrors [%d] [%s]", static_cast<int>(first.error()),
         qUtf8Printable(first.errorString()));
  // Not ignored: the handshake then fails and the reply reports its own error as well.
  notify([this](CNetWorkListener* l) { l->onNetWorkError(NETWORK_SSL_ERROR, QStringLiteral("onSSLError"), m_strTag); });
}

void CNetWork::onError(QNetworkReply::NetworkError code) {
  if (sender() != m_pReply || !m_pReply) return;
  // What arrived before a failure goes first, as it came; an abort asked for stops at once.
  if (code != QNetworkReply::OperationCanceledError && m_pReply->bytesAvailable() > 0 && !deliver()) return;
  if (sender() != m_pReply || !m_pReply) return;
  releaseTimeOut();
  const QString text = m_pReply->errorString();
  notify([&](CNetWorkListener* l) { l->onNetWorkError(static_cast<int>(code), text, m_strTag); });
}

void CNetWork::onReadyRead() {
  if (sender() != m_pReply || !m_pReply) return;
  if (!m_pListener) {
    restartTimeOut();
    m_pReply->readAll();
    return;
  }
  const qint64 waiting = m_pReply->bytesAvailable();
  if (waiting == 0 || waiting >= kDeliverBytes) {
    deliver();
    return;
  }
  if (m_bDeliveryDue) return;
  m_bDeliveryDue = true;
  QTimer::singleShot(kDeliverHoldMs, this, [this] {
    if (m_bDeliveryDue && m_pReply && m_pReply->bytesAvailable() > 0) deliver();
  });
}

// The wait begins again with each delivery (a held piece goes out within kDeliverHoldMs), so a
// reply that goes silent midway also ends.
void CNetWork::restartTimeOut() {
  if (m_pTimeOut) m_pTimeOut->restart();
}

bool CNetWork::deliver() {
  m_bDeliveryDue = false;
  QNetworkReply* reply = m_pReply;
  if (!reply) return true;
  restartTimeOut();
  if (!m_pListener) return true;
  const QList<QPair<QByteArray, QByteArray>> headers = reply->rawHeaderPairs();
  if (!notify([&](CNetWorkListener* l) { l->onNetWorkRawHeaderCallBack(headers, m_strTag); })) return false;
  if (m_pReply != reply) return true;  // the listener started another request
  const QByteArray data = reply->readAll();
  return notify([&](CNetWorkListener* l) { l->onNetWorkDataCallBack(data, m_strTag); });
}

void CNetWork::onFinished() {
  if (sender() != m_pReply || !m_pReply) return;
  if (m_pReply->error() != QNetworkReply::NoError) return;  // reported by onError; kept until the next request
  if (m_pReply->bytesAvailable() > 0 && !deliver()) return;
  if (sender() != m_pReply || !m_pReply) return;
  QNetworkReply* reply = m_pReply;
  m_pReply = nullptr;
  releaseTimeOut();
  disconnect(reply, nullptr, this, nullptr);
  reply->deleteLater();
  notify([this](CNetWorkListener* l) { l->onNetWorkFinished(m_strTag); });
}

}  // namespace Common
