/*
 * Drives the update window from the release notes to a started installer. The update button shows
 * the progress page, ends the running program and, after a short delay, starts a CDownloadClient.
 * For an installer URL the signature is fetched next, while an archive goes to a CCompressClient
 * thread; both routes meet in OnFinishCompress, which asks the user and calls InstallIfVerified.
 * Success, failure and a confirmed close end in StopAndClose. m_bClosing is the flag they share:
 * once it is set, late timers and queued signals do nothing.
 */
#include "CUpdate.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QUrl>

#include "CDownloadClient.h"
#include "TitleBar.h"
#include "UpdateApp.h"
#include "UpdatePaths.h"
#include "kxgui/KxDir.h"
#include "kxgui/KxMessageBox.h"
#include "kxgui/KxTextBrowser.h"
#include "ui_CUpdate.h"
#include "win/EndProcessById.h"
#include "win/InstallerSignature.h"
#include "win/StartDetached.h"

namespace Update {
namespace {
// The one answer Ask() takes as consent; any other result of the message box counts as a refusal.
const int kConfirm = 0x400;
const int kButtons = 0x2400;
const qint64 kMaxSignatureBytes = 64 * 1024;
}  // namespace

CUpdate::CUpdate(QWidget* parent) : QWidget(parent), m_pUi(new Ui::CUpdate), m_backgroundTimer(this) {
  m_pUi->setupUi(this);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  m_pTitleBar = new TitleBar(this);
  m_pTitleBar->setButtonType(TitleBar::MinOnly);
  m_pTitleBar->setTitleText(tr("Nubano"));
  m_pTitleBar->setTitleIcon(QStringLiteral("./Skin/Tradeva/DustyBlue/update/titleIcon.png"));
  m_pUi->titleLayout->addWidget(m_pTitleBar);
  installEventFilter(m_pTitleBar);

  m_pContentLabel = new QLabel(tr("Update content"), m_pUi->stackedWidget->parentWidget());
  m_pKxTextBrowser = new KXGUI::KxTextBrowser(m_pUi->stackedWidget->parentWidget());
  m_pKxTextBrowser->setObjectName(QStringLiteral("m_pKxTextBrowser"));

  m_backgroundTimer.setInterval(2000);
  connect(m_pTitleBar, &TitleBar::SgnCloseWindow, this, &CUpdate::OnBtnCloseClicked);
  connect(m_pUi->m_pBtnUpdate, &QPushButton::clicked, this, &CUpdate::OnStartDownLoad);
  connect(m_pUi->m_pBtnSkin, &QPushButton::clicked, this, &CUpdate::OnStartQuillarClient);
  connect(this, &CUpdate::sgnStartDownload, this, &CUpdate::OnStartDownload);
  connect(&m_backgroundTimer, &QTimer::timeout, this, &CUpdate::OnChangeBackgroundPic);

  // LoadSkinStyleSheet builds the file name from the object name, here UpdateWidget.qss, so this
  // must come before the first load.
  setObjectName(QStringLiteral("UpdateWidget"));
  setProperty("backgourndImg", QStringLiteral("0"));
  m_pUi->m_pBtnUpdate->setProperty("isMajor", false);
  setAttribute(Qt::WA_StyledBackground, true);

  // Over the stacked widget, in window coordinates.
  m_pContentLabel->move(14, 230);
  m_pContentLabel->setMinimumWidth(117);
  m_pKxTextBrowser->setGeometry(14, 260, 650, 120);
  m_pContentLabel->raise();
  m_pKxTextBrowser->raise();
  m_pUi->stackedWidget->setCurrentIndex(0);
  LoadSkinStyleSheet();
  m_nBackground = 1;
}

CUpdate::~CUpdate() {
  // Both workers must be stopped before they are deleted. After StopAndClose the pointers are null
  // and the deletes do nothing.
  StopWork();
  delete m_pDownloadClient;
  delete m_pCompressClient;
  delete m_pUi;
}

void CUpdate::LoadSkinStyleSheet() {
  QFile file(KXGUI::KxDir::GetCurrentPath() + QStringLiteral("/Skin/Tradeva/DustyBlue/") + objectName() +
             QStringLiteral(".qss"));
  // A missing skin file leaves the current style in place.
  if (!file.open(QIODevice::ReadOnly)) return;
  QByteArray text = file.readAll();
  const int nul = text.indexOf('\0');
  // Only the text before the first NUL byte is used as the style sheet.
  if (nul >= 0) text.truncate(nul);
  setStyleSheet(QString::fromLatin1(text));
}

void CUpdate::SetReleaseNotes(const QString& text) {
  m_strReleaseNotes = text;
  // Notes come from the network: shown as text, never as markup.
  m_pKxTextBrowser->SetText(text);
  QTextCursor cursor(m_pKxTextBrowser->document());
  // Line spacing belongs to each block's own format, so the blocks are walked once the text is in.
  for (QTextBlock block = m_pKxTextBrowser->document()->begin(); block.isValid(); block = block.next()) {
    cursor.setPosition(block.position());
    QTextBlockFormat format = block.blockFormat();
    format.setLineHeight(10, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(format);
  }
}

void CUpdate::SetMajorUpdate() {
  m_pUi->m_pBtnSkin->setEnabled(false);
  m_pUi->m_pBtnUpdate->setProperty("isMajor", true);
  // A style sheet rule that depends on a dynamic property is not evaluated again when the property
  // changes; unpolish and polish force that.
  for (QWidget* button : {static_cast<QWidget*>(m_pUi->m_pBtnUpdate), static_cast<QWidget*>(m_pUi->m_pBtnSkin)}) {
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
  }
  EndNubano();
}

// Needed before the download starts. With a size of 0 the client has no upper bound, no percentage
// is shown, and InstallIfVerified refuses a package of which any bytes arrived.
void CUpdate::OnGetClientSize(qint64 size) { m_nTotalSize = size; }

void CUpdate::OnStartDownLoad() {
  m_pContentLabel->hide();
  m_pKxTextBrowser->hide();
  setProperty("backgourndImg", QStringLiteral("1"));
  // Loading the sheet again makes rules that depend on the property just set take effect.
  LoadSkinStyleSheet();
  m_pUi->stackedWidget->setCurrentIndex(1);
  m_pUi->m_pProgress->setValue(0);
  m_pUi->m_pLabProgress->setText(QStringLiteral("0%"));
  EndNubano();
  KillProcessFromName(m_notifyImageName);
  m_backgroundTimer.start();
  QTimer::singleShot(100, this, [this] {
    // The window may have been closed during the 100 ms.
    if (!m_bClosing) emit sgnStartDownload(m_strUrl);
  });
}

void CUpdate::OnStartDownload(QString& strUrl) {
  if (strUrl.isEmpty() || m_bClosing) return;
  if (IsInstallerUrl(strUrl)) m_bInstaller = true;
  if (!m_pDownloadClient) {
    m_pDownloadClient = new CDownloadClient;
    // The error signal passes a reference to a local string of the client, so its slot has to run
    // directly, inside the client's call. The two completion signals are queued, so their slots
    // run after the client's method has returned.
    connect(m_pDownloadClient, &CDownloadClient::SignalDownloadProgress, this, &CUpdate::OnUpdateProgress,
            Qt::DirectConnection);
    connect(m_pDownloadClient, &CDownloadClient::SgnDownloadError, this, &CUpdate::OnDownloadFailed,
            Qt::DirectConnection);
    connect(m_pDownloadClient, &CDownloadClient::SignalFinishDownload, this, &CUpdate::OnFinishDownload,
            Qt::QueuedConnection);
    connect(m_pDownloadClient, &CDownloadClient::SignalSideFileDone, this, &CUpdate::OnFinishCompress,
            Qt::QueuedConnection);
  }
  m_nReceived = 0;
  m_strBaseName = GetUrlBaseName(strUrl);
  m_pDownloadClient->SetExpectedSize(m_nTotalSize);
  // Must stay last: a refused URL or file name is reported from inside this call, and
  // OnDownloadFailed then releases the client and clears m_pDownloadClient.
  m_pDownloadClient->StartDownload(strUrl);
}

void CUpdate::OnUpdateProgress(qint64 size) {
  // The client reports a failed write as a negative size before it reports the error; that must
  // not reduce the count.
  if (size > 0) m_nReceived += size;
  if (m_nTotalSize <= 0) return;
  // Multiplied before dividing, as integer division would otherwise give 0: 300 of 1000 bytes
  // gives 30000 / 1000 = 30. Below 1 % the label keeps its "0%", and a package longer than
  // announced goes past 100.
  const int percent = int(m_nReceived * 100 / m_nTotalSize);
  if (percent > 0) {
    m_pUi->m_pLabProgress->setText(QString::number(percent) + QStringLiteral("%"));
    m_pUi->m_pProgress->setValue(percent);
  }
}

void CUpdate::OnFinishDownload() {
  if (m_bClosing) return;
  if (m_bInstaller) {
    // The installer's signature lies beside it on the server.
    QUrl url(m_strUrl);
    // Only the path changes, so a query stays behind it: "/a/setup.exe" becomes
    // "/a/setup.exe.sig".
    url.setPath(url.path() + QStringLiteral(".sig"));
    m_pDownloadClient->FetchSideFile(url.toString(), MakeInstallTarget(KXGUI::KxDir::GetCurrentPath(), m_strBaseName, true) +
                                                         QStringLiteral(".sig"),
                                     kMaxSignatureBytes);
    return;
  }
  m_pUi->m_pLabProgress->setText(tr("UnCompressing..."));
  if (!m_pCompressClient) {
    m_pCompressClient = new CCompressClient;
    connect(m_pCompressClient, &CCompressClient::SignalFinishCompress, this, &CUpdate::OnFinishCompress,
            Qt::QueuedConnection);
    connect(m_pCompressClient, &CCompressClient::SignalCompressFailed, this, &CUpdate::OnCompressFailed,
            Qt::QueuedConnection);
  }
  m_pCompressClient->setZipName(m_strBaseName);
  m_pCompressClient->setLimits(m_unzipLimits);
  m_pCompressClient->start(QThread::InheritPriority);
}

// Also the slot for SignalSideFileDone, whose result is dropped here: a signature that could not
// be fetched still leads to the question, and the check in InstallIfVerified decides.
void CUpdate::OnFinishCompress() {
  if (m_bClosing) return;
  if (!m_bInstaller) {
    m_pUi->m_pLabProgress->setText(tr("Finish unCompressing"));
    // The archive goes before the question is asked, so a refusal leaves only the unpacked folder.
    QFile::remove(MakeDownloadFilePath(m_strBaseName, QStringLiteral("zip")));
  }
  if (Ask(tr("Be sure install now?"))) InstallIfVerified();
  StopAndClose();
}

// Each test returns before StartDetached, so the installer runs only when the byte count equals
// the announced size and the signature check gives Valid. The caller closes the window whatever
// happens here.
void CUpdate::InstallIfVerified() {
  QString installer;
  if (m_bInstaller) {
    installer = MakeInstallTarget(KXGUI::KxDir::GetCurrentPath(), m_strBaseName, true);
  } else {
    const QString exe = FindFirstExe(MakeUnzipDir(m_strBaseName));
    if (exe.isEmpty()) {
      // No message is shown in this case; only the exit code tells of it.
      m_nExitCode = -1;
      return;
    }
    installer = MakeInstallTarget(m_strBaseName, exe, false);
  }
  if (m_nReceived != m_nTotalSize) {
    Tell(tr("The package is not complete; the installer was not started. "));
    return;
  }
  const Win::SignatureResult check = Win::VerifyInstallerSignature(installer, m_publisherKey);
  if (check != Win::SignatureResult::Valid) {
    qWarning("Update: installer %s not started: %s", qPrintable(installer),
             qPrintable(Win::SignatureResultText(check)));
    Tell(tr("The installer could not be verified and was not started. "));
    return;
  }
  // A new process inherits the environment, so this has to happen before the start.
  DropOwnEnvironmentSettings();
  if (Win::StartDetached(installer) == 0) {
    Tell(tr("The installer could not be started. "));
    return;
  }
  // Set only after a successful start; each early return above leaves it as it was.
  m_strStartedInstaller = installer;
}

void CUpdate::OnDownloadFailed(QString& strError, int errorCode) {
  // The client's signal is still being emitted while the message is shown, so the flag keeps a
  // second report from opening another one.
  if (m_bClosing || m_bDownloadFailed) return;
  m_bDownloadFailed = true;
  qWarning("Update: download failed: %s", qPrintable(strError));
  Tell(tr("Update failed, error Type:") + QString::number(errorCode));
  StopAndClose();
}

void CUpdate::OnCompressFailed() {
  if (m_bClosing) return;
  if (m_pCompressClient) qWarning("Update: unpacking failed: %s", qPrintable(m_pCompressClient->lastError()));
  Tell(tr("Update failed! "));
  StopAndClose();
}

void CUpdate::EndNubano() { Win::EndProcessById(m_nProcessId, QStringLiteral("Nubano.exe"), m_nGraceMs); }

bool CUpdate::KillProcessFromName(const std::wstring& name) {
  return Win::EndProcessByName(QString::fromStdWString(name), m_nGraceMs);
}

void CUpdate::OnBtnCloseClicked() {
  const int page = m_pUi->stackedWidget->currentIndex();
  if (page == 0 || page == 1) {
    if (Ask(tr("Be sure give up to update?"))) StopAndClose();
    return;
  }
  StopAndClose();
}

void CUpdate::OnStartQuillarClient() { StopAndClose(); }

void CUpdate::StopWork() {
  if (m_pDownloadClient) m_pDownloadClient->AbortDownload();
  if (m_pCompressClient) {
    // Unpacking stops between chunks; the thread is never destroyed while it runs.
    m_pCompressClient->requestInterruption();
    // Blocks the window's thread until the current chunk is done. This cannot deadlock on the
    // thread's signals, because they are queued and the thread does not wait for their slots.
    m_pCompressClient->wait();
  }
  m_backgroundTimer.stop();
}

void CUpdate::StopAndClose() {
  if (m_bClosing) return;
  // Set before anything is stopped, so that a nested call returns at once and a completion signal
  // already queued finds the flag and does nothing.
  m_bClosing = true;
  StopWork();
  // This can run inside the client's own failure signal.
  if (m_pDownloadClient) m_pDownloadClient->deleteLater();
  m_pDownloadClient = nullptr;
  // Can be deleted at once, unlike the download client: StopWork has waited for the thread, and
  // its signals do not call into this window directly.
  delete m_pCompressClient;
  m_pCompressClient = nullptr;
  close();
}

void CUpdate::closeEvent(QCloseEvent* event) {
  // Closed by the window system as well: stop what runs before the window goes.
  StopWork();
  m_bClosing = true;
  event->accept();
}

void CUpdate::OnChangeBackgroundPic() {
  setProperty("backgourndImg", QString::number(m_nBackground));
  LoadSkinStyleSheet();
  // Cycles through 1, 2, 3: 1 % 3 + 1 = 2, 2 % 3 + 1 = 3, 3 % 3 + 1 = 1. The 0 set in the
  // constructor does not come back.
  m_nBackground = m_nBackground % 3 + 1;
}

bool CUpdate::Ask(const QString& text) {
  return KXGUI::KxMessageBox::ShowInformation(nullptr, tr("Notice"), text, kButtons) == kConfirm;
}

void CUpdate::Tell(const QString& text) { KXGUI::KxMessageBox::ShowInformation(nullptr, tr("Notice"), text, kButtons); }

}  // namespace Update
