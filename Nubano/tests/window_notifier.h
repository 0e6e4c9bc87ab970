#pragma once
// The desktop notification program, started by a test as its own child with a log of what it is
// asked to show; each link notification can be clicked at once.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>

#include "kxgui/KxMessageNotify.h"
#include "kxgui/KxNotifyTesting.h"
#include "window_test_app.h"

namespace WindowTest {

class NotifierProcess {
 public:
  NotifierProcess(const QString& logPath, bool autoClick) : m_log(logPath) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KXGUI_NOTIFY_LOG", logPath);
    env.insert("KXGUI_NOTIFY_AUTOCLICK", autoClick ? "1" : "0");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    m_process.setProcessEnvironment(env);
    start();
  }
  // A Nubano started by another test on this machine ends the first notification program of the
  // user by name, which may be this one: then it is started again (and the service reconnects).
  bool restartIfGone() {
    if (m_process.state() != QProcess::NotRunning) return false;
    KXGUI::Testing::resetMessageNotify();
    start();
    return waitListening();
  }
  ~NotifierProcess() {
    m_process.kill();
    m_process.waitForFinished(3000);
  }
  // Until the program takes connections.
  bool waitListening(int timeoutMs = 5000) {
    return waitFor(
        [] {
          QLocalSocket probe;
          probe.connectToServer(KXGUI::KxMessageNotify::ServerName());
          return probe.waitForConnected(50);
        },
        timeoutMs);
  }
  // The logged messages of one kind ("text", "link", ...).
  QList<QJsonObject> logged(const QString& op) const {
    QList<QJsonObject> found;
    QFile f(m_log);
    if (!f.open(QIODevice::ReadOnly)) return found;
    for (const QByteArray& line : f.readAll().split('\n')) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.value("op").toString() == op) found << o;
    }
    return found;
  }

 private:
  // Killed with the test program even when that ends abruptly (a sanitizer's halt): it would
  // otherwise keep the test's inherited descriptors open, the suite lock among them.
  void start() {
    m_process.start("setpriv", {"--pdeathsig", "KILL", "--", qEnvironmentVariable("NB_BIN_DIR") + "/NubanoMessageNotify"});
  }

  QString m_log;
  QProcess m_process;
};

}  // namespace WindowTest
