#pragma once
// The live-view page widget that the main window creates for the menu "videoSurveillance".
// Placeholder until the live-view page is built: it holds no video yet.
#include "QCustomWidget.h"

namespace Web {
class IWebViewManager;
}

class QVideoMonitor : public QCustomWidget {
  Q_OBJECT
 public:
  explicit QVideoMonitor(QWidget* parent = nullptr);
  void setWebViewManager(Web::IWebViewManager* manager);
};
