#include "QVideoMonitor.h"

QVideoMonitor::QVideoMonitor(QWidget* parent) : QCustomWidget(parent) {
  setObjectName(QStringLiteral("QVideoMonitor"));
}

void QVideoMonitor::setWebViewManager(Web::IWebViewManager*) {}
