/*
 * Converts points to slider values by asking the current style where it draws the groove and the
 * handle, so the result fits the style and orientation in use.
 */
#include "CommonUI/VideoPlay/QSliderX.h"

#include <QStyleOptionSlider>

QSliderX::QSliderX(QWidget* parent) : QSlider(parent) {}

QRect QSliderX::subControl(QStyle::SubControl control) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_Slider, &option, control, this);
}

bool QSliderX::isOnHandle(const QPoint& point) const { return subControl(QStyle::SC_SliderHandle).contains(point); }

int QSliderX::pick(const QPoint& point) const { return orientation() == Qt::Horizontal ? point.x() : point.y(); }

int QSliderX::valueAt(const QPoint& point) const {
  const QRect handle = subControl(QStyle::SC_SliderHandle);
  // Moves the point back by half a handle to get the handle's leading edge: with a handle 11
  // pixels wide, a click at 60 gives 55.
  return pixelPosToRangeValue(pick(point - handle.center() + handle.topLeft()));
}

int QSliderX::pixelPosToRangeValue(int pos) const {
  const QRect groove = subControl(QStyle::SC_SliderGroove);
  const QRect handle = subControl(QStyle::SC_SliderHandle);
  int low = 0;
  int high = 0;
  if (orientation() == Qt::Horizontal) {
    const int length = handle.width();
    low = groove.x();
    high = groove.right() - length + 1;
  } else {
    const int length = handle.height();
    low = groove.y();
    high = groove.bottom() - length + 1;
  }
  QStyleOptionSlider option;
  initStyleOption(&option);
  // The leading edge can travel the groove's length less one handle; positions beyond that give
  // the minimum or maximum.
  return QStyle::sliderValueFromPosition(minimum(), maximum(), pos - low, high - low, option.upsideDown);
}
