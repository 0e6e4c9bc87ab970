#include "RemoteDoor/QRemoteDoor.h"

QRemoteDoor::QRemoteDoor(QWidget* parent) : QCustomWidget(parent) { setObjectName(QStringLiteral("QRemoteDoor")); }

void QRemoteDoor::setWebViewManager(Web::IWebViewManager*) {}
