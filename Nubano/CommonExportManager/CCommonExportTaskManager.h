#pragma once
// The page's file exports ("CommonExportFile"): asks the user for a folder, then either
// downloads the file from the gateway with the progress dialog (export type 0) or writes the
// data the page sent (type 2, QR-code pictures). The main window makes one at its start and
// deletes it with itself; as a window-less widget it is the dialog's parent.
#include <QString>
#include <QWidget>

#include "CommonExportManager/ExportParams.h"
#include "Web/IWebListener.h"

class QCommonExportDlg;
class CCommonExportNetworkRequest;
namespace Web {
class IWebViewManager;
}

class CCommonExportTaskManager : public QWidget, public Web::IWebListener {
  Q_OBJECT
 public:
  CCommonExportTaskManager();
  ~CCommonExportTaskManager() override;

  void setWebViewManager(Web::IWebViewManager* manager);
  void onRPCCall(Web::CWebBaseMsg* message) override;

  void setToken(const QString& token) { m_strToken = token; }
  void exportFile(const ExportFileParams& params);
  void showExportDialog();
  void saveWebFile(const QString& filePath, const QByteArray& data);

  QCommonExportDlg* exportDialog() const { return m_pExportDlg; }
  CCommonExportNetworkRequest* exportRequest() const { return m_pRequest; }
  // The folder that "open folder" opens: the one the last export went to.
  QString exportFolder() const { return m_strExportFolder; }

 public slots:
  void OnReExport();
  void onCancleExport();
  void onOpenExportFolder();

 private:
  QString askForFolder() const;
  void savePageData(const networkParams_t& order);

  QCommonExportDlg* m_pExportDlg = nullptr;
  ExportTask* m_pTask = nullptr;
  CCommonExportNetworkRequest* m_pRequest = nullptr;
  Web::IWebViewManager* m_pWebViewManager = nullptr;
  QString m_strToken;
  QString m_strExportPath;    // the folder (type 0) or the written file (type 2)
  QString m_strExportFolder;  // always a folder
};
