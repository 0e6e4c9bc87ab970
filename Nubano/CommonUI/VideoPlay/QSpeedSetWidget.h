#pragma once
// The control bar's speed popup: five buttons for the playback speeds 1, 2, 4, 6 and 8 over a
// shaped skin picture. A click reports the speed; the bar (QVideoBar) owns, places, shows and
// hides the popup. GUI thread only.
#include <QWidget>

class QPushButton;

class QSpeedSetWidget : public QWidget {
  Q_OBJECT
 public:
  static const char kBackgroundPicture[];
  static const int kWidth = 150;
  static const int kHeight = 40;

  explicit QSpeedSetWidget(QWidget* parent = nullptr);
  ~QSpeedSetWidget() override;

 signals:
  void sgnSpeedSet(int nType);

 public slots:
  void onButtonClicked();

 private:
  struct Form;
  Form* m_pForm;
};
