#pragma once
// What the program knows of the logged-in user (flag, record, menu list) and the cloud media
// token with its refresh. Login data is written on the page-call queue's thread and read on the
// GUI thread under the holder's lock; the token channel and timer live on the GUI thread.
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

#include "Common/CNetWorkListener.h"

class QTimer;
namespace Common {
class CNetWork;
}

namespace ConfigInfo {

struct LoginInfo_t {
  QString userPhoto;
  QString userName;
  QString userType;
  QString token;
  QString clientId = QStringLiteral("100108");
  QString clientType = QStringLiteral("8");
  // From the page's login data, as the page-call queue stores it; "clientId" and "clientType" only
  // when present, through Web::jsonToInt64.
  static LoginInfo_t fromPageJson(const QJsonObject& data);
};

struct MenuInfo_t {
  QString menuName;
  QString menuPath;
  bool menuNavigation = false;
  bool isValid = false;
};

class CBaseInfo : public QObject, public Common::CNetWorkListener {
  Q_OBJECT
 public:
  static CBaseInfo* getInstance();
  CBaseInfo();
  ~CBaseInfo() override;

  bool isLoggedIn() const;
  void setLoggedIn(bool loggedIn);
  LoginInfo_t getLoginInfo() const;
  void setLoginInfo(const LoginInfo_t& info);
  void resetLoginInfo();
  void addMenuInfo(const MenuInfo_t& info);
  void clearMenuInfos();
  MenuInfo_t getMenuInfo(const QString& menuPath) const;
  QList<MenuInfo_t> getMenuInfos() const;

  // The cloud token; an empty one starts a request and tells the user.
  QString getZuvToken();
  void setZuvToken(const QString& token);
  // Runs on the GUI thread; a call from another thread is queued there.
  Q_INVOKABLE void requestZuvToken();
  void startRefreshTimer(qint64 ms);

  // The waits are multiplied by this (tests make minutes pass in milliseconds).
  void setTimerScale(double scale) { m_timerScale = scale; }
  // The last wait asked for, in unscaled milliseconds; the current retry interval in seconds.
  qint64 lastRefreshDelayMs() const { return m_lastRefreshDelayMs; }
  int retryInterval() const { return m_iRetryInterval; }
  bool isRefreshTimerActive() const;
  // Told every wait chosen, in unscaled milliseconds (GUI thread).
  void setRefreshObserver(std::function<void(qint64)> observer) { m_refreshObserver = std::move(observer); }
  // Replaces the widget kit's desktop notification (tests); empty: the kit's again.
  void setTextNotifier(std::function<void(const QString&)> notifier);

  void onNetWorkDataCallBack(QByteArray data, QString tag) override;
  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> headers, QString tag) override;
  void onNetWorkFinished(QString tag) override;
  void onNetWorkError(int code, QString text, QString tag) override;

 signals:
  void sgnZuvTokenChanged(QString token);

 public slots:
  void OnZuvTokenTimeOut();

 private:
  void bumpRetryInterval();
  void forgetPendingToken();
  bool onGuiThread() const;
  void notifyUser(const QString& text);

  mutable std::mutex m_mutex;  // the login flag, record, menus and token (std: seen by TSan)
  bool m_bLoggedIn = false;
  LoginInfo_t m_loginInfo;
  QMap<QString, MenuInfo_t> m_mapMenuInfo;
  QString m_strZuvToken;
  std::function<void(const QString&)> m_notifier;

  // GUI thread only.
  Common::CNetWork* m_pTokenNetWork = nullptr;
  QTimer* m_pRefreshTimer = nullptr;
  QByteArray m_baReply;
  int m_iRetryInterval = 1;
  double m_timerScale = 1.0;
  qint64 m_lastRefreshDelayMs = -1;
  std::function<void(qint64)> m_refreshObserver;
  // A logout makes replies of requests sent before it stale.
  std::atomic<unsigned> m_uEpoch{0};
  unsigned m_uRequestEpoch = 0;
};

}  // namespace ConfigInfo
