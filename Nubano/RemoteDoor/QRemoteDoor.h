#pragma once
// The remote-door page widget that the main window creates for the menu "accessControl".
// Placeholder until the remote-door page is built: it holds no video yet.
#include "QCustomWidget.h"

namespace Web {
class IWebViewManager;
}

class QRemoteDoor : public QCustomWidget {
  Q_OBJECT
 public:
  explicit QRemoteDoor(QWidget* parent = nullptr);
  void setWebViewManager(Web::IWebViewManager* manager);
};
