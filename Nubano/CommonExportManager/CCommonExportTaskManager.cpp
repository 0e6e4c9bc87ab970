#include "CommonExportManager/CCommonExportTaskManager.h"

CCommonExportTaskManager::CCommonExportTaskManager() : QWidget(nullptr) {}

void CCommonExportTaskManager::setWebViewManager(Web::IWebViewManager* manager) {
  if (manager) m_pWebViewManager = manager;
}
