#include "PTZManager/QPTZManager.h"

#include "CEventHub.h"

QPTZManager::QPTZManager(QWidget* parent, bool fullScreen) : QWidget(parent), m_bFullScreen(fullScreen) {
  setObjectName(QStringLiteral("QPTZManager"));
}

void QPTZManager::onSetPTZParams(QString deviceId, int channelId, int accessSource) {
  m_strDeviceId = deviceId;
  m_iChannelId = channelId;
  m_iAccessSource = accessSource;
}

void QPTZManager::onPtzWidgetClose() {
  CGlobalEvent::getInstance()->emitPTZWidgetClose();
  close();
}
