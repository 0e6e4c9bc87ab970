/*
 * Combines the page's named rectangles into one region and cuts it out of the overlay through the
 * base class's delayed mask. updateShadow records in m_bVisible whether shading is wanted; the two
 * timeout handlers act on it once the mask has changed.
 */
#include "QShadowWidget.h"

QShadowWidget::QShadowWidget(double alpha, QWidget* parent) : QCustomWidget(parent) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet(QStringLiteral("QWidget{background-color: rgb(00, 00, 00, %1);}").arg(alpha, 0, 'g'));
  m_pMaskRegion = new CMaskRegion;
}

QShadowWidget::~QShadowWidget() { delete m_pMaskRegion; }

void QShadowWidget::updateShadow(const QRect& rect, const QString& name, bool show, bool shade) {
  const CMaskRegion::Result united = m_pMaskRegion->setRect(rect, name, show, shade, 0);
  m_bVisible = united.anyShaded;
  if (united.region.isEmpty()) {
    clearMaskRegion();
    return;
  }
  const QRegion own(QRect(0, 0, width(), height()));
  setMaskRegion(own.xored(united.region), show);
}

void QShadowWidget::onSetMaskTimeOut() {
  QCustomWidget::onSetMaskTimeOut();
  // Must come after the base handler, whose reshow leaves the widget shown even when no shading is
  // wanted.
  setShownByMask(m_bVisible);
}

void QShadowWidget::onClearMaskTimeOut() {
  QCustomWidget::onClearMaskTimeOut();
  setShownByMask(m_bVisible);
}
