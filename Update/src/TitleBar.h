/*
 * Declares a child widget that acts on its top-level window, with closing left to whoever connects
 * to SgnCloseWindow().
 */
#pragma once
// The frameless update window's own title bar: icon, title, minimize, maximize and close.
#include <QWidget>

class QLabel;
class QPushButton;

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  // The values look like bits, but setButtonType() takes exactly one of them.
  enum ButtonType { MinMax = 1, MinOnly = 2, MaxOnly = 4, NoMinMax = 8 };

  explicit TitleBar(QWidget* parent = nullptr);
  ~TitleBar() override;

  void setButtonType(int type);
  void setTitleText(const QString& text);
  void setTitleIcon(const QString& path);

 signals:
  void SgnCloseWindow();

 public slots:
  void onClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // Brings the maximize button's tool tip and style property in line with the window's state.
  void updateMaximize();

  QLabel* m_pIconLabel;
  QLabel* m_pTitleLabel;
  QPushButton* m_pMinimizeButton;
  QPushButton* m_pMaximizeButton;
  QPushButton* m_pCloseButton;
};
