#pragma once
// Shared pieces of the cloud tests: the application object, an in-process stand-in gateway that
// this process trusts, a listener that records every callback, and waiting on the event loop.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <functional>

#include "Common/CNetWorkListener.h"
#include "nbservice/GatewayServer.h"
#include "nbtesttls/EventLoop.h"
#include "nbtesttls/TestPki.h"

namespace cloudtest {

using nbtest::app;
using nbtest::spin;
using nbtest::waitUntil;

// Whether a thread of this process has a name that starts with prefix.
inline bool threadNamed(const QByteArray& prefix) {
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix)) return true;
  }
  return false;
}

// The singletons' network objects go with the statics at exit. An access manager's destructor
// returns before its thread has run the thread-exit handlers, where OpenSSL frees that thread's
// state; if OpenSSL's own clean-up at exit comes first, that state is lost (a leak report under
// AddressSanitizer). Registered after OpenSSL's clean-up (the gateway's start has set OpenSSL up)
// and before the first singleton, this runs between the two and waits for those threads.
inline void awaitNetworkThreadsAtExit() {
  std::atexit([] {
    QElapsedTimer clock;
    clock.start();
    while (threadNamed("QNetworkAccess") && clock.elapsed() < 5000) QThread::msleep(2);
  });
}

// One in-process gateway for the whole test program, trusted through the default TLS config.
inline nbservice::GatewayServer* gateway() {
  static nbservice::GatewayServer* server = [] {
    app();
    auto* s = new nbservice::GatewayServer;
    nbservice::GatewayOptions options;
    QString error;
    if (!s->start(options, &error)) qFatal("gateway: %s", qPrintable(error));
    nbtest::trustInProcess(s->caPem());
    awaitNetworkThreadsAtExit();
    return s;
  }();
  return server;
}

// Runs the test program in a folder of its own, with a Localcfg.ini that points at the gateway.
inline void useProgramFolder() {
  static QTemporaryDir dir;
  static bool done = false;
  if (done) return;
  done = true;
  QDir::setCurrent(dir.path());
  QFile ini(dir.path() + "/Localcfg.ini");
  ini.open(QIODevice::WriteOnly);
  ini.write(QStringLiteral("[URL]\nplatformUrl=%1\n").arg(gateway()->httpsBase()).toUtf8());
}

// Records each callback as one line: "H", "D:<data>", "F", "E:<code>".
class Recorder : public Common::CNetWorkListener {
 public:
  QStringList events;
  QByteArray body;
  QStringList tags;
  QList<QPair<QByteArray, QByteArray>> headers;
  std::function<void(const QString& event)> onEvent;  // runs after recording

  void onNetWorkDataCallBack(QByteArray data, QString tag) override {
    body += data;
    record(QStringLiteral("D:") + QString::fromUtf8(data), tag);
  }
  void onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>> h, QString tag) override {
    headers = h;
    record(QStringLiteral("H"), tag);
  }
  void onNetWorkFinished(QString tag) override { record(QStringLiteral("F"), tag); }
  void onNetWorkError(int code, QString text, QString tag) override {
    errorTexts << text;
    record(QStringLiteral("E:%1").arg(code), tag);
  }
  bool ended() const {
    return !events.isEmpty() && (events.last() == "F" || events.last() == "E:-1001" ||
                                 (events.last().startsWith("E:") && events.last() != "E:-1000"));
  }
  QStringList errorTexts;

 private:
  void record(const QString& e, const QString& tag) {
    events << e;
    tags << tag;
    if (onEvent) onEvent(e);
  }
};

}  // namespace cloudtest
