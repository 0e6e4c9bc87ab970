#include "QMessageDetail.h"

QMessageDetail::QMessageDetail(QWidget* parent) : QCustomWidget(parent) {
  setObjectName(QStringLiteral("QMessageDetail"));
}

void QMessageDetail::setWebViewManager(Web::IWebViewManager*) {}
