#pragma once
// The main window's page, driven from a test: runs JavaScript there and waits for its result.
#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include "SorvaneClient.h"
#include "Web/CWebView.h"
#include "nbtesttls/EventLoop.h"

namespace WindowTest {

inline QVariant js(SorvaneClient& w, const QString& code) {
  QVariant result;
  bool done = false;
  w.webView()->page()->runJavaScript(code, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  nbtest::waitUntil([&] { return done; }, 5000);
  return result;
}

}  // namespace WindowTest
