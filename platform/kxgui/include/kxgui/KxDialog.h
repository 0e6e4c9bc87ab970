#pragma once
// The widget kit's dialog: a frameless QDialog with the kit's title bar (the window title and,
// with the close-button flag, a close button) over a central widget that the user of the dialog
// fills. Dragging the title bar moves the dialog. Every close the user asks for (the close
// button, Escape, the window system's close) goes to OnCloseBtmClicked, which a dialog overrides
// to ask or refuse; the default rejects the dialog.
#include <QDialog>
#include <QPoint>

class QLabel;
class QPushButton;

namespace KXGUI {

class KxDialog : public QDialog {
  Q_OBJECT
 public:
  enum DialogFlag { CloseButton = 0x1 };

  explicit KxDialog(QWidget* parent = nullptr, int flags = CloseButton);
  ~KxDialog() override;

  QWidget* GetCentralWidget() const { return m_pCentral; }
  // Null without the close-button flag.
  QPushButton* GetCloseButton() const { return m_pCloseButton; }

 public slots:
  virtual void OnCloseBtmClicked();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_pTitleBar = nullptr;
  QLabel* m_pTitle = nullptr;
  QPushButton* m_pCloseButton = nullptr;
  QWidget* m_pCentral = nullptr;
  QPoint m_dragOffset;
  bool m_bDragging = false;
};

}  // namespace KXGUI
