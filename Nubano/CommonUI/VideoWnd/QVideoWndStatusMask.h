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
  // Stretches (above 1) or shortens every countdown tick of masks started after the call; tests
  // shorten them.
  static void setTimerScale(double scale);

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
  void setupForm();
  void showPanel(QWidget* panel);
  void showSleepCount();
  void showWakeCount();
  static int scaled(int ms);

  int m_iMode = 0;
  QTimer* m_pCountDownTimer = nullptr;
  QTimer* m_pWakeUpTimer = nullptr;
  int m_iSleepSeconds = 5;
  int m_iWakeSeconds = 5;
  int m_iAlpha = 80;
  QWidget* m_pSleepStatusWidget = nullptr;
  QWidget* m_pWakeUpWidget = nullptr;
  QWidget* m_pSleepCountdownWidget = nullptr;
  QWidget* m_pDeviceSignal = nullptr;
  QLabel* m_pSleepStatusLab = nullptr;
  QLabel* m_pWakeUpCountdownLab = nullptr;
  QLabel* m_pSleepCountdownLab = nullptr;
  QPushButton* m_pStopSleepBtn = nullptr;
  QPushButton* m_pStopSleepCountdownBtn = nullptr;
  QPushButton* m_pBtnDeviceSignal = nullptr;
};
