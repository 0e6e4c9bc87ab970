#pragma once
// Small drawing helpers shared by the window's chrome widgets.
#include <QBitmap>
#include <QSize>

class QWidget;

// A window shape with rounded corners, drawn antialiased into a bitmap of the given size.
QBitmap roundedMaskBitmap(const QSize& size, qreal radius);

// Paints the style's plain-widget primitive, so that a style sheet's background shows.
void paintStyledBackground(QWidget* widget);
