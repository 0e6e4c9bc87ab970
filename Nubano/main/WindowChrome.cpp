/*
 * Draws window shapes and styled backgrounds. In the shape's bitmap color0 marks the pixels a mask
 * cuts away and color1 those that stay, so it is cleared before the rounded rectangle is filled.
 */
#include "WindowChrome.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

QBitmap roundedMaskBitmap(const QSize& size, qreal radius) {
  QBitmap bitmap(size);
  bitmap.fill(Qt::color0);
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::color1);
  painter.drawRoundedRect(QRect(QPoint(0, 0), size), radius, radius);
  return bitmap;
}

void paintStyledBackground(QWidget* widget) {
  QStyleOption option;
  option.initFrom(widget);
  QPainter painter(widget);
  widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}
