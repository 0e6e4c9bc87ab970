/*
 * Drives one dialog through its states by showing and hiding the panels of a generated form. The
 * two outcome slots set m_bFinished, and that flag decides whether closing leaves at once or asks
 * first. resetToExporting must run before the dialog serves another export, since the failure
 * state hides the progress panel and no other slot brings it back. Confirming a cancel only emits
 * a signal; closing the dialog is left to whoever handles it.
 */
#include "CommonExportManager/QCommonExportDlg.h"

#include <QPushButton>

#include "SkinStyle.h"
#include "kxgui/KxMessageBox.h"
#include "ui_QCommonExportWidget.h"

namespace {
const int kDialogFlags = KXGUI::KxDialog::CloseButton;  // the kit's flags value 1
const int kPercentMax = 100;
}  // namespace

QCommonExportDlg::QCommonExportDlg(QWidget* parent) : KXGUI::KxDialog(parent, kDialogFlags), m_pUi(new Ui::QCommonExportWidget) {
  m_pUi->setupUi(GetCentralWidget());
  setWindowTitle(tr("export"));
  setButtonText(m_pUi->btnCancal, tr("cancal"));
  setButtonText(m_pUi->btnEsc, tr("esc"));
  setButtonText(m_pUi->btnFinished, tr("finished"));
  setButtonText(m_pUi->btnOpenFolder, tr("openFolder"));
  setButtonText(m_pUi->btnReExport, tr("reExport"));
  connect(m_pUi->btnOpenFolder, &QPushButton::clicked, this, &QCommonExportDlg::SgnOpenFolderBtnClicked);
  connect(m_pUi->btnFinished, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_pUi->btnEsc, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_pUi->btnReExport, &QPushButton::clicked, this, &QCommonExportDlg::SgnReExportBtnClicked);
  connect(m_pUi->btnCancal, &QPushButton::clicked, this, &QCommonExportDlg::OnCancalExportBtnClicked);
  resetToExporting();
  setObjectName(QStringLiteral("QCommonExportDlg"));
  applySkinStyleSheet(this);
}

// Frees the form's struct of pointers only; the widgets belong to their Qt parents.
QCommonExportDlg::~QCommonExportDlg() { delete m_pUi; }

// The cast is unchecked, so the button passed in must really be a QPushButton.
void QCommonExportDlg::setButtonText(QWidget* button, const QString& text) {
  static_cast<QPushButton*>(button)->setText(text);
  button->setToolTip(text);
}

void QCommonExportDlg::resetToExporting() {
  m_bFinished = false;
  m_pUi->btnCancal->show();
  m_pUi->widgetExportFailed->hide();
  m_pUi->widgetExportFinished->hide();
  m_pUi->widgetExportProgress->show();
  // An empty range turns the bar into a busy indicator until the first progress report sets 0 to
  // 100.
  m_pUi->progressBar->setRange(0, 0);
  m_pUi->progressBar->setTextVisible(false);
  m_pUi->exportLabel->setText(tr("exporting, please waite a faw minus"));
  m_pUi->progressLabel->setText(QStringLiteral("0%"));
}

void QCommonExportDlg::OnCloseBtmClicked() {
  if (m_bFinished) {
    reject();
    return;
  }
  OnCancalExportBtnClicked();
}

void QCommonExportDlg::OnExportProgress(qint64 progress) {
  // Runs before the check below, so even a report of 0 ends the busy animation.
  m_pUi->progressBar->setRange(0, kPercentMax);
  // A report of 99 shows 99%, but 100 is left to OnExportFinished, so the bar does not look
  // complete before the export has ended.
  if (progress <= 0 || progress >= kPercentMax) return;
  m_pUi->progressBar->setValue(int(progress));
  m_pUi->progressLabel->setText(QString::number(progress) + QLatin1Char('%'));
}

void QCommonExportDlg::OnExportFinished() {
  m_bFinished = true;
  m_pUi->btnCancal->hide();
  m_pUi->widgetExportFailed->hide();
  m_pUi->widgetExportFinished->show();
  m_pUi->exportLabel->setText(tr("export finished"));
  m_pUi->progressLabel->setText(QString::number(kPercentMax) + QLatin1Char('%'));
  m_pUi->progressBar->setRange(0, kPercentMax);
  m_pUi->progressBar->setValue(kPercentMax);
}

void QCommonExportDlg::OnExportError(int, QString) {
  // Set on failure too: nothing is left to cancel, so closing needs no question.
  m_bFinished = true;
  m_pUi->btnCancal->hide();
  m_pUi->widgetExportFinished->hide();
  m_pUi->widgetExportProgress->hide();
  m_pUi->widgetExportFailed->show();
  m_pUi->exportLabel->setText(tr("export error"));
}

void QCommonExportDlg::OnCancalExportBtnClicked() {
  const int answer = KXGUI::KxMessageBox::ShowInformation(
      this, QObject::tr("Notice"), QObject::tr("are you sure to exit export?"), KXGUI::KxMessageBox::Ok | KXGUI::KxMessageBox::Esc);
  if (answer == KXGUI::KxMessageBox::Ok) emit SgnCancalExportBtnClicked();
}
