#pragma once
// One kind of gateway request of an owner that sends it again and again (a pane's siren, light or
// signal request, the privacy-mode query or change): its channel, replaced by each request so that
// one still running is abandoned, and its reply, collected from the data callbacks (a reply may
// come in several chunks) so that the owner parses it whole once it has ended. The owner stays
// the channel's listener and hands its callbacks on here. GUI thread.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Common {

class CNetWork;
class CNetWorkListener;

class CDeviceRequest {
 public:
  enum class Outcome { Ignored, Answer, Failure };

  explicit CDeviceRequest(CNetWorkListener* listener) : m_pListener(listener) {}
  ~CDeviceRequest();
  CDeviceRequest(const CDeviceRequest&) = delete;
  CDeviceRequest& operator=(const CDeviceRequest&) = delete;

  // A signed JSON POST to "URL/platformUrl" + path with the login token, under this tag.
  void post(const QString& tag, const QString& path, const QJsonObject& body);
  // From the request's post until its answer, error or time-out has been handed on.
  bool running() const { return m_bRunning; }

  void onData(const QByteArray& data);
  // The whole reply as a JSON object (an empty one for anything else); Ignored when no request runs.
  Outcome onFinished(QJsonObject* reply);
  // A transport error or time-out ends the request as a Failure; an HTTP error status whose body
  // is the gateway's JSON answer (a refused login, say) is an Answer. The cancellation that
  // precedes the channel's own time-out report is Ignored, as is anything after the end.
  Outcome onError(int code, QJsonObject* reply);

 private:
  QByteArray take();

  CNetWorkListener* m_pListener;
  CNetWork* m_pChannel = nullptr;
  QByteArray m_data;
  bool m_bRunning = false;
};

}  // namespace Common
