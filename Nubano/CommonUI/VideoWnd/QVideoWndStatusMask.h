#pragma once
// The overlay a video pane lays over itself for a low-power device: the will-sleep countdown with
// a button to keep watching, the asleep notice with a wake button, the waking countdown, or only
// the signal icon while the video plays. It runs the two countdowns and reports their ends and its
// buttons; the pane decides what they mean.
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

class QVideoWndStatusMask : public QWidget {
  Q_OBJECT
 public:
  // Modes of setStatusMode.
  enum Mode { kWillSleep = 0, kAsleep = 1, kWaking = 2, kSignalOnly = 3 };

  explicit QVideoWndStatusMask(QWidget* parent);
  ~QVideoWndStatusMask() override;

  void setStatusMode(int mode, int seconds);
  int statusMode() const { return m_iMode; }
  void setSignalIntensity(int intensity);
  void stopTimers();

 signals:
  void sgnClickContinuePlayBtn();
  void sgnClickAwakenDeviceBtn();
  void sgnSleepCountDownTimeout();
  void sgnWakeUpCountDownTimeout();

 public slots:
  void onMove(const QPoint& pt);
  void onCountDownTimeout();
  void onWakeUpTimeout();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showText(const QString& text, QWidget* button);

  int m_iMode = 0;
  QTimer* m_pCountDownTimer = nullptr;
  QTimer* m_pWakeUpTimer = nullptr;
  int m_iSleepSeconds = 5;
  int m_iWakeSeconds = 5;
  int m_iAlpha = 80;
  QLabel* m_pText = nullptr;
  QPushButton* m_pContinueButton = nullptr;
  QPushButton* m_pAwakenButton = nullptr;
};
