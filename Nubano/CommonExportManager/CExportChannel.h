#pragma once
// The export's gateway channel: a Common::CNetWork in a thread of its own. The network layer
// hands a large reply over in pieces of some 20 KB, and the GUI thread's event loop pays a
// wake-up for each; here the pieces are gathered into blocks away from it (the export benchmark:
// a third of the time). The export request (CCommonExportNetworkRequest) uses it as it would a
// CNetWork, and its listener is called on the thread that made the channel. At most
// kInFlightBytes of blocks wait for the listener; beyond that the transfer pauses, so memory stays
// flat however busy that thread is. An abort takes effect at once: nothing of the aborted request
// reaches the listener afterwards, its cancellation included (the caller reports it).
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QThread>
#include <memory>

namespace Common {
class CNetWorkListener;
}

class CExportChannel : public QObject {
  Q_OBJECT
 public:
  static const qint64 kInFlightBytes;

  CExportChannel();
  ~CExportChannel() override;

  void setListener(Common::CNetWorkListener* listener) { m_pListener = listener; }
  void clearListener() { m_pListener = nullptr; }

  // As CNetWork's; they apply to the next request.
  void setUrl(const QString& url) { m_request.url = url; }
  void setContentType(const QString& value) { m_request.contentType = value; }
  void setAcceptLanguage(const QString& value) { m_request.language = value; }
  void setTimeOffset(const QString& value) { m_request.timeOffset = value; }
  void setAuthorization(const QString& token) { m_request.token = token; }
  void getRequest();
  void postRequest(const QString& body);
  void abortRequest();
  // The HTTP status the last header report of the running request carried; 0 before it.
  int replyStatusCode() const { return m_iStatus; }

  struct Request {
    QString url, contentType, language, timeOffset, token, body;
    bool post = false;
  };
  struct Shared;
  class Relay;

 private:
  void send(bool post, const QString& body);
  void stopCurrent();
  // From the relay, queued; `serial` names the request they belong to.
  void onHeaders(quint64 serial, int status, const QList<QPair<QByteArray, QByteArray>>& headers);
  void onData(quint64 serial, const QByteArray& data);
  void onFinished(quint64 serial);
  void onError(quint64 serial, int code, const QString& text);

  Common::CNetWorkListener* m_pListener = nullptr;
  Request m_request;
  std::shared_ptr<Shared> m_shared;
  QThread m_thread;
  Relay* m_pRelay = nullptr;
  quint64 m_serial = 0;  // of the running request; bumped when it is aborted
  int m_iStatus = 0;
};
