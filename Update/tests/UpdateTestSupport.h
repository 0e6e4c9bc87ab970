#pragma once
// Fixtures of the Update tests: a local HTTPS package server, zip files, signing keys, a program
// folder of its own and a stand-in "Nubano" process.
#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "nbtesttls/TestPki.h"
#include "nbtesttls/TlsServer.h"

namespace updatetest {

QApplication& app();
// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
bool waitFor(const std::function<bool()>& done, int ms = 5000);

// The test CA, made once and trusted in this process only.
const nbtest::TestPki& pki();

using Entries = QList<QPair<QString, QByteArray>>;
// Writes a real zip archive; names are stored exactly as given (folders end in "/").
bool makeZip(const QString& path, const Entries& entries);

// A signing key made by the test.
class SigningKey {
 public:
  enum Kind { Rsa, Ec, Ed25519 };
  explicit SigningKey(Kind kind = Ec);
  ~SigningKey();
  QByteArray publicKeyBase64() const;  // DER, base64: the Localcfg.ini form
  QByteArray publicKeyPem() const;
  QByteArray privateKeyPem() const;
  QByteArray sign(const QByteArray& data) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

// An HTTPS server on 127.0.0.1 serving fixed bodies by path. A route may send its body slowly:
// `chunk` bytes every `intervalMs`.
class PackageServer : public QObject {
  Q_OBJECT
 public:
  struct Route {
    int status = 200;
    QByteArray body;
    int chunk = 0;
    int intervalMs = 0;
    QByteArray headers;  // extra header lines, each ending in CRLF
  };
  explicit PackageServer(bool tls = true);
  ~PackageServer() override;
  void add(const QString& path, const QByteArray& body) { m_routes[path] = Route{200, body, 0, 0, {}}; }
  void add(const QString& path, const Route& route) { m_routes[path] = route; }
  QString url(const QString& path) const;
  quint16 port() const;
  QStringList requests() const { return m_requests; }

 private:
  void serve(QSslSocket* socket);
  nbtest::TlsServer m_server;
  QHash<QString, Route> m_routes;
  QStringList m_requests;
  bool m_tls;
};

// A folder standing in for the program folder, made the current folder while it lives.
class ProgramFolder {
 public:
  ProgramFolder();
  ~ProgramFolder();
  QString path() const { return m_dir.path(); }
  QString file(const QString& name) const { return m_dir.filePath(name); }
  bool write(const QString& name, const QByteArray& data) const;
  QByteArray read(const QString& name) const;

 private:
  QTemporaryDir m_dir;
  QString m_previous;
};

// The stand-in installer: a shell script that records its arguments and parent into
// "installer-ran.txt" beside itself.
QByteArray installerScript();

// Starts a real process whose executable is named `exeName` (a copy of sleep) in `folder`.
std::unique_ptr<QProcess> startNamedProcess(const QString& folder, const QString& exeName);
bool processGone(qint64 pid);
// `base` made unique to this test process, for executables that tests end by name.
QString uniqueName(const QString& base);

// Copies the build's program folder (NB_BIN_DIR) whole into `target` (real copies, no links into
// the build).
bool copyProgramFolder(const QString& target);

// The real Update program run as its user runs it: from a program folder of its own, on the X
// display, the Update button clicked with the mouse (xdotool); every information box is answered
// "confirm" and recorded.
class UpdateProcess {
 public:
  // `programFolder` holds the Update executable.
  explicit UpdateProcess(const QString& programFolder);
  ~UpdateProcess();
  bool start(const QStringList& args);
  // Waits until the window is on the screen.
  bool waitForWindow(int ms = 10000);
  // Waits for the window and clicks its Update button.
  bool clickUpdate(int ms = 10000);
  // Runs the event loop until the program has ended (killed after `ms`); true when it ended.
  bool waitForEnd(int ms = 20000);
  // The texts of the boxes shown so far, in order.
  QStringList boxes();
  qint64 pid() const { return m_process.processId(); }
  QString errorOutput() const { return m_stderr; }

 private:
  void readErrors();
  QString m_exe;
  QProcess m_process;
  QString m_stderr;
  QString m_window;  // the window's X id
};

}  // namespace updatetest
