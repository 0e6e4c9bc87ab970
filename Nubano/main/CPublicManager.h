#pragma once
// Page notices: the page's text and message notifications become desktop notifications; a click
// on a message notification tells the page which message it was and brings the window forward.
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include "Web/IWebListener.h"

namespace Web {
class IWebViewManager;
}

class CPublicManager : public QObject, public Web::IWebListener {
  Q_OBJECT
 public:
  static constexpr int kMaxLinks = 10;

  explicit CPublicManager(QObject* parent = nullptr);
  ~CPublicManager() override;

  void setWebViewManager(Web::IWebViewManager* manager);
  void onRPCCall(Web::CWebBaseMsg* message) override;

  // (link, message id) of the message notifications shown last, oldest first.
  QList<QPair<QString, QString>> links() const { return m_listLinks; }

 signals:
  void sgnActivateMainWindow();

 public slots:
  void onReplyWebMessageNotifyClick(QString& link);

 private:
  Web::IWebViewManager* m_pWebViewManager = nullptr;
  QList<QPair<QString, QString>> m_listLinks;
};
