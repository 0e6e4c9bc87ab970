#pragma once
// Covers a video pane while the device's privacy mode is on: a frameless tool window over the
// pane with a hint and a close button that asks for the privacy mode to be switched off. Made,
// placed, shown and hidden by the pane.
#include <QWidget>

class QLabel;
class QPushButton;

class QPrivacyModeWndMask : public QWidget {
  Q_OBJECT
 public:
  explicit QPrivacyModeWndMask(QWidget* parent);

 signals:
  void sgnClickPrivacyModeCloseBtn();

 public slots:
  void onMove(const QPoint& pt);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPushButton* m_pCloseButton = nullptr;
  QLabel* m_pLabel = nullptr;
};
