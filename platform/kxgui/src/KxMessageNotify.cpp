/*
 * Passes notifications to a separate program as lines of JSON over a local socket, and turns the
 * click lines it sends back into a signal. Public setters and Add calls first move to the object's
 * own thread, then build a line and give it to send, which connects if it can. Title and
 * parameters are remembered and repeated on each new connection, while notifications without a
 * connection wait in a bounded queue. A post routine hands over what is left and deletes the
 * socket when the application ends.
 */
#include "kxgui/KxMessageNotify.h"

#include <poll.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "kxgui/KxNotifyTesting.h"

namespace KXGUI {
namespace {
// With 200 lines waiting, the next one pushes out the oldest.
constexpr size_t kMaxPending = 200;
constexpr char kProgramName[] = "NubanoMessageNotify";

// Compact JSON escapes line breaks inside strings, so the newline added here can only mean the end
// of a message.
QByteArray line(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'; }

// Runs f on the object's thread: at once when already there, queued otherwise.
template <class F>
bool onOwnThread(QObject* o, F f) {
  // On the right thread f is not called: false tells the caller to go on with its own body. True
  // means the call is queued and the caller must return, so f has to capture its arguments by
  // value.
  if (QThread::currentThread() == o->thread()) return false;
  QMetaObject::invokeMethod(o, f, Qt::QueuedConnection);
  return true;
}
}  // namespace

template <>
KxMessageNotify& KxSingleton<KxMessageNotify>::Instance() {
  static KxMessageNotify* instance = new KxMessageNotify;  // lives to process end
  return *instance;
}

KxMessageNotify::KxMessageNotify() {
  // The first use may come from a worker thread. Living on the application's thread lets the main
  // event loop run the queued calls and the socket.
  if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
    moveToThread(QCoreApplication::instance()->thread());
}

KxMessageNotify::~KxMessageNotify() = default;

QString KxMessageNotify::ProgramPath() {
  const QByteArray forced = qgetenv("KXGUI_NOTIFY_PROGRAM");
  if (!forced.isEmpty()) return QString::fromLocal8Bit(forced);
  return QCoreApplication::applicationDirPath() + '/' + QLatin1String(kProgramName);
}

QString KxMessageNotify::ServerName() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return folder + '/' + QLatin1String(kProgramName);
}

bool KxMessageNotify::ensureConnected(int waitMs) {
  if (!m_bPostRoutine && QCoreApplication::instance()) {
    // The routine runs while the application object is being destroyed. The flag keeps it from
    // being registered on every call.
    qAddPostRoutine(&KxMessageNotify::onApplicationEnd);
    m_bPostRoutine = true;
  }
  if (liveConnection()) return true;
  dropSocket();
  QElapsedTimer timer;
  timer.start();
  // The body runs at least once, so a waitMs of 0 still makes one attempt, which can take up to
  // 100 ms.
  do {
    auto* socket = new QLocalSocket(this);
    socket->connectToServer(ServerName());
    if (socket->waitForConnected(100)) {
      m_pSocket = socket;
      connect(m_pSocket, &QLocalSocket::readyRead, this, &KxMessageNotify::onReadyRead);
      // Half a line left by a program that ended must not be joined to the first line of the next
      // one.
      connect(m_pSocket, &QLocalSocket::disconnected, this, [this] { m_baReadBuffer.clear(); });
      // A new program knows nothing yet: title and parameters first.
      if (!m_baTitle.isEmpty()) m_pSocket->write(m_baTitle);
      if (!m_baParam.isEmpty()) m_pSocket->write(m_baParam);
      // Queued notifications go out after title and parameters, so the program can already show
      // them in the right language and colours.
      flushPending();
      m_bUndelivered = false;
      return true;
    }
    delete socket;
    if (timer.elapsed() < waitMs) QThread::msleep(20);
  } while (timer.elapsed() < waitMs);
  return false;
}

bool KxMessageNotify::liveConnection() {
  if (!m_pSocket || m_pSocket->state() != QLocalSocket::ConnectedState) return false;
  // A program that went away since the last call: its end reads as end of stream. Looked at
  // directly, without disturbing the socket's own reading.
  pollfd pfd{static_cast<int>(m_pSocket->socketDescriptor()), POLLIN, 0};
  // A zero timeout makes this a glance, not a wait. Nothing to report, or a failing poll, counts
  // as still connected.
  if (pfd.fd < 0 || ::poll(&pfd, 1, 0) <= 0) return true;
  if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
  char byte;
  // Peeking leaves the byte for the socket. Only a result of 0 means end of stream; waiting data
  // gives 1 and an error gives -1, both taken as alive.
  return ::recv(pfd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

void KxMessageNotify::dropSocket() {
  if (!m_pSocket) return;
  if (m_pSocket->state() == QLocalSocket::ConnectedState) m_pSocket->flush();
  m_pSocket->disconnectFromServer();
  delete m_pSocket;
  m_pSocket = nullptr;
}

void KxMessageNotify::flushPending() {
  while (!m_pending.empty()) {
    m_pSocket->write(m_pending.front());
    m_pending.pop_front();
  }
  m_pSocket->flush();
}

bool KxMessageNotify::StartMessageProcess() {
  // A program that is already running is used as it is; a new one is started only when none
  // answers.
  if (ensureConnected(0)) return true;
  const QString program = ProgramPath();
  if (!QFileInfo::exists(program)) return false;
  // The program outlives this process.
  if (!QProcess::startDetached(program, {}, QFileInfo(program).absolutePath())) return false;
  m_bStartedHere = true;
  // The new program needs time to open its server, so connecting is retried for about five
  // seconds.
  return ensureConnected(5000);
}

void KxMessageNotify::send(const QByteArray& data, bool keepUntilSent) {
  // Must be read before ensureConnected, which writes the stored title and parameters itself.
  // Afterwards it would no longer show whether they have just been sent, and they would go out
  // twice.
  const bool wasConnected = liveConnection();
  if (wasConnected || ensureConnected(0)) {
    // A fresh connection has carried title and parameters already.
    if (wasConnected || keepUntilSent) {
      m_pSocket->write(data);
      m_pSocket->flush();
    }
    return;
  }
  // Also set for title and parameters, which are not queued; onApplicationEnd uses it to decide on
  // a last attempt.
  m_bUndelivered = true;
  if (!keepUntilSent) return;
  if (m_pending.size() >= kMaxPending) m_pending.pop_front();
  m_pending.push_back(data);
}

void KxMessageNotify::SetMessageNotifyTitle(const QString& title) {
  if (onOwnThread(this, [this, title] { SetMessageNotifyTitle(title); })) return;
  // Stored before sending, because a connection opened inside send takes the title from this
  // member.
  m_baTitle = line({{"op", "title"}, {"text", title}});
  send(m_baTitle, false);
}

void KxMessageNotify::SetParam(const QStringList& translationFiles, const QStringList& colors, const QString& language) {
  if (onOwnThread(this, [=] { SetParam(translationFiles, colors, language); })) return;
  m_baParam = line({{"op", "param"},
                    {"translations", QJsonArray::fromStringList(translationFiles)},
                    {"colors", QJsonArray::fromStringList(colors)},
                    {"language", language}});
  send(m_baParam, false);
}

void KxMessageNotify::notify(const char* kind, const QString& text, const char* extraKey, const QString& extra) {
  QJsonObject o{{"op", kind}, {"text", text}};
  if (extraKey) o.insert(extraKey, extra);
  send(line(o), true);
}

void KxMessageNotify::AddTextNotification(const QString& text) {
  if (onOwnThread(this, [=] { AddTextNotification(text); })) return;
  notify("text", text, nullptr, QString());
}

void KxMessageNotify::AddLinkTextNotification(const QString& text, const QString& link) {
  if (onOwnThread(this, [=] { AddLinkTextNotification(text, link); })) return;
  notify("link", text, "link", link);
}

void KxMessageNotify::AddRecordNotification(const QString& text, const QString& filePath) {
  if (onOwnThread(this, [=] { AddRecordNotification(text, filePath); })) return;
  notify("record", text, "path", filePath);
}

void KxMessageNotify::AddFileNotification(const QString& text, const QString& filePath) {
  if (onOwnThread(this, [=] { AddFileNotification(text, filePath); })) return;
  notify("file", text, "path", filePath);
}

void KxMessageNotify::AddPictureNotification(const QString& text, const QString& picturePath) {
  if (onOwnThread(this, [=] { AddPictureNotification(text, picturePath); })) return;
  notify("picture", text, "path", picturePath);
}

void KxMessageNotify::onReadyRead() {
  m_baReadBuffer += m_pSocket->readAll();
  int end;
  while ((end = m_baReadBuffer.indexOf('\n')) >= 0) {
    const QByteArray one = m_baReadBuffer.left(end);
    // Takes one complete line and leaves the rest: after "a\nb" has arrived, "a" is handled and
    // "b" waits for its newline.
    m_baReadBuffer.remove(0, end + 1);
    // A line that is not valid JSON yields an empty object, which fails the test below and is
    // dropped.
    const QJsonObject o = QJsonDocument::fromJson(one).object();
    if (o.value("op").toString() == QLatin1String("click")) {
      QString link = o.value("link").toString();
      emit sgnClickTextLink(link);
    }
  }
}

void KxMessageNotify::onApplicationEnd() {
  KxMessageNotify& n = KxSingleton<KxMessageNotify>::Instance();
  // A process that ends right after start-up (a refused second instance) still hands over
  // what it set; the socket must go while the event dispatcher still exists.
  if (n.m_bStartedHere && n.m_bUndelivered) n.ensureConnected(2000);
  Testing::resetMessageNotify();
}

namespace Testing {
// Returns false without a socket, and also when bytes are still unsent after waitMs.
bool flushMessageNotify(int waitMs) {
  KxMessageNotify& n = KxSingleton<KxMessageNotify>::Instance();
  QElapsedTimer timer;
  timer.start();
  while (n.m_pSocket && n.m_pSocket->bytesToWrite() > 0 && timer.elapsed() < waitMs) n.m_pSocket->waitForBytesWritten(20);
  return n.m_pSocket && n.m_pSocket->bytesToWrite() == 0;
}

void resetMessageNotify() {
  KxMessageNotify& n = KxSingleton<KxMessageNotify>::Instance();
  if (n.m_pSocket && n.m_pSocket->state() == QLocalSocket::ConnectedState) n.m_pSocket->waitForBytesWritten(200);
  n.dropSocket();
  // Lets the next connection attempt register the post routine again, as a later application
  // object needs.
  n.m_bPostRoutine = false;
}
}  // namespace Testing

}  // namespace KXGUI
