#pragma once
// The message-detail page widget that the main window creates for the menu "messageCenter".
// Placeholder until the message page is built: it holds no video yet.
#include "QCustomWidget.h"

namespace Web {
class IWebViewManager;
}

class QMessageDetail : public QCustomWidget {
  Q_OBJECT
 public:
  explicit QMessageDetail(QWidget* parent = nullptr);
  void setWebViewManager(Web::IWebViewManager* manager);
};
