/*
 * Supplies what the update tests run against: a test certificate authority, zip packages, signing
 * keys, a local HTTP or HTTPS server, a temporary program folder, processes with a chosen name and
 * a driver for the Update program itself. In-process helpers share one QApplication, created on
 * first use. UpdateProcess works from outside instead: start() launches the program, clickUpdate()
 * finds its window and clicks through xdotool, waitForEnd() collects the outcome, and boxes()
 * picks the message boxes out of standard error.
 */
#include "UpdateTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslSocket>
#include <QStandardPaths>
#include <QPushButton>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include "CUpdate.h"
#include "nbtesttls/EventLoop.h"

namespace updatetest {

QApplication& app() {
  // QApplication keeps references to argc and argv, so they must live as long as it does. The
  // object is never deleted, which avoids questions of destruction order at exit.
  static int argc = 1;
  static char name[] = "update_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Runs the event loop while waiting, so signals and timers of the code under test go on. The
// condition is asked once more at the end, so a success at the last moment counts.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

const nbtest::TestPki& pki() {
  // Made once per process: the servers' certificates and the trust set here then belong to the
  // same authority.
  static const nbtest::TestPki made = [] {
    app();
    nbtest::TestPki p = nbtest::makeTestPki();
    nbtest::trustInProcess(p.caPem);
    return p;
  }();
  return made;
}

bool makeZip(const QString& path, const Entries& entries) {
  QuaZip zip(path);
  if (!zip.open(QuaZip::mdCreate)) return false;
  for (const auto& entry : entries) {
    QuaZipFile file(&zip);
    // Entry names are stored as given, so a test can also pack names that an unpacker should
    // refuse.
    if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first))) return false;
    if (file.write(entry.second) != entry.second.size()) return false;
    file.close();
    // close() returns nothing; an error in finishing the entry shows only here. The same holds for
    // the archive's directory below.
    if (file.getZipError() != UNZ_OK) return false;
  }
  zip.close();
  return zip.getZipError() == UNZ_OK;
}

struct SigningKey::Impl {
  EVP_PKEY* key = nullptr;
  Kind kind;
};

SigningKey::SigningKey(Kind kind) : d(new Impl) {
  d->kind = kind;
  switch (kind) {
    // The bit count is a variadic argument that OpenSSL reads as size_t; a plain int would have
    // the wrong width.
    case Rsa: d->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)); break;
    case Ec: d->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
    case Ed25519: d->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); break;
  }
}

SigningKey::~SigningKey() { EVP_PKEY_free(d->key); }

QByteArray SigningKey::publicKeyBase64() const {
  unsigned char* der = nullptr;
  // With a null pointer i2d_PUBKEY allocates the buffer itself, and the caller frees it.
  const int len = i2d_PUBKEY(d->key, &der);
  QByteArray out(reinterpret_cast<const char*>(der), len);
  OPENSSL_free(der);
  return out.toBase64();
}

static QByteArray bioText(const std::function<int(BIO*)>& write) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own memory, so it is copied before BIO_free.
  QByteArray out(data, int(len));
  BIO_free(bio);
  return out;
}

QByteArray SigningKey::publicKeyPem() const {
  return bioText([this](BIO* b) { return PEM_write_bio_PUBKEY(b, d->key); });
}

QByteArray SigningKey::privateKeyPem() const {
  // Without a cipher the key is written unencrypted, and no passphrase is asked for.
  return bioText([this](BIO* b) { return PEM_write_bio_PrivateKey(b, d->key, nullptr, nullptr, 0, nullptr, nullptr); });
}

// Returns an empty array when signing fails.
QByteArray SigningKey::sign(const QByteArray& data) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes internally and accepts no digest; the other kinds sign a SHA-256 hash.
  const EVP_MD* md = d->kind == Ed25519 ? nullptr : EVP_sha256();
  size_t len = 0;
  QByteArray sig;
  // The call without a buffer yields the largest possible size, the second the real one. EC
  // signatures vary in length, so the array is cut to fit afterwards.
  if (EVP_DigestSignInit(ctx, nullptr, md, nullptr, d->key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.constData()), data.size()) == 1) {
    sig.resize(int(len));
    if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.constData()), data.size()) == 1)
      sig.resize(int(len));
    else
      sig.clear();
  }
  EVP_MD_CTX_free(ctx);
  return sig;
}

PackageServer::PackageServer(bool tls) : m_tls(tls) {
  m_server.setMode(tls ? nbtest::TlsServer::Mode::Tls : nbtest::TlsServer::Mode::Plain);
  if (tls) m_server.setSslConfiguration(nbtest::serverConfiguration(pki()));
  connect(&m_server, &nbtest::TlsServer::connectionReady, this, &PackageServer::serve);
  // Port 0 lets the system choose a free port, so test runs side by side do not collide; port()
  // tells which it was.
  m_server.listen(QHostAddress::LocalHost, 0);
}

PackageServer::~PackageServer() = default;

quint16 PackageServer::port() const { return m_server.serverPort(); }

QString PackageServer::url(const QString& path) const {
  return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(port()).arg(path);
}

void PackageServer::serve(QSslSocket* socket) {
  // A request can arrive in pieces. The buffer is shared with the handler and lives as long as the
  // handler's connection.
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
    *buffer += socket->readAll();
    const int end = buffer->indexOf("\r\n\r\n");
    // Without the blank line the head is incomplete; wait for more.
    if (end < 0) return;
    const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
    buffer->clear();
    const QString target = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
    // "GET /a.zip?x=1 HTTP/1.1" is recorded as "/a.zip?x=1", while the route is looked up under
    // "/a.zip".
    m_requests << target;
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    const Route route = m_routes.value(path, Route{404, "not found", 0, 0, {}});
    // Extra route headers must each end in "\r\n", because the last "\r\n" here is the blank line
    // that closes the head.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + (route.status == 200 ? " OK" : " Error") +
                      "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(route.body.size()) + "\r\n" + route.headers + "\r\n";
    socket->write(head);
    if (route.chunk <= 0) {
      socket->write(route.body);
      // Closes only after the pending data has been written.
      socket->disconnectFromHost();
      return;
    }
    auto sent = std::make_shared<int>(0);
    // As a child of the socket the timer goes with it, so nothing is sent after the connection
    // object is gone.
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket, route, sent, timer] {
      // A body of 10 bytes with chunk 4 goes out as 4, 4 and 2; the count then stands at 12, which
      // ends the timer.
      socket->write(route.body.mid(*sent, route.chunk));
      *sent += route.chunk;
      if (*sent >= route.body.size()) {
        timer->stop();
        socket->disconnectFromHost();
      }
    });
    timer->start(route.intervalMs);
  });
  // Data that came before the handler was connected raises no new signal, so one is queued for it.
  if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

ProgramFolder::ProgramFolder() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }

// Leaves the folder before m_dir is destroyed and restores the caller's working folder.
ProgramFolder::~ProgramFolder() { QDir::setCurrent(m_previous); }

bool ProgramFolder::write(const QString& name, const QByteArray& data) const {
  QDir().mkpath(QFileInfo(file(name)).path());
  QFile f(file(name));
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray ProgramFolder::read(const QString& name) const {
  QFile f(file(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A shell script in the installer's place. It writes its argument count, parent pid and QT_NO_GLIB
// value beside itself, so a test can see how it was started and with which environment.
QByteArray installerScript() {
  return "#!/bin/sh\n"
         "ppid=$(awk '{print $4}' /proc/$$/stat)\n"
         "echo \"args=$# ppid=$ppid noglib=${QT_NO_GLIB:-}\" > \"$(dirname \"$0\")/installer-ran.txt\"\n";
}

std::unique_ptr<QProcess> startNamedProcess(const QString& folder, const QString& exeName) {
  const QString target = QDir(folder).filePath(exeName);
  // QFile::copy does not overwrite, so an old copy has to go first.
  QFile::remove(target);
  // A copy and not a link: /proc resolves links, and the process must show the wanted executable
  // name.
  if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), target)) return nullptr;
  QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
  auto process = std::make_unique<QProcess>();
  // The 30 seconds bound the life of a process that a test fails to end.
  process->start(target, {QStringLiteral("30")});
  if (!process->waitForStarted(3000)) return nullptr;
  return process;
}

bool processGone(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  // The state follows the name in parentheses, as in "12 (a b) Z 1". The name may itself hold a
  // parenthesis, so the last one counts. Z is a process that has ended but was not yet collected
  // by its parent, which counts as gone.
  const int close = text.lastIndexOf(')');
  return close < 0 || text.at(close + 2) == 'Z';
}

}  // namespace updatetest

namespace updatetest {
QString uniqueName(const QString& base) {
  // Base "pkg" in process 4711 gives "pkg-t4711", so parallel runs keep apart.
  return QStringLiteral("%1-t%2").arg(base).arg(QCoreApplication::applicationPid());
}

bool copyProgramFolder(const QString& target) {
  const QString source = qEnvironmentVariable("NB_BIN_DIR");
  if (source.isEmpty() || !QDir().mkpath(target)) return false;
  // The "/." copies the contents, hidden files included, into the target instead of making a
  // subfolder there.
  return QProcess::execute(QStringLiteral("cp"), {"-a", "--", source + "/.", target}) == 0;
}

namespace {

QString xdotool(const QStringList& args) {
  QProcess tool;
  tool.start(QStringLiteral("xdotool"), args);
  if (!tool.waitForFinished(5000)) tool.kill();
  return QString::fromLatin1(tool.readAllStandardOutput());
}

// Where the Update button lies in the window: the same form, laid out here without a screen.
QPoint updateButtonCentre() {
  static const QPoint centre = [] {
    Update::CUpdate window;
    // show() is needed to have the layout computed; the attribute keeps the window off the screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    const auto* button = window.findChild<QPushButton*>(QStringLiteral("m_pBtnUpdate"));
    const QPoint at = button->mapTo(&window, button->rect().center());
    window.hide();
    return at;
  }();
  return centre;
}

}  // namespace

UpdateProcess::UpdateProcess(const QString& programFolder) : m_exe(QDir(programFolder).filePath("Update")) {
  QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { readErrors(); });
}

UpdateProcess::~UpdateProcess() {
  // A test that stops early leaves no Update process behind.
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.kill();
  m_process.waitForFinished(5000);
}

bool UpdateProcess::start(const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KXGUI_AUTO_ANSWER"), QStringLiteral("0x400"));
  m_process.setProcessEnvironment(env);
  m_process.setWorkingDirectory(QStringLiteral("/"));  // Update makes its own folder the working folder
  m_process.start(m_exe, args);
  return m_process.waitForStarted(5000);
}

bool UpdateProcess::waitForWindow(int ms) {
  nbtest::waitUntil(
      [&] {
        // A process that has ended will not open a window, so waiting stops at once.
        if (m_process.state() != QProcess::Running) return true;
        m_window = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid())}).section('\n', 0, 0).trimmed();
        return !m_window.isEmpty();
      },
      ms);
  return !m_window.isEmpty();
}

bool UpdateProcess::clickUpdate(int ms) {
  const QPoint at = updateButtonCentre();
  if (m_window.isEmpty() && !waitForWindow(ms)) return false;
  // With --window the position is relative to the window, so its place on the screen does not
  // matter.
  return QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "--window", m_window, QString::number(at.x()),
                                                       QString::number(at.y()), "click", "1"}) == 0;
}

bool UpdateProcess::waitForEnd(int ms) {
  if (nbtest::waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, ms)) {
    readErrors();
    return true;
  }
  // The time is up: the process is killed and its output still collected, but the result stays
  // false.
  m_process.kill();
  m_process.waitForFinished(5000);
  readErrors();
  return false;
}

// Each read takes only what is new, so the text is gathered in m_stderr.
void UpdateProcess::readErrors() { m_stderr += QString::fromUtf8(m_process.readAllStandardError()); }

QStringList UpdateProcess::boxes() {
  readErrors();
  QStringList texts;
  const QString prefix = QStringLiteral("KxMessageBox: ");
  for (const QString& line : m_stderr.split(QLatin1Char('\n')))
    if (line.startsWith(prefix)) texts << line.mid(prefix.size()).section(QLatin1Char('|'), 1);
  return texts;
}

}  // namespace updatetest
