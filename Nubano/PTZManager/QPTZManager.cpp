/*
 * Passes panel events on to CPTZManager. Each press or release from the panel is completed with
 * the stored channel and the current token, then sent by access source to the gateway or the
 * device. onSetPTZParams has to run before the first event, since m_request starts with no device
 * ID.
 */
#include "PTZManager/QPTZManager.h"

#include <QCloseEvent>
#include <QMoveEvent>

#include "CEventHub.h"
#include "ConfigInfo/CBaseInfo.h"
#include "PTZManager/QPTZWidget.h"

QPTZManager::QPTZManager(QWidget* parent, bool detached) : QWidget(parent), m_bDetached(detached) {
  setObjectName(QStringLiteral("QPTZManager"));
  m_pPtzWidget = new QPTZWidget(this, detached);
  m_pPtzManager = new CPTZManager;
  m_pPtzWidget->show();
  connect(m_pPtzWidget, &QPTZWidget::sgnPtzBtnEvent, this, &QPTZManager::onHandlePTZWidgetMsg);
  connect(m_pPtzWidget, &QPTZWidget::sgnPtzWidgetClose, this, &QPTZManager::onPtzWidgetClose);
}

QPTZManager::~QPTZManager() {
  // A move still held is stopped while its command component still exists.
  m_pPtzWidget->releaseHeldMove();
  // Deleted after the release above, whose signal runs back through onHandlePTZWidgetMsg; the null
  // pointer makes that slot ignore later events.
  delete m_pPtzManager;
  m_pPtzManager = nullptr;
  delete m_pPtzWidget;
}

void QPTZManager::onHandlePTZWidgetMsg(int direction, int action) {
  if (!m_pPtzManager) return;
  m_request.direction = direction;
  m_request.action = action;
  m_request.token = ConfigInfo::CBaseInfo::getInstance()->getZuvToken();
  if (m_request.accessSource == kPtzCloudAccessSource) {
    m_pPtzManager->ptzMoveViaGateway(&m_request);
  } else {
    m_pPtzManager->ptzMoveDevice(&m_request);
  }
}

void QPTZManager::onSetPTZParams(QString strDevID, int nChannelID, int nAccessSource) {
  m_request.deviceId = strDevID;
  m_request.channelId = nChannelID;
  m_request.accessSource = nAccessSource;
}

void QPTZManager::onPtzWidgetClose() {
  CGlobalEvent::getInstance()->emitPTZWidgetClose();
  close();
}

void QPTZManager::resizeEvent(QResizeEvent* event) {
  m_pPtzWidget->resize(rect().size());
  QWidget::resizeEvent(event);
}

void QPTZManager::closeEvent(QCloseEvent* event) {
  // Closing hides the panel, and its hideEvent releases a held move while the command component is
  // still there.
  m_pPtzWidget->close();
  QWidget::closeEvent(event);
}

void QPTZManager::moveEvent(QMoveEvent* event) {
  // A detached panel is a separate window and does not move with its parent, so it is placed by
  // hand.
  if (m_pPtzWidget->isDetached()) m_pPtzWidget->move(event->pos());
  QWidget::moveEvent(event);
}
