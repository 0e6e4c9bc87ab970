#pragma once
// Shared pieces of the feature-page tests: a login at the in-process gateway handed to the
// client as the page would, the desktop's URL handlers caught, the folder dialog answered as its
// user answers it (folder_answer.h), and the base library's log read back.
#include <QApplication>
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <mutex>
#include <ostream>
#include <string>

#include "Common/CNetWorkSignature.h"
#include "ConfigInfo/CBaseInfo.h"
#include "folder_answer.h"
#include "nbtesttls/EventLoop.h"
#include "ovk/DPrintLog.h"
#include "window_test_service.h"

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace PagesTest {

using nbtest::waitUntil;

// Logs in at the gateway and gives the client the token and the salt; returns the token.
inline QString logIn() {
  QString token, salt;
  if (!WindowTest::gateway().login("demo", "demo", &token, &salt)) return QString();
  ConfigInfo::LoginInfo_t info;
  info.token = token;
  info.userName = "Demo User";
  ConfigInfo::CBaseInfo::getInstance()->setLoginInfo(info);
  ConfigInfo::CBaseInfo::getInstance()->setLoggedIn(true);
  Common::setSignatureSalt(salt);
  return token;
}

// Takes what the program hands the desktop's default handlers for the given schemes.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  explicit UrlCatcher(const QStringList& schemes) : m_schemes(schemes) {
    for (const QString& s : m_schemes) QDesktopServices::setUrlHandler(s, this, "open");
  }
  ~UrlCatcher() override {
    for (const QString& s : m_schemes) QDesktopServices::unsetUrlHandler(s);
  }
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }

 private:
  QStringList m_schemes;
};

// The base library's log lines while it lives.
class LogCapture {
 public:
  struct Line {
    int level;
    std::string func;
    QString text;
  };
  LogCapture() {
    ovk::DPrintLog::instance()->SetSink([this](const char*, int, const char* func, const char*, int level,
                                               const std::string& text) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back({level, func ? func : "", QString::fromStdString(text)});
    });
  }
  ~LogCapture() { ovk::DPrintLog::instance()->SetSink({}); }
  QList<Line> lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  QStringList texts(int level) const {
    QStringList t;
    for (const Line& l : lines())
      if (l.level == level) t << l.text;
    return t;
  }

 private:
  mutable std::mutex m_mutex;
  QList<Line> m_lines;
};

}  // namespace PagesTest
