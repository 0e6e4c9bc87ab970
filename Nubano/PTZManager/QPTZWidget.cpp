/*
 * Turns mouse input on a round pad and two zoom buttons into press and release signals. Pad events
 * are caught by an event filter, tested against a ring and mapped by angle to a direction; the
 * zoom buttons go straight to emitMove. emitMove records the held direction for both, so hiding
 * the panel can end either kind of move.
 */
#include "PTZManager/QPTZWidget.h"

#include <QMouseEvent>
#include <QStyle>
#include <cmath>

#include "FramelessHelper.h"
#include "PTZManager/CPTZManager.h"
#include "SkinStyle.h"
#include "ui_PTZWidget.h"

namespace {

const QPoint kPadCentre(100, 100);
const QPoint kPadReference(132, 100);  // straight right of the centre
const int kInnerRadius = 47;
const int kOuterRadius = 100;
const int kDetachedTitleHeight = 40;
const char kStatusProperty[] = "ptzStatus";

// A sector between two angles, the lower bound always excluded.
struct Sector {
  float from;
  float to;
  bool toIncluded;
  int direction;
};
// Angles run from -180 to 180, with 0 at the right and positive values upwards. Left straddles the
// wrap and so needs two entries; exactly 180 belongs to the first of them. An angle of exactly 45
// matches no sector.
const Sector kSectors[] = {
    {-45.0f, 45.0f, false, kPtzRight}, {45.0f, 135.0f, false, kPtzUp},     {135.0f, 180.0f, true, kPtzLeft},
    {-180.0f, -135.0f, false, kPtzLeft}, {-135.0f, -45.0f, false, kPtzDown},
};

bool inRing(QPoint pos) {
  // The pointer counts when its squared distance lies between 2209 and 10000, both excluded. The
  // point (100, 30) gives 4900 and is inside; the centre is not, which keeps padAngle from
  // dividing by zero.
  const int dx = pos.x() - kPadCentre.x();
  const int dy = pos.y() - kPadCentre.y();
  const int r2 = dx * dx + dy * dy;
  return kInnerRadius * kInnerRadius < r2 && r2 < kOuterRadius * kOuterRadius;
}

}  // namespace

QPTZWidget::QPTZWidget(QWidget* parent, bool detached) : QWidget(parent), m_pUi(new Ui::PTZWidget), m_bDetached(detached) {
  m_pUi->setupUi(this);
  setAttribute(Qt::WA_TranslucentBackground);
  if (detached) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    m_pFramelessHelper = new FramelessHelper(this);
    m_pFramelessHelper->attachWidget(this);
    m_pFramelessHelper->setTitleBarHeight(kDetachedTitleHeight);
    m_pFramelessHelper->setMovable(true);
    m_pFramelessHelper->setResizable(true);
    m_pFramelessHelper->setMoveRubberBand(false);
    m_pFramelessHelper->setResizeRubberBand(false);
  }
  m_pUi->PTZCtrlWidget->installEventFilter(this);
  connect(m_pUi->CloseBtn, &QPushButton::released, this, &QPTZWidget::sgnPtzWidgetClose);
  connect(m_pUi->ZoomIn, &QPushButton::pressed, this, &QPTZWidget::onPtzZoomInPrssed);
  connect(m_pUi->ZoomIn, &QPushButton::released, this, &QPTZWidget::onPtzZoomInReleased);
  connect(m_pUi->ZoomOut, &QPushButton::pressed, this, &QPTZWidget::onPtzZoomOutPrssed);
  connect(m_pUi->ZoomOut, &QPushButton::released, this, &QPTZWidget::onPtzZoomOutReleased);
  setObjectName(QStringLiteral("QPTZWidget"));
  applySkinStyleSheet(this);
}

QPTZWidget::~QPTZWidget() { delete m_pUi; }

QWidget* QPTZWidget::pad() const { return m_pUi->PTZCtrlWidget; }

float QPTZWidget::padAngle(QPoint pointer, QPoint reference, QPoint centre) {
  const double ax = pointer.x() - centre.x(), ay = pointer.y() - centre.y();
  const double bx = reference.x() - centre.x(), by = reference.y() - centre.y();
  // The sign tells above from below, as y grows downwards. For (100, 30) cross is 0 * 0 - 32 * -70
  // = 2240, so the sign is +1, the cosine 0 and the result 90, which is up. For (30, 100) cross is
  // 0, which counts as positive, giving 180 and so left.
  const double cross = ax * by - bx * ay;
  const double sign = cross == 0 ? 1.0 : cross / std::fabs(cross);
  const double cosine = (ax * bx + ay * by) / (std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by));
  return float(std::acos(cosine) * 180.0 / M_PI * sign);
}

int QPTZWidget::padDirection(QPoint pos) {
  if (!inRing(pos)) return 0;
  const float angle = padAngle(pos, kPadReference, kPadCentre);
  for (const Sector& s : kSectors)
    if (angle > s.from && (angle < s.to || (s.toIncluded && angle == s.to))) return s.direction;
  return 0;
}

void QPTZWidget::onPtzZoomInPrssed() { emitMove(kPtzZoomIn, kPtzPress); }
void QPTZWidget::onPtzZoomInReleased() { emitMove(kPtzZoomIn, kPtzRelease); }
void QPTZWidget::onPtzZoomOutPrssed() { emitMove(kPtzZoomOut, kPtzPress); }
void QPTZWidget::onPtzZoomOutReleased() { emitMove(kPtzZoomOut, kPtzRelease); }

bool QPTZWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pUi->PTZCtrlWidget) {
    if (event->type() == QEvent::MouseButtonPress) {
      onPadMouse(kPtzPress, static_cast<QMouseEvent*>(event)->pos());
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      onPadMouse(kPtzRelease, static_cast<QMouseEvent*>(event)->pos());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void QPTZWidget::hideEvent(QHideEvent* event) {
  // A hidden panel may never get the mouse release, so the stop is sent now.
  releaseHeldMove();
  QWidget::hideEvent(event);
}

void QPTZWidget::onPadMouse(int action, QPoint pos) {
  int direction = padDirection(pos);
  // A release off the ring still stops the move the press started.
  if (action == kPtzRelease && direction == 0 && m_bHeldOnPad) direction = m_iHeldDirection;
  if (direction == 0) return;
  // A release in another sector than the press reports that sector; both command paths stop
  // without regard to it.
  setPtzStatus(direction, action);
  m_bHeldOnPad = action == kPtzPress;
  emitMove(direction, action);
}

void QPTZWidget::releaseHeldMove() {
  // Direction 0 means nothing is held. emitMove resets it on the release below, so a call on
  // hiding and another on destruction send one stop between them.
  if (m_iHeldDirection == 0) return;
  if (m_bHeldOnPad) setPtzStatus(m_iHeldDirection, kPtzRelease);
  m_bHeldOnPad = false;
  emitMove(m_iHeldDirection, kPtzRelease);
}

void QPTZWidget::setPtzStatus(int direction, int action) {
  QWidget* pad = m_pUi->PTZCtrlWidget;
  pad->setProperty(kStatusProperty, action == kPtzRelease ? 0 : direction);
  // A style sheet is not re-evaluated when a dynamic property changes; the unpolish and polish
  // pair makes it pick the rule for the new status.
  pad->style()->unpolish(pad);
  pad->style()->polish(pad);
  pad->update();
}

void QPTZWidget::emitMove(int direction, int action) {
  // Updated before the signal, so a slot that hides the panel after a release finds nothing held
  // and causes no second stop.
  m_iHeldDirection = action == kPtzPress ? direction : 0;
  emit sgnPtzBtnEvent(direction, action);
}
