#pragma once
// The PTZ panel: a circular direction pad with four sectors and two zoom buttons. It turns mouse
// presses and releases on the pad's ring and on the zoom buttons into (direction, action) events
// for its popup, QPTZManager. Detached (the video in full screen), it is a frameless window of
// its own that its title area drags.
#include <QPoint>
#include <QWidget>

class FramelessHelper;
namespace Ui {
class PTZWidget;
}

class QPTZWidget : public QWidget {
  Q_OBJECT
 public:
  QPTZWidget(QWidget* parent, bool detached);
  ~QPTZWidget() override;

  bool isDetached() const { return m_bDetached; }
  // The pad, for its owner's tests and style sheet.
  QWidget* pad() const;

  // The angle of the pointer around the centre against the reference, in degrees rounded to
  // float: positive above the centre, 180 straight left.
  static float padAngle(QPoint pointer, QPoint reference, QPoint centre);
  // The direction of a pad point: 1 up, 2 down, 3 left, 4 right; 0 inside the inner circle,
  // outside the ring or on a sector border.
  static int padDirection(QPoint pos);

  // The move still held gets its release (the popup closes or hides while pressed).
  void releaseHeldMove();

 signals:
  void sgnPtzBtnEvent(int direction, int action);
  void sgnPtzWidgetClose();

 public slots:
  void onPtzZoomInPrssed();
  void onPtzZoomInReleased();
  void onPtzZoomOutPrssed();
  void onPtzZoomOutReleased();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void onPadMouse(int action, QPoint pos);
  void setPtzStatus(int direction, int action);
  void emitMove(int direction, int action);

  Ui::PTZWidget* m_pUi;
  FramelessHelper* m_pFramelessHelper = nullptr;
  bool m_bDetached;
  int m_iHeldDirection = 0;  // pressed and not released yet; 0 none
  bool m_bHeldOnPad = false;
};
