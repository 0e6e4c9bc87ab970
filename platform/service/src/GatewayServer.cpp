/*
 * Answers HTTP and HTTPS on one loopback port in place of a real gateway. A connection object
 * parses one request, passes it to the dispatcher, writes the returned reply and closes, unless
 * the reply asks for a stall. The dispatcher sends control paths to commands that change the
 * server's state; other requests are recorded first and then tried against scripted replies, added
 * routes, built-in gateway answers and static files, in that order. Reply state sits behind one
 * non-recursive mutex, which is released before handlers, signals and self-locking methods run.
 * start() must succeed before the port and base URLs are of use.
 */
#include "nbservice/GatewayServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QTimer>
#include <QUuid>
#include <algorithm>

#include <mutex>

#include "nbservice/DeviceAbilities.h"
#include "nbservice/Exports.h"
#include "nbtesttls/TestPki.h"
#include "nbtesttls/TlsServer.h"

namespace nbservice {
namespace {

// Applies while the end of the header has not been seen; a client that sends more than this
// without a blank line gets 413.
constexpr int kMaxHeaderBytes = 64 * 1024;
// A larger Content-Length makes parseHead() fail, so the client gets 400 and the body is not
// waited for.
constexpr int kMaxBodyBytes = 8 * 1024 * 1024;
// The timer starts with the connection and is not restarted by arriving data, so the whole request
// has to arrive within these 30 seconds.
constexpr int kIdleCloseMs = 30000;
// A streamed body is written in blocks while less than a window waits in the socket.
constexpr int kStreamBlockBytes = 256 * 1024;
// The window is tested before a block is written, so the buffers can pass it by about one block.
constexpr qint64 kStreamWindowBytes = 4 * 1024 * 1024;

const QByteArray kTokenPath = "/gateway/device/zuvenna/getTokenAndExpire";
// The double slash belongs to the path. Paths are compared byte for byte and never normalised, so
// one slash would not match.
const QByteArray kVersionPath = "/gateway//membership/appVersion/getVersion/9";
const QByteArray kDeviceListPath = "/gateway/device/zuvenna/deviceList";
const QByteArray kLoginPath = "/gateway/auth/login";
const QByteArray kLogoutPath = "/gateway/auth/logout";
const QByteArray kPtzPath = "/gateway/devicemanage/plexa/ptz/operatedirect";
// Requests below this prefix are answered before recording and script lookup, so steering the
// server leaves the recorded traffic unchanged.
const QByteArray kControlPrefix = "/_control/";

// Id128 gives 32 hex digits without braces or hyphens.
QString randomHex() { return QUuid::createUuid().toString(QUuid::Id128); }

// Scripted replies can carry any number, so an unlisted status still gets a word and the status
// line keeps its three parts.
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

QJsonObject defaultVersion() {
  return QJsonObject{{"version", "V1.000.0.1.R"},  {"filesize", "0"}, {"url", ""}, {"leastVersion", "V1.000.0.1.R"},
                     {"desc", ""}, {"privacyPolicyVersion", "1"}};
}

// The second camera streams through the RTSV1 service (its own port is then not used).
QJsonArray defaultDevices() {
  QJsonArray list;
  for (int i = 1; i <= 2; ++i) {
    // The number is padded to four digits: i = 1 gives ZV0001DEMO with stream port 9001, i = 2
    // gives ZV0002DEMO with 9002.
    list.append(QJsonObject{{"deviceId", QStringLiteral("ZV%1DEMO").arg(i, 4, 10, QChar('0'))},
                            {"deviceName", QStringLiteral("Demo camera %1").arg(i)},
                            {"channelNum", 1},
                            {"online", 1},
                            {"ability", i == 1 ? "PT,Talk" : "PT,RTSV1"},
                            {"streamPort", 9000 + i},
                            {"devLoginName", "admin"},
                            {"devLoginPassword", QStringLiteral("demo-pass-%1").arg(i)}});
  }
  return list;
}

// The null "data" is written out, so a client finds the same three keys in a refusal as in a
// success.
QJsonObject refusal(const QString& message) {
  return QJsonObject{{"success", false}, {"errMsg", message}, {"data", QJsonValue::Null}};
}

// Used with 401 when the login token is absent or unknown; it has a different shape from
// refusal(), without a "success" key.
QJsonObject invalidToken() {
  return QJsonObject{{"error", "invalid_token"}, {"error_description", "Invalid access token"}};
}

}  // namespace

// The first header of that name wins. An empty result can mean absent or present without a value;
// hasHeader() tells the two apart.
QByteArray HttpRequest::header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

// The signature check needs this: an absent signature header gives "missing", while four present
// but empty ones give "unsigned".
bool HttpRequest::hasHeader(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Whatever is not an array is written as an object, so null or a plain number comes out as {}.
HttpReply HttpReply::json(int status, const QJsonValue& value) {
  HttpReply r;
  r.status = status;
  r.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
  return r;
}

// One client connection: reads requests, hands each to the server, writes the plan it gets.
class HttpConnection : public QObject {
 public:
  using Dispatch = std::function<HttpReply(HttpRequest&)>;
  // The connection is a child of the owner and the socket becomes a child of the connection, so
  // deleting the connection also deletes its socket.
  HttpConnection(QSslSocket* socket, QObject* owner, Dispatch dispatch)
      : QObject(owner), m_socket(socket), m_dispatch(std::move(dispatch)) {
    m_socket->setParent(this);
    connect(m_socket, &QIODevice::readyRead, this, &HttpConnection::onData);
    connect(m_socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
      // The timer runs out only while a request is incomplete or a failed one is still closing, so
      // the peer is cut off without a further reply.
      if (!m_stalled) m_socket->abort();
      deleteLater();
    });
    m_idle.start(kIdleCloseMs);
    // Bytes buffered before the connect above raise no new readyRead, so they are picked up here,
    // from the event loop once construction is over.
    if (m_socket->bytesAvailable()) QTimer::singleShot(0, this, &HttpConnection::onData);
  }

 private:
  // Runs again for each arrival and keeps partial input in m_buffer, so header and body may come
  // in pieces of any size.
  void onData() {
    if (m_busy) return;  // one request per connection
    m_buffer += m_socket->readAll();
    if (!m_headerDone) {
      const int end = m_buffer.indexOf("\r\n\r\n");
      if (end < 0) {
        if (m_buffer.size() > kMaxHeaderBytes) fail(413);
        return;
      }
      if (!parseHead(m_buffer.left(end))) return fail(400);
      // Drops the header and its four closing bytes; what stays in the buffer is the start of the
      // body.
      m_buffer.remove(0, end + 4);
      m_headerDone = true;
      // Such a client holds its body back until it is told to go on; without this line both sides
      // would wait until the idle timer fires.
      if (m_request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 && m_contentLength > 0)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    // With Content-Length 10 and 4 bytes here, this returns and the next readyRead tries again. A
    // length of 0 passes at once.
    if (m_buffer.size() < m_contentLength) return;
    m_request.body = m_buffer.left(static_cast<int>(m_contentLength));
    // Set before the dispatch, so that data arriving while a handler runs an event loop cannot
    // start the same request a second time.
    m_busy = true;
    // From here on the reply sets the pace; slow chunks, long streams and stalls may last longer
    // than the idle limit.
    m_idle.stop();
    HttpReply reply = m_dispatch(m_request);
    if (reply.noAnswer) {
      m_stalled = true;
      return;  // kept open until the peer goes or the server stops
    }
    send(reply);
  }

  // Splits the head into the request's fields; false leads to a 400. "GET /a?x=1 HTTP/1.1" gives
  // method GET, target /a?x=1 and path /a.
  bool parseHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    // Lines were split at the line feed, so trimming takes off the carriage return. A second space
    // between the parts makes four of them and is refused.
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    if (start.size() != 3 || !start[2].startsWith("HTTP/1.")) return false;
    m_request.method = start[0];
    m_request.target = start[1];
    const int q = m_request.target.indexOf('?');
    // The path stays percent-encoded; scripts, routes and gateway paths are compared with it in
    // that form.
    m_request.path = q < 0 ? m_request.target : m_request.target.left(q);
    m_request.tls = m_socket->isEncrypted();
    m_request.receivedMs = QDateTime::currentMSecsSinceEpoch();
    for (int i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      if (line.isEmpty()) continue;
      const int colon = line.indexOf(':');
      // Refuses a line without a colon or without a name before it. Only the first colon splits,
      // so "Host: a:80" keeps "a:80" as its value.
      if (colon <= 0) return false;
      m_request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (!m_request.header("Transfer-Encoding").isEmpty()) return false;  // clients here send lengths
    bool ok = true;
    const QByteArray length = m_request.header("Content-Length");
    // An absent length counts as 0. Text that is no number clears ok, and negative or too large
    // values fail in the line below.
    m_contentLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
    return ok && m_contentLength >= 0 && m_contentLength <= kMaxBodyBytes;
  }

  // Answers without dispatching, so a request that cannot be parsed is not recorded. m_busy keeps
  // later bytes from being parsed.
  void fail(int status) {
    m_busy = true;
    send(HttpReply::json(status, refusal(QString::fromLatin1(reasonPhrase(status)))));
  }

  // Picks one of three body forms: a stream when streamSize is 0 or more, the plain body when
  // there are no chunks, otherwise chunked encoding. A stream therefore wins over chunks, and
  // chunks win over the body.
  void send(const HttpReply& reply) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasType = false;
    for (const auto& h : reply.headers) {
      head += h.first + ": " + h.second + "\r\n";
      if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0) hasType = true;
    }
    // JSON is the default; a Content-Type set by the reply, in any letter case, replaces it
    // instead of being sent twice.
    if (!hasType) head += "Content-Type: application/json;charset=utf-8\r\n";
    head += "Connection: close\r\n";
    if (reply.streamSize >= 0) {
      head += "Content-Length: " + QByteArray::number(reply.streamSize) + "\r\n\r\n";
      m_socket->write(head);
      // HEAD gets the length the full body would have, but the producer is never called.
      if (m_request.method == "HEAD") return finish();
      startStream(reply);
      return;
    }
    if (reply.chunks.isEmpty()) {
      head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
      m_socket->write(m_request.method == "HEAD" ? head : head + reply.body);
      finish();
      return;
    }
    head += "Transfer-Encoding: chunked\r\n\r\n";
    m_socket->write(head);
    // The chunks are copied because timers write them after the reply passed in here is gone.
    m_chunks = reply.chunks;
    m_chunkDelayMs = reply.chunkDelayMs;
    m_stallAfterFirst = reply.stallAfterFirstChunk;
    writeNextChunk();
  }

  // Writes one chunk per call and re-arms itself with a timer until the list is empty. Sizes go
  // out in hex: a chunk of 65536 bytes starts with "10000".
  void writeNextChunk() {
    if (m_chunks.isEmpty()) {
      // A chunk of size zero ends the body; without it the peer would take the transfer as cut
      // short.
      m_socket->write("0\r\n\r\n");
      finish();
      return;
    }
    const QByteArray chunk = m_chunks.takeFirst();
    // An empty chunk would be written as size zero and end the body early, so it is skipped; it
    // still costs one delay.
    if (!chunk.isEmpty()) m_socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    m_socket->flush();
    // No end mark and no new timer follow, so the peer has the first chunk and waits for the rest.
    if (m_stallAfterFirst) {
      m_stalled = true;
      return;
    }
    QPointer<HttpConnection> self(this);
    QTimer::singleShot(m_chunkDelayMs, this, [self] {
      if (self) self->writeNextChunk();
    });
  }

  void startStream(const HttpReply& reply) {
    m_stream = reply.stream;
    m_streamSize = reply.streamSize;
    m_streamed = 0;
    // Writing stops at the smallest of the size and the limits that are set; negative limits are
    // unset. Size 1000 with stall 600 and close 400 stops at 400.
    m_streamStop = m_streamSize;
    for (qint64 at : {reply.stallAfterBytes, reply.closeAfterBytes})
      if (at >= 0) m_streamStop = std::min(m_streamStop, at);
    // Tells whether the stop is a close or a stall. When both limits are equal the close wins; a
    // limit at or past the size leaves a complete body.
    m_closeAtStop = reply.closeAfterBytes >= 0 && reply.closeAfterBytes == m_streamStop && m_streamStop < m_streamSize;
    m_block.resize(kStreamBlockBytes);
    // Over TLS data waits in two buffers, plain and encrypted. pumpStream() counts both, so it has
    // to be woken when either of them drains.
    connect(m_socket, &QIODevice::bytesWritten, this, &HttpConnection::pumpStream);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::pumpStream);
    pumpStream();
  }

  // Writes blocks while the socket holds less than a window; memory stays flat for any size.
  void pumpStream() {
    while (m_streamed < m_streamStop && m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < kStreamWindowBytes) {
      // The last block may be short: 600 KiB goes out as 256, 256 and 88 KiB.
      const int n = int(std::min<qint64>(kStreamBlockBytes, m_streamStop - m_streamed));
      // The producer gets the absolute offset and must fill all n bytes, since the whole block is
      // written without a result being checked.
      m_stream(m_streamed, m_block.data(), n);
      m_socket->write(m_block.constData(), n);
      m_streamed += n;
    }
    // The window is full; the next written signal continues from m_streamed.
    if (m_streamed < m_streamStop) return;
    // Disconnected before the flushes below, as these can emit the same signals and would run the
    // ending a second time.
    disconnect(m_socket, &QIODevice::bytesWritten, this, &HttpConnection::pumpStream);
    disconnect(m_socket, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::pumpStream);
    if (m_streamed == m_streamSize) return finish();
    if (m_closeAtStop) {
      // What was written goes out first; then the peer sees the body end early.
      m_socket->flush();
      m_socket->disconnectFromHost();
      return;
    }
    m_socket->flush();
    m_stalled = true;  // kept open until the peer goes or the server stops
  }

  // Pending output is still sent, as disconnectFromHost() waits for it. Deletion normally follows
  // the disconnected signal; a socket that is already unconnected may emit none, hence the last
  // line.
  void finish() {
    m_socket->flush();
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState) deleteLater();
  }

  QSslSocket* m_socket;
  Dispatch m_dispatch;
  QByteArray m_buffer;
  HttpRequest m_request;
  qint64 m_contentLength = 0;
  bool m_headerDone = false;
  bool m_busy = false;
  // Set when the connection is left open on purpose with nothing more to send.
  bool m_stalled = false;
  QList<QByteArray> m_chunks;
  int m_chunkDelayMs = 50;
  bool m_stallAfterFirst = false;
  std::function<void(qint64, char*, int)> m_stream;
  qint64 m_streamSize = 0;
  qint64 m_streamed = 0;
  // Offset at which writing ends: the full size, or an earlier stall or close.
  qint64 m_streamStop = 0;
  bool m_closeAtStop = false;
  QByteArray m_block;
  QTimer m_idle;
};

// One login. The salt is the shared secret with which the signatures of requests carrying this
// token are checked.
struct Session {
  QString account;
  QString salt;
};

struct GatewayServer::Private {
  GatewayServer* q = nullptr;
  GatewayOptions options;
  nbtest::TlsServer server;
  QObject connections;  // parent of every open connection
  // The certificate clients are meant to accept; kept in the state folder between runs when there
  // is one.
  nbtest::TestPki pki;
  // A second authority, made anew at each start. caPem() does not return it, so a client trusting
  // only that CA rejects its certificate.
  nbtest::TestPki untrustedPki;
  bool untrusted = false;

  // Guards what follows (tests may read from another thread). A standard mutex: ThreadSanitizer
  // sees its hand-over, not that of QMutex, whose waits happen inside Qt.
  mutable std::mutex mutex;
  QList<HttpRequest> records;
  // Searched in the order they were added; the first match answers.
  QList<ScriptedReply> scripts;
  // Method and path, then the handler. An empty method matches any method.
  QList<QPair<QPair<QByteArray, QByteArray>, Handler>> routes;
  QHash<QString, Session> sessions;  // login token -> session
  // Nonces of correctly signed requests, shared by all sessions, so a nonce is accepted once until
  // the next reset.
  QSet<QByteArray> nonces;
  Account account;
  QString cloudToken;
  // Null or undefined leaves the "expire" key out of the token reply.
  QJsonValue expire;
  QJsonObject version;
  QJsonArray devices;
  DeviceAbilities abilities;  // locks itself
  QList<ExportFile> exports;

  // Sessions, the account and added routes are left as they are, so a client stays logged in
  // across a reset.
  void resetState() {
    // Called before the mutex is taken, so the two locks are not nested.
    abilities.reset();
    std::lock_guard<std::mutex> lock(mutex);
    records.clear();
    scripts.clear();
    nonces.clear();
    cloudToken = QStringLiteral("zv-") + randomHex();
    expire = 7200;
    version = defaultVersion();
    devices = defaultDevices();
    exports = defaultExports();
  }

  void applyCertificate() {
    server.setSslConfiguration(nbtest::serverConfiguration(untrusted ? untrustedPki : pki));
  }

  HttpReply dispatch(HttpRequest& request);
  HttpReply control(const HttpRequest& request);
  HttpReply gateway(HttpRequest& request, const QString& sessionToken, bool sessionOk, const Session& session);
  HttpReply staticFile(const HttpRequest& request) const;
  // The export of this path and method; false when there is none.
  bool findExport(const HttpRequest& request, ExportFile* file) const;
  bool checkLogin(const QString& login, const QString& password, QString* token, QString* salt);
};

// Each success opens a further session and leaves earlier ones valid. The token has 32 hex digits,
// the salt 16. On failure the outputs stay untouched; on success both pointers must be valid.
bool GatewayServer::Private::checkLogin(const QString& login, const QString& password, QString* token, QString* salt) {
  std::lock_guard<std::mutex> lock(mutex);
  if (login != account.account || password != account.password) return false;
  *token = randomHex().toLower();
  *salt = randomHex().left(16);
  sessions.insert(*token, Session{login, *salt});
  return true;
}

HttpReply GatewayServer::Private::dispatch(HttpRequest& request) {
  if (request.path.startsWith(kControlPrefix)) return control(request);

  QString sessionToken;
  const QByteArray auth = request.header("Authorization");
  // "Bearer " is 7 characters long. Any other scheme leaves the token empty, which counts as no
  // session.
  if (auth.startsWith("Bearer ")) sessionToken = QString::fromUtf8(auth.mid(7));
  Session session;
  bool sessionOk = false;
  // The login is left out because the client has no salt to sign with before it.
  const bool signedPost = request.method == "POST" && request.path.startsWith("/gateway/") && request.path != kLoginPath;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = sessions.constFind(sessionToken);
    if (!sessionToken.isEmpty() && it != sessions.constEnd()) {
      session = it.value();
      sessionOk = true;
    }
    if (signedPost) {
      // Judged here and not in gateway(), so the record holds the verdict even when a script or
      // route answers the request.
      request.signature = sessionOk ? verifySignature(session.salt, request, QDateTime::currentMSecsSinceEpoch())
                                    : QStringLiteral("no login");
      if (request.signature == "ok") {
        const QByteArray nonce = request.header("nonce");
        // The first use of a nonce stays "ok", a second one becomes "replayed". A wrongly signed
        // request never gets here and so cannot use up a nonce.
        if (nonces.contains(nonce)) request.signature = QStringLiteral("replayed");
        nonces.insert(nonce);
      }
    }
    // The list takes a copy, so the signature verdict has to be set before this.
    records.append(request);
  }
  // Emitted without the lock, since a slot may call requests(), which takes the same mutex.
  emit q->requestRecorded(records.size());

  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < scripts.size(); ++i) {
      ScriptedReply& s = scripts[i];
      if (s.path != request.path || (!s.method.isEmpty() && s.method != request.method)) continue;
      HttpReply reply = s.reply;
      // The reply is copied first because removeAt() destroys the entry. With times = 2 the first
      // use leaves 1 and the second removes it; 0 or less stays until cleared.
      if (s.times > 0 && --s.times == 0) scripts.removeAt(i);
      return reply;
    }
    for (const auto& r : routes)
      if (r.first.second == request.path && (r.first.first.isEmpty() || r.first.first == request.method)) {
        // Copied out so that the handler runs after the lock is released and may call the server's
        // setters.
        handler = r.second;
        break;
      }
  }
  if (handler) return handler(request);
  if (request.path.startsWith("/gateway/")) return gateway(request, sessionToken, sessionOk, session);
  return staticFile(request);
}

// The order of the checks is the access rule: login and version are open to all, then a session is
// needed (401), then a valid signature on POST (403), and only then are the other paths looked at.
HttpReply GatewayServer::Private::gateway(HttpRequest& request, const QString& sessionToken, bool sessionOk,
                                          const Session& session) {
  // A body that is not a JSON object gives an empty one, and its fields read as empty strings.
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  if (request.path == kLoginPath && request.method == "POST") {
    QString token, salt;
    // checkLogin() locks the mutex itself, so the lock for reading the account is taken only after
    // it returns.
    if (!checkLogin(body.value("account").toString(), body.value("password").toString(), &token, &salt))
      return HttpReply::json(401, refusal(QStringLiteral("wrong account or password")));
    std::lock_guard<std::mutex> lock(mutex);
    return HttpReply::json(
        200, QJsonObject{{"success", true}, {"errMsg", ""},
                         {"data", QJsonObject{{"token", token}, {"salt", salt}, {"userName", account.userName},
                                              {"userType", account.userType}, {"userPhoto", account.userPhoto},
                                              {"clientId", 100108}, {"clientType", 8}}}});
  }
  // Placed ahead of the session check so that a client can ask for its version before it logs in.
  if (request.path == kVersionPath && request.method == "GET") {
    std::lock_guard<std::mutex> lock(mutex);
    return HttpReply::json(200, QJsonObject{{"code", "0"}, {"data", version}});
  }
  if (!sessionOk) return HttpReply::json(401, invalidToken());
  if (request.method == "POST" && request.signature != "ok")
    return HttpReply::json(403, refusal(QStringLiteral("signature ") + request.signature));
  if (request.path == kLogoutPath && request.method == "POST") {
    std::lock_guard<std::mutex> lock(mutex);
    // Ends this session only; other logins of the same account keep working.
    sessions.remove(sessionToken);
    return HttpReply::json(200, QJsonObject{{"success", true}, {"errMsg", ""}, {"data", QJsonValue::Null}});
  }
  if (request.path == kTokenPath && request.method == "GET") {
    std::lock_guard<std::mutex> lock(mutex);
    QJsonObject data{{"token", cloudToken}};
    if (!expire.isUndefined() && !expire.isNull()) data.insert("expire", expire);
    return HttpReply::json(200, QJsonObject{{"code", "0"}, {"data", data}});
  }
  if (request.path == kDeviceListPath && request.method == "POST") {
    std::lock_guard<std::mutex> lock(mutex);
    Q_UNUSED(session);
    return HttpReply::json(200, QJsonObject{{"success", true}, {"errMsg", ""}, {"data", devices}});
  }
  // The abilities have their own lock, so this is called without holding the mutex.
  if (request.method == "POST" && DeviceAbilities::handles(request.path)) return abilities.answer(request);
  // Any body gets success and nothing moves; what the client asked for can be read from the
  // recorded request.
  if (request.path == kPtzPath && request.method == "POST")
    return HttpReply::json(200, QJsonObject{{"code", "0"}, {"msg", "success"}, {"data", QJsonValue::Null}});
  // Looked up last, so an export cannot replace a built-in path it shares a method with.
  ExportFile file;
  if (findExport(request, &file)) return exportReply(file);
  return HttpReply::json(404, refusal(QStringLiteral("no such path")));
}

// Copies the entry out under the lock, so that the reply can be built without it. The output is
// untouched when nothing matches.
bool GatewayServer::Private::findExport(const HttpRequest& request, ExportFile* file) const {
  if (request.method != "GET" && request.method != "POST") return false;
  std::lock_guard<std::mutex> lock(mutex);
  for (const ExportFile& e : exports) {
    if (e.path != request.path || (!e.method.isEmpty() && e.method != request.method)) continue;
    *file = e;
    return true;
  }
  return false;
}

HttpReply GatewayServer::Private::staticFile(const HttpRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") return HttpReply::json(405, refusal("method not allowed"));
  if (options.webRoot.isEmpty()) return HttpReply::json(404, refusal("no web root"));
  // Decoded before the path is checked, so dots written as %2e are seen as dots by the steps
  // below.
  QString rel = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path));
  if (rel.isEmpty() || rel.endsWith('/')) rel += QStringLiteral("index.html");
  // Only files below the root: no "..", no absolute escape through links.
  const QString root = QFileInfo(options.webRoot).canonicalFilePath();
  const QString wanted = QDir::cleanPath(root + '/' + rel);
  // Resolves links and is empty for a path that does not exist, so the comparison below sees the
  // real place of the file.
  const QString real = QFileInfo(wanted).canonicalFilePath();
  // The added slash matters: with root /srv/web, a file in /srv/web2 would otherwise pass the
  // prefix test.
  if (root.isEmpty() || real.isEmpty() || !real.startsWith(root + '/') || !QFileInfo(real).isFile())
    return HttpReply::json(404, refusal("not found"));
  QFile file(real);
  if (!file.open(QIODevice::ReadOnly)) return HttpReply::json(404, refusal("not found"));
  HttpReply reply;
  reply.body = file.readAll();
  // The type comes from the file name alone, without looking at the content.
  QByteArray type = QMimeDatabase().mimeTypeForFile(real, QMimeDatabase::MatchExtension).name().toLatin1();
  if (type.startsWith("text/") || type.endsWith("javascript") || type.endsWith("json")) type += ";charset=utf-8";
  reply.headers.append({"Content-Type", type});
  return reply;
}

// Commands go through the public methods, which lock for themselves, so the mutex must not be held
// here. Two paths can be read with GET; everything else needs POST.
HttpReply GatewayServer::Private::control(const HttpRequest& request) {
  const QByteArray what = request.path.mid(kControlPrefix.size());
  const QJsonDocument doc = QJsonDocument::fromJson(request.body);
  const QJsonObject body = doc.object();
  const HttpReply done = HttpReply::json(200, QJsonObject{{"success", true}});
  if (what == "ability" && request.method == "GET") {
    const QByteArray target = request.target;
    const int q = target.indexOf("deviceId=");
    // Nine is the length of "deviceId=". All that follows is taken as the id, so this has to be
    // the last query parameter.
    const QString id = q < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(target.mid(q + 9)));
    return HttpReply::json(200, abilities.get(id).toJson());
  }
  if (what == "requests" && request.method == "GET") {
    QJsonArray list;
    for (const HttpRequest& r : q->requests()) list.append(toJson(r));
    return HttpReply::json(200, list);
  }
  if (request.method != "POST") return HttpReply::json(405, refusal("method not allowed"));
  if (what == "requests/clear") {
    q->clearRequests();
  } else if (what == "script") {
    ScriptedReply s;
    s.method = body.value("method").toString().toLatin1();
    s.path = body.value("path").toString().toUtf8();
    // A script answers once unless told otherwise; 0 makes it permanent.
    s.times = body.value("times").toInt(1);
    s.reply.status = body.value("status").toInt(200);
    s.reply.body = body.value("body").toString().toUtf8();
    for (const QJsonValue& c : body.value("chunks").toArray()) s.reply.chunks.append(c.toString().toUtf8());
    s.reply.chunkDelayMs = body.value("chunkDelayMs").toInt(50);
    s.reply.stallAfterFirstChunk = body.value("stallAfterFirstChunk").toBool();
    s.reply.noAnswer = body.value("noAnswer").toBool();
    const QJsonObject headers = body.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
      s.reply.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
    if (s.path.isEmpty()) return HttpReply::json(400, refusal("path missing"));
    q->script(s);
  } else if (what == "script/clear") {
    q->clearScripts();
  } else if (what == "tls") {
    q->setUntrustedCertificate(body.value("untrusted").toBool());
  } else if (what == "token") {
    // Without "token" the present one is kept. Without "expire" the value is undefined, and the
    // token reply then lacks that key.
    q->setTokenReply(body.value("token").toString(cloudToken), body.value("expire"));
  } else if (what == "version") {
    q->setVersionData(body);
  } else if (what == "devices") {
    // The body must be a JSON array; any other body leaves an empty device list.
    q->setDeviceList(doc.array());
  } else if (what == "account") {
    // Replaces the whole account: fields left out become empty, except the user type, which falls
    // back to "1".
    q->setAccount(Account{body.value("account").toString(), body.value("password").toString(),
                          body.value("userName").toString(), body.value("userType").toString("1"),
                          body.value("userPhoto").toString()});
  } else if (what == "ability") {
    const DeviceAbility ability = DeviceAbility::fromJson(body);
    if (ability.deviceId.isEmpty()) return HttpReply::json(400, refusal("deviceId missing"));
    abilities.set(ability);
  } else if (what == "export") {
    const ExportFile file = ExportFile::fromJson(body);
    if (file.path.isEmpty()) return HttpReply::json(400, refusal("path missing"));
    q->setExport(file);
  } else if (what == "export/clear") {
    q->clearExports();
  } else if (what == "reset") {
    q->reset();
  } else {
    return HttpReply::json(404, refusal("no such control"));
  }
  return done;
}

GatewayServer::GatewayServer(QObject* parent) : QObject(parent), d(new Private) {
  d->q = this;
  // Fills the defaults before start(), so tests can change them ahead of the first connection.
  d->resetState();
  connect(&d->server, &nbtest::TlsServer::connectionReady, this, [this](QSslSocket* socket) {
    // Turns away peers that are not on this machine, in addition to listening on the local host
    // only.
    if (!socket->peerAddress().isLoopback()) {
      socket->abort();
      socket->deleteLater();
      return;
    }
    new HttpConnection(socket, &d->connections, [this](HttpRequest& r) {
      HttpReply reply = d->dispatch(r);
      // Status 0 reports a request left without an answer. The signal comes before the reply is
      // written to the socket.
      emit requestAnswered(r.method, r.path, reply.noAnswer ? 0 : reply.status);
      return reply;
    });
  });
}

GatewayServer::~GatewayServer() { stop(); }

bool GatewayServer::start(const GatewayOptions& options, QString* error) {
  d->options = options;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->account = options.account;
  }
  if (!options.stateDir.isEmpty()) {
    d->pki = nbtest::readTestPki(options.stateDir);
    const QSslCertificate cert(d->pki.certPem);
    // A stored certificate that cannot be read or has less than an hour left is dropped, and a new
    // one is made below. Otherwise it is reused, and clients trusting the stored CA need no
    // change.
    if (d->pki.isNull() || cert.isNull() || cert.expiryDate() < QDateTime::currentDateTimeUtc().addSecs(3600))
      d->pki = {};
  }
  if (d->pki.isNull()) {
    d->pki = nbtest::makeTestPki(QStringLiteral("Nubano Service Test CA"), error);
    if (d->pki.isNull()) return false;
    // A new certificate that cannot be stored fails the start, since the next run could not find
    // it again.
    if (!options.stateDir.isEmpty() && !nbtest::writeTestPki(d->pki, options.stateDir, error)) return false;
  }
  d->untrustedPki = nbtest::makeTestPki(QStringLiteral("Unknown CA"), error);
  if (d->untrustedPki.isNull()) return false;
  d->applyCertificate();
  // Plain and TLS clients share the port, which is why both base URLs below use port().
  d->server.setMode(nbtest::TlsServer::Mode::Sniff);
  if (!d->server.listen(QHostAddress::LocalHost, options.port)) {
    if (error) *error = d->server.errorString();
    return false;
  }
  return true;
}

void GatewayServer::stop() {
  d->server.close();
  for (QObject* c : d->connections.children()) delete c;
}
quint16 GatewayServer::port() const { return d->server.serverPort(); }
QByteArray GatewayServer::caPem() const { return d->pki.caPem; }
QString GatewayServer::httpBase() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
QString GatewayServer::httpsBase() const { return QStringLiteral("https://127.0.0.1:%1").arg(port()); }

// Earlier routes win, so adding the same method and path again does not replace the first handler.
// Reset does not remove routes.
void GatewayServer::addRoute(const QByteArray& method, const QByteArray& path, Handler handler) {
  std::lock_guard<std::mutex> lock(d->mutex);
  d->routes.append({{method, path}, std::move(handler)});
}

void GatewayServer::script(const ScriptedReply& scripted) {
  std::lock_guard<std::mutex> lock(d->mutex);
  d->scripts.append(scripted);
}

void GatewayServer::clearScripts() {
  std::lock_guard<std::mutex> lock(d->mutex);
  d->scripts.clear();
}

void GatewayServer::setUntrustedCertificate(bool untrusted) {
  d->untrusted = untrusted;
  d->applyCertificate();
}

void GatewayServer::setTokenReply(const QString& token, const QJsonValue& expire) {
  std::lock_guard<std::mutex> lock(d->mutex);
  d->cloudToken = token;
  d->expire = expire;
}

void GatewayServer::setVersionData(const QJsonObject& data) {
  // The data is replaced as a whole, not merged, so keys left out vanish from the reply.
  std::lock_guard<std::mutex> lock(d->mutex);
  d->version = data;
}

void GatewayServer::setDeviceList(const QJsonArray& devices) {
  std::lock_guard<std::mutex> lock(d->mutex);
  d->devices = devices;
}

void GatewayServer::setExport(const ExportFile& file) {
  std::lock_guard<std::mutex> lock(d->mutex);
  for (ExportFile& e : d->exports) {
    // The path alone identifies an export; one with another method replaces the entry instead of
    // standing beside it.
    if (e.path != file.path) continue;
    e = file;
    return;
  }
  d->exports.append(file);
}

void GatewayServer::clearExports() {
  std::lock_guard<std::mutex> lock(d->mutex);
  // Clearing goes back to the built-in exports, not to an empty list.
  d->exports = defaultExports();
}

// Applies to later logins; sessions opened with the former account stay valid.
void GatewayServer::setAccount(const Account& account) {
  std::lock_guard<std::mutex> lock(d->mutex);
  d->account = account;
}

void GatewayServer::setDeviceAbility(const DeviceAbility& ability) { d->abilities.set(ability); }

DeviceAbility GatewayServer::deviceAbility(const QString& deviceId) const { return d->abilities.get(deviceId); }

void GatewayServer::reset() {
  d->resetState();
  setUntrustedCertificate(false);
}

// Opens a session as the HTTP login does but leaves no record, giving a test the token and salt it
// needs to sign requests.
bool GatewayServer::login(const QString& account, const QString& password, QString* token, QString* salt) {
  return d->checkLogin(account, password, token, salt);
}

// Returns a copy, so the caller can go through it without a lock while new requests arrive.
QList<HttpRequest> GatewayServer::requests() const {
  std::lock_guard<std::mutex> lock(d->mutex);
  return d->records;
}

void GatewayServer::clearRequests() {
  std::lock_guard<std::mutex> lock(d->mutex);
  d->records.clear();
}

// Counts all records since the last clear, not just those arriving during the call. With n = 0 it
// returns true at once.
bool GatewayServer::waitForRequests(int n, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  while (requests().size() < n) {
    if (clock.elapsed() > timeoutMs) return false;
    // Events are processed between the checks, since a server living in this thread could not read
    // any request otherwise.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

QJsonObject GatewayServer::toJson(const HttpRequest& request) {
  QJsonObject headers;
  // A repeated header keeps its last value here, while header() returns the first.
  for (const auto& h : request.headers) headers.insert(QString::fromLatin1(h.first), QString::fromUtf8(h.second));
  // The body is given twice: as text for reading and in Base64, because bytes that are not valid
  // UTF-8 do not survive as text.
  return QJsonObject{{"method", QString::fromLatin1(request.method)},
                     {"path", QString::fromUtf8(request.path)},
                     {"target", QString::fromUtf8(request.target)},
                     {"headers", headers},
                     {"body", QString::fromUtf8(request.body)},
                     {"bodyBase64", QString::fromLatin1(request.body.toBase64())},
                     {"tls", request.tls},
                     {"signature", request.signature},
                     {"receivedMs", request.receivedMs}};
}

}  // namespace nbservice
