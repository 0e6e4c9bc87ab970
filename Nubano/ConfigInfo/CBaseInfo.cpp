/*
 * Holds the login state, the menu list and the cloud token under one mutex, and keeps the token
 * fresh with a request and timer loop on the GUI thread. requestZuvToken sends the request, the
 * network callbacks collect the reply, and onNetWorkFinished stores the token and arms the timer,
 * whose timeout sends the next request. Failures feed the same loop with growing waits. A logout
 * raises an epoch counter, so a reply to an older request neither stores a token nor arms the
 * timer. Signals and the notifier are called with the mutex released.
 */
#include "ConfigInfo/CBaseInfo.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonValue>
#include <QThread>
#include <QTimer>
#include <climits>
#include <cmath>

#include "Common/CNetWork.h"
#include "Common/Detached.h"
#include "Common/LazyInstance.h"
#include "Common/LogRedact.h"
#include "Common/NbLog.h"
#include "ConfigInfo/CLocalConfig.h"
#include "Web/CWebMsgParser.h"
#include "kxgui/KxMessageNotify.h"

namespace ConfigInfo {
namespace {

constexpr int kSteadyRetrySeconds = 600;
// A granted lifetime longer than a timer can hold (about 24 days in ms) is cut to this.
constexpr qint64 kMaxDelaySeconds = INT_MAX / 1000;

using Common::detached;

// Records cross threads as copies that share no buffer with the stored ones.
LoginInfo_t detached(const LoginInfo_t& r) {
  // Every field has to be listed: one left out would reach the readers with its default value.
  LoginInfo_t d;
  d.userPhoto = detached(r.userPhoto);
  d.userName = detached(r.userName);
  d.userType = detached(r.userType);
  d.token = detached(r.token);
  d.clientId = detached(r.clientId);
  d.clientType = detached(r.clientType);
  return d;
}

MenuInfo_t detached(const MenuInfo_t& m) {
  return MenuInfo_t{detached(m.menuName), detached(m.menuPath), m.menuNavigation, m.isValid};
}

}  // namespace

LoginInfo_t LoginInfo_t::fromPageJson(const QJsonObject& data) {
  LoginInfo_t info;
  // A missing or non-string value reads as an empty text.
  info.userPhoto = data.value("userPhoto").toString();
  info.userName = data.value("userName").toString();
  info.userType = data.value("userType").toString();
  info.token = data.value("token").toString();
  // The page's numbers take the one conversion of page calls (rounded, capped to 64 bits).
  if (data.contains("clientId")) info.clientId = QString::number(Web::jsonToInt64(data.value("clientId")));
  // Without the key the member keeps its default.
  if (data.contains("clientType")) info.clientType = QString::number(Web::jsonToInt64(data.value("clientType")));
  return info;
}

CBaseInfo* CBaseInfo::getInstance() { return Common::LazyInstance<CBaseInfo>::get(); }

CBaseInfo::CBaseInfo() {
  // The first user may be the page-call queue's thread; the timer and channel belong to the GUI.
  if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
    moveToThread(QCoreApplication::instance()->thread());
}

CBaseInfo::~CBaseInfo() {
  if (m_pTokenNetWork) {
    // Detached first, because the channel calls back into this object.
    m_pTokenNetWork->clearListener();
    delete m_pTokenNetWork;
  }
}

// The object's own thread stands for the GUI thread. Built before the application object exists,
// it stays on the thread that built it.
bool CBaseInfo::onGuiThread() const { return QThread::currentThread() == thread(); }

bool CBaseInfo::isLoggedIn() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bLoggedIn;
}

void CBaseInfo::setLoggedIn(bool loggedIn) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bLoggedIn = loggedIn;
  }
  // Ends the refresh but leaves the stored token in place; only setZuvToken with an empty text
  // clears that.
  if (!loggedIn) forgetPendingToken();
}

LoginInfo_t CBaseInfo::getLoginInfo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return detached(m_loginInfo);
}

void CBaseInfo::setLoginInfo(const LoginInfo_t& info) {
  // Declared before the lock, so the deep copy is made, and after the swap the old record is
  // freed, while the mutex is not held.
  LoginInfo_t copy = detached(info);
  std::lock_guard<std::mutex> lock(m_mutex);
  std::swap(m_loginInfo, copy);
}

void CBaseInfo::resetLoginInfo() { setLoginInfo(LoginInfo_t()); }

void CBaseInfo::addMenuInfo(const MenuInfo_t& info) {
  MenuInfo_t stored = detached(info);
  // Set whatever the caller passed, so a false isValid from getMenuInfo means that the path is
  // unknown. Adding the same path again replaces the entry.
  stored.isValid = true;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_mapMenuInfo.insert(stored.menuPath, stored);
}

void CBaseInfo::clearMenuInfos() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_mapMenuInfo.clear();
}

MenuInfo_t CBaseInfo::getMenuInfo(const QString& menuPath) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return detached(m_mapMenuInfo.value(menuPath));
}

// The list comes out sorted by menuPath, the map's key, not in the order of adding.
QList<MenuInfo_t> CBaseInfo::getMenuInfos() const {
  QList<MenuInfo_t> list;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const MenuInfo_t& m : m_mapMenuInfo) list.append(detached(m));
  return list;
}

void CBaseInfo::setTextNotifier(std::function<void(const QString&)> notifier) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_notifier = std::move(notifier);
}

void CBaseInfo::notifyUser(const QString& text) {
  std::function<void(const QString&)> notifier;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied out and called after the lock is gone, since a notifier that calls back into this
    // object would deadlock on the non-recursive mutex.
    notifier = m_notifier;
  }
  if (notifier) {
    notifier(text);
  } else {
    KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance().AddTextNotification(text);
  }
}

// Does not wait for the request: the caller gets the empty text now, and a new token is announced
// later through sgnZuvTokenChanged.
QString CBaseInfo::getZuvToken() {
  QString token;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    token = detached(m_strZuvToken);
  }
  if (token.isEmpty()) {
    requestZuvToken();
    notifyUser(tr("Failed to Get ZuvToken,Please try again later!"));
  }
  return token;
}

// An unchanged token emits nothing, and neither does clearing it.
void CBaseInfo::setZuvToken(const QString& token) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (token.isEmpty()) {
      m_strZuvToken.clear();
    } else if (token != m_strZuvToken) {
      m_strZuvToken = detached(token);
      changed = true;
    }
  }
  if (token.isEmpty()) {
    forgetPendingToken();  // logout: no refresh, and a late reply does not bring it back
    return;
  }
  if (changed) emit sgnZuvTokenChanged(token);
}

void CBaseInfo::forgetPendingToken() {
  // Raised at once on the calling thread, so replies are stale even before a queued timer stop has
  // run.
  ++m_uEpoch;
  if (!onGuiThread()) {
    // A QTimer may only be stopped on its own thread.
    QMetaObject::invokeMethod(this, [this] { if (m_pRefreshTimer) m_pRefreshTimer->stop(); }, Qt::QueuedConnection);
    return;
  }
  if (m_pRefreshTimer) m_pRefreshTimer->stop();
}

void CBaseInfo::requestZuvToken() {
  if (!onGuiThread()) {
    // Called by name, which works only while the method stays Q_INVOKABLE.
    QMetaObject::invokeMethod(this, "requestZuvToken", Qt::QueuedConnection);
    return;
  }
  const LoginInfo_t login = getLoginInfo();
  if (!m_pTokenNetWork) {
    m_pTokenNetWork = new Common::CNetWork(QString());
    m_pTokenNetWork->setListener(this);
  }
  // Stamps the request; the reply counts only if no logout has raised m_uEpoch since.
  m_uRequestEpoch = m_uEpoch;
  // This is the login token, which authorises the request for the separate cloud token.
  m_pTokenNetWork->setAuthorization(login.token);
  m_pTokenNetWork->setUrl(CLocalConfig::getInstance()->getPlatformUrl() +
                          QStringLiteral("/gateway/device/zuvenna/getTokenAndExpire"));
  m_pTokenNetWork->getRequest();
  m_baReply.clear();
}

void CBaseInfo::OnZuvTokenTimeOut() {
  // The timer repeats by default, so it is stopped to keep it from firing again while the request
  // is under way.
  if (m_pRefreshTimer && m_pRefreshTimer->isActive()) m_pRefreshTimer->stop();
  requestZuvToken();
}

// Must run on the GUI thread, as it creates and starts the timer. With a scale of 0.001, 600000 ms
// becomes 600 ms; the result is kept between 0 and INT_MAX.
void CBaseInfo::startRefreshTimer(qint64 ms) {
  if (!m_pRefreshTimer) {
    m_pRefreshTimer = new QTimer(this);
    connect(m_pRefreshTimer, &QTimer::timeout, this, &CBaseInfo::OnZuvTokenTimeOut);
  }
  if (m_pRefreshTimer->isActive()) m_pRefreshTimer->stop();
  m_lastRefreshDelayMs = ms;
  const double scaled = std::round(static_cast<double>(ms) * m_timerScale);
  m_pRefreshTimer->start(static_cast<int>(qBound(0.0, scaled, static_cast<double>(INT_MAX))));
  if (m_refreshObserver) m_refreshObserver(ms);
}

bool CBaseInfo::isRefreshTimerActive() const { return m_pRefreshTimer && m_pRefreshTimer->isActive(); }

// Starting from 1, failures in a row wait 2, 4, 8 and so on up to 512 and 1024 seconds, then 600
// each time.
void CBaseInfo::bumpRetryInterval() {
  m_iRetryInterval = m_iRetryInterval >= kSteadyRetrySeconds ? kSteadyRetrySeconds : m_iRetryInterval * 2;
}

// A reply may come in several pieces, which are joined here until it is finished.
void CBaseInfo::onNetWorkDataCallBack(QByteArray data, QString) { m_baReply += data; }

void CBaseInfo::onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>>, QString) {}

void CBaseInfo::onNetWorkFinished(QString) {
  const QString text = QString::fromUtf8(m_baReply);
  m_baReply.clear();
  if (m_uRequestEpoch != m_uEpoch) return;  // sent before a logout
  // A reply that does not parse, an empty one included, keeps this wait and leaves the retry
  // interval as it was.
  qint64 delay = kSteadyRetrySeconds;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    NB_LOG(6, "ConfigInfo::CBaseInfo::onNetWorkFinished", "Json error[%s]", qUtf8Printable(error.errorString()));
  } else if (!doc.isObject()) {
    NB_LOG(6, "ConfigInfo::CBaseInfo::onNetWorkFinished", "%s",
           qUtf8Printable(QStringLiteral("Json format error[%1]").arg(Common::redactText(text))));
    bumpRetryInterval();
    delay = m_iRetryInterval;
  } else {
    const QJsonObject data = doc.object().value("data").toObject();
    if (data.isEmpty()) {
      bumpRetryInterval();
      delay = m_iRetryInterval;
    } else {
      const QString token = data.value("token").toString();
      const QJsonValue expireValue = data.value("expire");
      qint64 expire = 0;
      if (expireValue.isDouble()) {
        const double v = expireValue.toDouble();
        // Accepts whole numbers only and stays far inside the 64-bit range before the cast. 7200
        // passes; 1.5 or the text "7200" leaves expire at 0.
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) expire = static_cast<qint64>(v);
      }
      if (expire <= 0) {
        // No usable lifetime: wait as after a failure instead of asking again at once.
        bumpRetryInterval();
        delay = m_iRetryInterval;
      } else {
        // Success starts the doubling over, so the next failure waits 2 seconds. An expire of 7200
        // gives a wait of 7200000 ms.
        m_iRetryInterval = 1;
        delay = qMin(expire, kMaxDelaySeconds);
      }
      // Stored even when the lifetime was unusable. An empty token must not get through, because
      // setZuvToken would take it for a logout.
      if (!token.isEmpty()) setZuvToken(token);
    }
  }
  startRefreshTimer(delay * 1000);
}

void CBaseInfo::onNetWorkError(int, QString, QString) {
  m_baReply.clear();
  if (m_uRequestEpoch != m_uEpoch) return;
  bumpRetryInterval();
  startRefreshTimer(static_cast<qint64>(m_iRetryInterval) * 1000);
}

}  // namespace ConfigInfo
