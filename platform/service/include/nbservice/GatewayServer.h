#pragma once
// The stand-in of the service's gateway and web server: HTTP and HTTPS on one loopback port (the
// protocol is told by the client's first byte), the gateway paths the client uses, the web
// application's static files, and test controls.
//
// Gateway paths
//   POST /gateway/auth/login            {"account": "...", "password": "..."}
//        200 {"success": true, "errMsg": "", "data": {"token", "salt", "userName", "userType",
//             "userPhoto", "clientId": 100108, "clientType": 8}}; a new token and salt per login.
//        401 {"success": false, "errMsg": "wrong account or password", "data": null}
//   POST /gateway/auth/logout           bearer: ends that login ({"success": true}).
//   GET  /gateway/device/zuvenna/getTokenAndExpire   bearer checked:
//        200 {"code": "0", "data": {"token": "...", "expire": 7200}}
//        401 {"error": "invalid_token", "error_description": "..."}
//   GET  /gateway//membership/appVersion/getVersion/9
//        200 {"code": "0", "data": {"version", "filesize", "url", "leastVersion", "desc",
//             "privacyPolicyVersion"}}
//   POST /gateway/device/zuvenna/deviceList          bearer and signature checked:
//        200 {"success": true, "errMsg": "", "data": [devices]}; each device {"deviceId",
//             "deviceName", "channelNum", "online", "ability", "streamPort", "devLoginName",
//             "devLoginPassword"}
//   POST /gateway/devicemanage/plexa/ptz/operatedirect   bearer and signature checked:
//        200 {"code": "0", "msg": "success", "data": null}
//   GET and POST of the export paths (nbservice/Exports.h), bearer checked.
//   POST the siren, white-light, SIM-signal and privacy-mode paths (nbservice/DeviceAbilities.h)
//   Every POST under /gateway/ but login is refused without a valid bearer (401 invalid_token)
//   or without a valid signature: 403 {"success": false, "errMsg": "signature ...", "data": null}.
//   The signature headers are checked against the salt of the bearer's login; a timestamp more
//   than five minutes away or a nonce seen before is refused too.
//
// Anything else under "/" is a static file of the web root ("/" is index.html).
//
// Test control over HTTP (loopback peers only), paths under /_control/, JSON bodies:
//   GET  /_control/requests          [{"method","path","headers":{name: value},"body" (UTF-8),
//                                      "bodyBase64","tls","signature"}], oldest first
//   POST /_control/requests/clear
//   POST /_control/script            {"method": "GET"|"POST"|"" (any), "path": "/gateway/...",
//                                      "status": 200, "body": "...", "chunks": ["..", ".."],
//                                      "chunkDelayMs": 50, "stallAfterFirstChunk": false,
//                                      "noAnswer": false, "times": 1 (-1: until cleared)}
//   POST /_control/script/clear
//   POST /_control/tls               {"untrusted": true} certificate of an unknown CA from now on
//   POST /_control/token             {"token": "...", "expire": n} ("expire" left out: the reply
//                                      has none; null also means none)
//   POST /_control/version           the "data" object of the version reply
//   POST /_control/devices           the "data" array of the device-list reply
//   POST /_control/account           {"account","password","userName","userType"}
//                                      ("headers": {name: value} adds reply headers)
//   POST /_control/export            an export file (nbservice/Exports.h)
//   POST /_control/export/clear      the built-in exports only
//   POST /_control/ability           a device's siren, light, signal and privacy state
//   GET  /_control/ability?deviceId= that state (nbservice/DeviceAbilities.h)
//   POST /_control/reset             scripts, records, certificate, token, exports, device
//                                      states back to the start
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

namespace nbservice {

struct DeviceAbility;
struct ExportFile;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
  QByteArray method;
  QByteArray target;  // as sent, query included
  QByteArray path;    // without the query
  HeaderList headers;
  QByteArray body;
  bool tls = false;
  // "ok", "unsigned", "missing", "mismatch", "stale", "replayed", "no login"; empty unless a
  // POST under /gateway/ other than the login.
  QString signature;
  qint64 receivedMs = 0;  // since the epoch
  // Case-insensitive; empty when absent.
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
};

struct HttpReply {
  int status = 200;
  HeaderList headers;  // Content-Type defaults to application/json;charset=utf-8
  QByteArray body;
  // When not empty, the body is sent chunked, one chunk per entry, chunkDelayMs apart.
  QList<QByteArray> chunks;
  int chunkDelayMs = 50;
  bool stallAfterFirstChunk = false;  // headers and the first chunk, then silence
  bool noAnswer = false;              // read the request, never answer
  // When streamSize >= 0 the body is streamed instead: streamSize bytes that `stream` fills
  // (offset, buffer, count) as fast as the client takes them, sent with their length.
  qint64 streamSize = -1;
  std::function<void(qint64 offset, char* out, int n)> stream;
  qint64 stallAfterBytes = -1;  // streamed body: silence after that many bytes
  qint64 closeAfterBytes = -1;  // streamed body: the connection is closed after that many bytes
  static HttpReply json(int status, const QJsonValue& value);
};

struct ScriptedReply {
  QByteArray method;  // empty: any
  QByteArray path;
  HttpReply reply;
  int times = 1;  // -1: until cleared
};

struct Account {
  QString account;
  QString password;
  QString userName;
  QString userType = QStringLiteral("1");
  QString userPhoto;
};

struct GatewayOptions {
  quint16 port = 0;
  QString stateDir;  // ca.pem, cert.pem, key.pem; empty: kept in memory only
  QString webRoot;   // static files; empty: none
  Account account{QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("Demo User"), QStringLiteral("1"), QString()};
};

class GatewayServer : public QObject {
  Q_OBJECT
 public:
  explicit GatewayServer(QObject* parent = nullptr);
  ~GatewayServer() override;

  bool start(const GatewayOptions& options, QString* error = nullptr);
  void stop();
  quint16 port() const;
  QByteArray caPem() const;  // the CA that vouches for the normal certificate
  QString httpBase() const;   // "http://127.0.0.1:<port>"
  QString httpsBase() const;  // "https://127.0.0.1:<port>"

  // Extra routes (exact path); checked after the scripts and before the built-in paths.
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  void addRoute(const QByteArray& method, const QByteArray& path, Handler handler);

  // --- test controls (also reachable over /_control/) ---
  void script(const ScriptedReply& scripted);
  void clearScripts();
  void setUntrustedCertificate(bool untrusted);
  void setTokenReply(const QString& token, const QJsonValue& expire);  // Undefined: no "expire"
  void setVersionData(const QJsonObject& data);
  void setDeviceList(const QJsonArray& devices);
  // Adds an export or replaces the one of the same path.
  void setExport(const ExportFile& file);
  void clearExports();  // back to the built-in ones
  void setAccount(const Account& account);
  // The state the device-ability paths answer from; a device never set has the defaults.
  void setDeviceAbility(const DeviceAbility& ability);
  DeviceAbility deviceAbility(const QString& deviceId) const;
  void reset();
  // A login made directly (as the web page would), returning token and salt.
  bool login(const QString& account, const QString& password, QString* token, QString* salt);

  QList<HttpRequest> requests() const;
  void clearRequests();
  // Runs the event loop until n requests are recorded or timeoutMs passed.
  bool waitForRequests(int n, int timeoutMs = 5000) const;

  static QJsonObject toJson(const HttpRequest& request);

 signals:
  void requestRecorded(int count);
  // Every request as it is answered (status 0: not answered on purpose). Paths only, no headers.
  void requestAnswered(const QByteArray& method, const QByteArray& path, int status);

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

// The signature check of the gateway, made with OpenSSL on its own (independent of the client).
QString verifySignature(const QString& salt, const HttpRequest& request, qint64 nowMs);
// The four values as the gateway expects them for body, salt, nonce and timestamp.
struct SignatureValues {
  QByteArray contentMd5;
  QByteArray signature;
};
SignatureValues expectedSignature(const QString& salt, const QByteArray& body, const QByteArray& nonce,
                                  const QByteArray& timestamp);

}  // namespace nbservice
