/*
 * Delays changes of a widget's mask so that a burst of requests ends in one change. setMaskRegion
 * and clearMaskRegion note what is pending and restart a single-shot timer, whose timeout calls a
 * virtual handler that subclasses extend. m_bApplying marks visibility changes made by the mask
 * code itself, so that setVisible can tell them from a hide from outside.
 */
#include "QCustomWidget.h"

#include "WindowChrome.h"

QCustomWidget::QCustomWidget(QWidget* parent) : QWidget(parent) {
  m_maskTimer.setSingleShot(true);
  connect(&m_maskTimer, &QTimer::timeout, this, &QCustomWidget::onMaskTimer);
}

void QCustomWidget::setMaskRegion(const QRegion& region, bool immediately) {
  m_regionPending = region;
  if (immediately) {
    m_maskTimer.stop();
    m_pending = Pending::None;
    onSetMaskTimeOut();
    return;
  }
  startPending(Pending::Set, kSetMaskDelayMs);
}

void QCustomWidget::clearMaskRegion() { startPending(Pending::Clear, kClearMaskDelayMs); }

void QCustomWidget::startPending(Pending what, int delayMs) {
  m_pending = what;
  m_maskTimer.start(delayMs);
}

void QCustomWidget::onMaskTimer() {
  const Pending what = m_pending;
  // Reset before the handler runs, so that a request made inside the handler is kept rather than
  // wiped afterwards.
  m_pending = Pending::None;
  if (what == Pending::Set) {
    onSetMaskTimeOut();
  } else if (what == Pending::Clear) {
    onClearMaskTimeOut();
  }
}

void QCustomWidget::onSetMaskTimeOut() {
  setMask(m_regionPending);
  reshow();
}

void QCustomWidget::onClearMaskTimeOut() { clearMask(); }

void QCustomWidget::reshow() {
  // hide() and show() both arrive in the virtual setVisible, so the flag has to span the two.
  m_bApplying = true;
  hide();
  show();
  m_bApplying = false;
}

void QCustomWidget::setShownByMask(bool shown) {
  m_bApplying = true;
  setVisible(shown);
  m_bApplying = false;
}

void QCustomWidget::setVisible(bool visible) {
  // Hidden from outside (a menu change): the pending mask still takes effect, but its timer must
  // not show the widget again. A parent being hidden does not come through here.
  if (!visible && !m_bApplying && m_pending != Pending::None) {
    m_maskTimer.stop();
    if (m_pending == Pending::Set) {
      setMask(m_regionPending);
    } else {
      clearMask();
    }
    m_pending = Pending::None;
  }
  QWidget::setVisible(visible);
}

void QCustomWidget::paintEvent(QPaintEvent*) { paintStyledBackground(this); }
