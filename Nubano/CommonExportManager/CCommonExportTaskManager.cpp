/*
 * Turns a page's export message into an order, asks for a folder and sends the order one of two
 * ways. A download goes to m_pRequest, whose signals feed the progress dialog; page data is
 * checked, decoded and written here at once, and its outcome is shown as a notification. The
 * dialog's buttons come back as slots for opening the folder, exporting again and cancelling.
 * m_pTask keeps the last order together with its folder, which is what a repeated export runs on.
 */
#include "CommonExportManager/CCommonExportTaskManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include "Common/NbLog.h"
#include "CommonExportManager/CCommonExportNetworkRequest.h"
#include "CommonExportManager/ExportFiles.h"
#include "CommonExportManager/QCommonExportDlg.h"
#include "ConfigInfo/CBaseInfo.h"
#include "Web/CWebBaseMsg.h"
#include "Web/IWebViewManager.h"
#include "kxgui/KxMessageNotify.h"

namespace {

const char kCommonExportFile[] = "CommonExportFile";
const QSize kDialogSize(500, 304);

KXGUI::KxMessageNotify& notifier() { return KXGUI::KxSingleton<KXGUI::KxMessageNotify>::Instance(); }

ExportFileParams paramsOf(const Web::CommonExportFileMsg& m) {
  ExportFileParams p;
  copyExportOrder(p, m);
  return p;
}

}  // namespace

CCommonExportTaskManager::CCommonExportTaskManager() : QWidget(nullptr) {
  m_pExportDlg = new QCommonExportDlg(this);
  m_pTask = new ExportTask;
  m_pRequest = new CCommonExportNetworkRequest;
  // Request and dialog meet only through these connections. Both error signals end in the same
  // slot, so the dialog is not told which side failed.
  connect(m_pRequest, &CCommonExportNetworkRequest::sgnExportFinished, m_pExportDlg, &QCommonExportDlg::OnExportFinished);
  connect(m_pRequest, &CCommonExportNetworkRequest::sgnNetworkError, m_pExportDlg, &QCommonExportDlg::OnExportError);
  connect(m_pRequest, &CCommonExportNetworkRequest::sgnExportError, m_pExportDlg, &QCommonExportDlg::OnExportError);
  connect(m_pRequest, &CCommonExportNetworkRequest::sgnExportProgress, m_pExportDlg, &QCommonExportDlg::OnExportProgress);
  connect(m_pExportDlg, &QCommonExportDlg::SgnOpenFolderBtnClicked, this, &CCommonExportTaskManager::onOpenExportFolder);
  connect(m_pExportDlg, &QCommonExportDlg::SgnReExportBtnClicked, this, &CCommonExportTaskManager::OnReExport);
  connect(m_pExportDlg, &QCommonExportDlg::SgnCancalExportBtnClicked, this, &CCommonExportTaskManager::onCancleExport);
}

CCommonExportTaskManager::~CCommonExportTaskManager() {
  delete m_pTask;
  delete m_pRequest;
  // Without this the manager would still have a deleted listener registered.
  if (m_pWebViewManager) m_pWebViewManager->removeWebListener(this);
}

// The manager is kept so that the destructor can take the listener off again; null changes
// nothing.
void CCommonExportTaskManager::setWebViewManager(Web::IWebViewManager* manager) {
  if (!manager) return;
  m_pWebViewManager = manager;
  manager->addWebListener(QString::fromLatin1(kCommonExportFile), this);
}

void CCommonExportTaskManager::onRPCCall(Web::CWebBaseMsg* message) {
  // The cast below rests on this method name alone, so the check must stay ahead of it.
  if (!message || message->getMethod() != QLatin1String(kCommonExportFile)) return;
  // Read anew for each message, so that an export carries the token of the current login.
  setToken(ConfigInfo::CBaseInfo::getInstance()->getLoginInfo().token);
  exportFile(paramsOf(*static_cast<Web::CommonExportFileMsg*>(message)));
}

QString CCommonExportTaskManager::askForFolder() const {
  return QFileDialog::getExistingDirectory(nullptr, tr("Please select the path"), QCoreApplication::applicationDirPath(),
                                           QFileDialog::ShowDirsOnly);
}

void CCommonExportTaskManager::exportFile(const ExportFileParams& params) {
  m_pTask->setToken(m_strToken);
  m_pTask->setParams(params);
  networkParams_t order = m_pTask->getParams();
  // Other types end here, before the user is asked for a folder.
  if (order.exportType != kExportDownload && order.exportType != kExportPageData) return;
  const QString folder = askForFolder();
  // An empty path means that the folder dialog was cancelled.
  if (folder.isEmpty()) return;
  order.saveDir = folder;
  // order is a copy, so the task needs the folder too; OnReExport() takes it from there.
  m_pTask->setSaveDir(folder);
  m_strExportFolder = folder;
  if (order.exportType == kExportDownload) {
    // Shown before the request starts, because a refused URL is reported within that call and a
    // later reset would come on top of the error.
    showExportDialog();
    m_strExportPath = folder;
    m_pRequest->onExportNetworkRequest(order);
    return;
  }
  savePageData(order);
}

// The page's own data: its name only ever names a file in the folder, and text that is no
// Base64 is not written as if it were the picture.
void CCommonExportTaskManager::savePageData(const networkParams_t& order) {
  // For this type requestParams is the content itself, not a request body. It is decoded in any
  // case, but the result counts only with isBase64 set; otherwise the text is written as it is.
  const QByteArray text = order.requestParams.toLocal8Bit();
  const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!ExportFiles::isSafeFileName(order.name) || (order.isBase64 && !decoded)) {
    NB_LOG(6, "CCommonExportTaskManager::saveWebFile", "QRCode refused: %s",
           order.isBase64 && !decoded ? "the data is no Base64" : "the name is not a plain file name");
    notifier().AddTextNotification(tr("openFile fail, QRCode download fail"));
    return;
  }
  // saveWebFile() splits this again: "/out" and "qr.png" become "/out/qr.png" and then folder and
  // name once more, which works because the name holds no separator.
  saveWebFile(order.saveDir + QLatin1Char('/') + order.name, order.isBase64 ? *decoded : text);
}

void CCommonExportTaskManager::showExportDialog() {
  m_pExportDlg->resetToExporting();
  m_pExportDlg->resize(kDialogSize);
  // Modality has to be set before show() to take effect.
  m_pExportDlg->setModal(true);
  m_pExportDlg->raise();
  m_pExportDlg->show();
}

// Asks for no folder: the order in m_pTask already has it. A file left by an earlier finished
// export is not overwritten, since the request creates a new one.
void CCommonExportTaskManager::OnReExport() {
  showExportDialog();
  m_pRequest->onExportNetworkRequest(m_pTask->getParams());
}

void CCommonExportTaskManager::onCancleExport() { m_pRequest->onCancleExport(); }

void CCommonExportTaskManager::onOpenExportFolder() {
  // The folder, never a file in it: a file would be opened (or run) by its handler.
  if (m_strExportFolder.isEmpty() || !QFileInfo(m_strExportFolder).isDir()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(m_strExportFolder));
}

// Writes the whole content or leaves no file. createUniqueFile() checks the name again, so this
// holds for direct callers too.
void CCommonExportTaskManager::saveWebFile(const QString& filePath, const QByteArray& data) {
  const QFileInfo wanted(filePath);
  QFile file;
  bool written = ExportFiles::createUniqueFile(wanted.path(), wanted.fileName(), &file);
  if (!written) {
    NB_LOG(6, "CCommonExportTaskManager::saveWebFile", "CCommonExportTaskManager\uFF0CsaveWebFile\uFF1A openFile fail");
    notifier().AddTextNotification(tr("openFile fail, QRCode download fail"));
    return;
  }
  // The path really created, which may differ from filePath when that name was taken.
  m_strExportPath = file.fileName();
  written = file.write(data) == data.size() && file.flush();
  file.close();
  // The error is read once more after close(), since closing can fail as well.
  written = written && file.error() == QFileDevice::NoError;
  if (!written) {
    file.remove();
    NB_LOG(6, "CCommonExportTaskManager::saveWebFile", "QRCode file write fail");
    notifier().AddTextNotification(tr("openFile fail, QRCode download fail"));
    return;
  }
  notifier().AddPictureNotification(tr("QRCode download success"), m_strExportPath);
}
