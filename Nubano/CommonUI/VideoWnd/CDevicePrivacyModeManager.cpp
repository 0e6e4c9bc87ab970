#include "CommonUI/VideoWnd/CDevicePrivacyModeManager.h"

#include <QTimer>

#include "Common/CNetWork.h"

CDevicePrivacyModeManager::CDevicePrivacyModeManager(IDevicePrivacyModeManagerListener* listener, int wndIndex)
    : m_pListener(listener), m_iWndIndex(wndIndex) {}

CDevicePrivacyModeManager::~CDevicePrivacyModeManager() {
  delete m_pGetRequest;
  delete m_pSetRequest;
}

void CDevicePrivacyModeManager::queryPrivacyMode(const ChannelInfo_t& channel) {
  m_channel = channel;
  getDevicePrivacyMode();
}

// The gateway's privacy-mode requests are not made yet: every device reads as not private, and a
// change is taken as done.
void CDevicePrivacyModeManager::getDevicePrivacyMode() {
  report(QStringLiteral("0"), QString(), QStringLiteral("off"));
}

void CDevicePrivacyModeManager::setDevicePrivacyMode(bool enable) {
  report(QStringLiteral("0"), QString(), enable ? QStringLiteral("on") : QStringLiteral("off"));
}

void CDevicePrivacyModeManager::report(const QString& code, const QString& message, const QString& status) {
  QTimer::singleShot(0, this, [this, code, message, status] {
    if (!m_pListener) return;
    DevicePrivacyModeStatus_t result;
    result.code = code;
    result.message = message;
    result.status = status;
    m_pListener->onDevicePrivacyModeNotify(result);
  });
}

void CDevicePrivacyModeManager::onClickPrivacyModeCloseBtn() { setDevicePrivacyMode(false); }

void CDevicePrivacyModeManager::onNetWorkDataCallBack(QByteArray, QString) {}
void CDevicePrivacyModeManager::onNetWorkRawHeaderCallBack(QList<QPair<QByteArray, QByteArray>>, QString) {}
void CDevicePrivacyModeManager::onNetWorkFinished(QString) {}
void CDevicePrivacyModeManager::onNetWorkError(int, QString, QString) {}
