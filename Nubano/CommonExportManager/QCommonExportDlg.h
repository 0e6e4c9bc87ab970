#pragma once
// The export's progress dialog, a dialog of the widget kit: running (busy, then percent),
// finished (open the folder, done) and failed (export again, leave) states; a close or cancel
// while running asks first. The task manager makes it once and shows it for every download.
#include <QtGlobal>

#include "kxgui/KxDialog.h"

namespace Ui {
class QCommonExportWidget;
}

class QCommonExportDlg : public KXGUI::KxDialog {
  Q_OBJECT
 public:
  explicit QCommonExportDlg(QWidget* parent);
  ~QCommonExportDlg() override;

  void resetToExporting();
  bool isFinished() const { return m_bFinished; }

 signals:
  void SgnReExportBtnClicked();
  void SgnOpenFolderBtnClicked();
  void SgnCancalExportBtnClicked();

 public slots:
  void OnCloseBtmClicked() override;
  void OnExportFinished();
  void OnExportProgress(qint64 progress);
  void OnExportError(int code, QString error);
  void OnCancalExportBtnClicked();

 private:
  void setButtonText(QWidget* button, const QString& text);

  Ui::QCommonExportWidget* m_pUi;
  bool m_bFinished = false;
};
