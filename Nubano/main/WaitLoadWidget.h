#pragma once
// The loading overlay: a frameless, translucent tool window with rounded corners that shows the
// skin's loading animation over the main window while the page and the version check are pending.
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QMovie;

class WaitLoadWidget : public QWidget {
  Q_OBJECT
 public:
  explicit WaitLoadWidget(QWidget* parent = nullptr);
  ~WaitLoadWidget() override;

  void startLoading();
  void stopLoading();

  QMovie* movie() const { return m_pMovie; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setupUi();
  void retranslateUi();

  QHBoxLayout* m_pHorizontalLayout = nullptr;
  QLabel* m_pWaitLab = nullptr;
  QMovie* m_pMovie = nullptr;
};
