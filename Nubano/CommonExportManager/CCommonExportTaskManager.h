#pragma once
// The export task manager: a window-less widget that the main window owns for the page's file
// exports. Placeholder until the export is built: it only keeps the view's manager.
#include <QWidget>

namespace Web {
class IWebViewManager;
}

class CCommonExportTaskManager : public QWidget {
  Q_OBJECT
 public:
  CCommonExportTaskManager();
  void setWebViewManager(Web::IWebViewManager* manager);

 private:
  Web::IWebViewManager* m_pWebViewManager = nullptr;
};
