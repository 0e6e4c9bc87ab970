#pragma once
// A slider that tells, for a point in its own coordinates, whether the point lies on the handle
// and which value the point stands for with the handle centred on it, so that a mouse handler can
// move the handle straight to a click. GUI thread only.
#include <QSlider>
#include <QStyle>

class QSliderX : public QSlider {
  Q_OBJECT
 public:
  explicit QSliderX(QWidget* parent = nullptr);

  bool isOnHandle(const QPoint& point) const;
  int valueAt(const QPoint& point) const;
  // The point's x for a horizontal slider, its y for a vertical one.
  int pick(const QPoint& point) const;
  int pixelPosToRangeValue(int pos) const;

 private:
  QRect subControl(QStyle::SubControl control) const;
};
