#pragma once
// One HTTP request channel to the service's gateway: GET and signed POST, results handed back
// through a CNetWorkListener on the GUI thread. Owners make one per kind of request.
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QTimer>
#include <QNetworkReply>

#include "Common/CNetWorkListener.h"

class QNetworkAccessManager;

namespace Common {

enum NetWorkErrorCode { NETWORK_SSL_ERROR = -1000, NETWORK_TIMEOUT = -1001 };

// Watches one reply: raises timeout once when the reply is still running after the delay.
// restart() begins the wait again (each delivery of a chunk does so).
class CNetWorkTimeOut : public QObject {
  Q_OBJECT
 public:
  CNetWorkTimeOut(QNetworkReply* reply, int delayMs, QObject* parent = nullptr);
  void restart();
  QNetworkReply* reply() const { return m_reply; }

 signals:
  void timeout();

 private:
  QPointer<QNetworkReply> m_reply;
  QTimer m_timer;
};

class CNetWork : public QObject {
  Q_OBJECT
 public:
  explicit CNetWork(QString tag);
  ~CNetWork() override;

  void setListener(CNetWorkListener* listener) { m_pListener = listener; }
  void clearListener() { m_pListener = nullptr; }
  QString tag() const { return m_strTag; }

  void setUrl(const QString& url);
  void setContentType(const QString& value);
  void setAcceptLanguage(const QString& value);
  void setTimeOffset(const QString& value);
  void setAuthorization(const QString& token);

  // 0 when sent, 1 without an access manager.
  int getRequest();
  int postRequest(const QString& body);
  void abortRequest();
  // The HTTP status of the reply that runs now; 0 before its headers came or with none running.
  // Its listener reads it in the header callback (an error page arrives as data before the error).
  int replyStatusCode() const;

  static void setDefaultContentType(const QString& value);
  static void setDefaultLanguage(const QString& value);
  // Silence after which a request is given up (10000 ms); tests shorten it.
  static void setTimeOutMs(int ms);
  static int timeOutMs();
  // The header value of "timeOffset" for the current local zone.
  static QString currentTimeOffset();

 public slots:
  void onNetWorkTimeOut();
  void onSSLErrors(const QList<QSslError>& errors);
  void onError(QNetworkReply::NetworkError code);
  void onReadyRead();
  void onFinished();

 private:
  void setRawHeader(const char* name, const QString& value);
  void setRawHeader(const char* name, const QByteArray& value);
  void send(QNetworkReply* reply);
  void retireReply();
  void releaseTimeOut();
  // Hands what the reply holds to the listener, headers first; false when the listener deleted
  // this channel meanwhile.
  bool deliver();
  void restartTimeOut();
  // Calls the listener; false when the listener deleted this channel meanwhile.
  template <class F>
  bool notify(F&& call);

  QNetworkAccessManager* m_pNetWorkAccessManager = nullptr;
  QNetworkRequest m_request;
  QNetworkReply* m_pReply = nullptr;
  CNetWorkTimeOut* m_pTimeOut = nullptr;
  CNetWorkListener* m_pListener = nullptr;
  QString m_strTag;
  QString m_strClientType;
  QString m_strClientId;
  int m_iCallbackDepth = 0;
  bool m_bDeliveryDue = false;  // a held piece goes out when its wait is over
};

}  // namespace Common
