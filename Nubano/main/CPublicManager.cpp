/*
 * Turns two page calls into desktop notifications through the KxMessageNotify singleton and
 * carries clicks back the other way. Each message notification gets a fresh link, which onRPCCall
 * stores with the page's message id; the click slot looks that link up, hands the id to the web
 * manager and asks for the main window. Neither direction works until setWebViewManager has been
 * given a manager.
 */
#include "CPublicManager.h"

#include <QApplication>
#include <QUuid>

#include "Common/NbLog.h"
#include "Web/CWebBaseMsg.h"
#include "Web/IWebViewManager.h"
#include "kxgui/KxMessageNotify.h"

CPublicManager::CPublicManager(QObject* parent) : QObject(parent) {
  connect(&KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance(), &KXGUI::KxMessageNotify::sgnClickTextLink, this,
          &CPublicManager::onReplyWebMessageNotifyClick);
}

CPublicManager::~CPublicManager() {
  // Withdrawing the registration keeps the manager from calling a destroyed listener, so the
  // manager must outlive this object.
  if (m_pWebViewManager) m_pWebViewManager->removeWebListener(this);
}

void CPublicManager::setWebViewManager(Web::IWebViewManager* manager) {
  if (!manager) return;
  m_pWebViewManager = manager;
  manager->addWebListener(QStringLiteral("TextNotify"), this);
  manager->addWebListener(QStringLiteral("MessageNotify"), this);
}

void CPublicManager::onRPCCall(Web::CWebBaseMsg* message) {
  if (!message) return;
  KXGUI::KxMessageNotify& notify = KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance();
  const QString method = message->getMethod();
  if (method == "TextNotify") {
    const QString content = static_cast<Web::TextMsg*>(message)->content;
    if (!content.isEmpty()) notify.AddTextNotification(content);
  } else if (method == "MessageNotify") {
    auto* msg = static_cast<Web::MessageNotifyMsg*>(message);
    const QString link = QUuid::createUuid().toString(QUuid::WithBraces);
    // Caps the list at kMaxLinks: with 10 entries, 10 > 9 drops the oldest, and the append brings
    // the size back to 10.
    if (m_listLinks.size() > kMaxLinks - 1) m_listLinks.removeFirst();
    m_listLinks.append(qMakePair(link, msg->messageID));
    if (!msg->content.isEmpty()) notify.AddLinkTextNotification(msg->content, link);
  }
}

void CPublicManager::onReplyWebMessageNotifyClick(QString& link) {
  // While a modal dialog is open the click ends here: the page is not told and the window is not
  // activated.
  if (QApplication::activeModalWidget()) {
    NB_LOG(4, "CPublicManager::onReplyWebMessageNotifyClick",
           "CPublicManager####onReplyWebMessageNotifyClick: have another activeModalWidget");
    return;
  }
  if (!m_pWebViewManager) return;
  QString messageId;
  for (const auto& entry : qAsConst(m_listLinks)) {
    if (entry.first == link) {
      messageId = entry.second;
      break;
    }
  }
  m_pWebViewManager->notifyReplyMessageNotify(messageId);
  emit sgnActivateMainWindow();
}
