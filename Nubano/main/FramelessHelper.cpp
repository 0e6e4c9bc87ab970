/*
 * Gives attached widgets moving and resizing by mouse. The event filter looks up the WidgetData of
 * the widget and hands it the mouse, hover and leave events. A press records the edges under the
 * cursor and its offset from the frame; later moves use that record to resize or move, either the
 * widget directly or a rubber band whose geometry is applied on release. The switches are shared
 * by the widgets of one helper, edge width and title height by the whole process.
 */
#include "FramelessHelper.h"

#include <QEvent>
#include <QHash>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>

int CursorPosCalculator::edgeWidth = 4;
int CursorPosCalculator::titleBarHeight = 30;

// Both ends of a zone are included. With edge width 4 and a frame at x 100 of width 300, the left
// zone is 100 to 104 and the right zone 396 to 400. Corners follow from two edges, so a corner
// point also has both of its single-edge flags set.
void CursorPosCalculator::recalculate(const QPoint& globalPos, const QRect& frame) {
  const int x = globalPos.x();
  const int y = globalPos.y();
  const int e = edgeWidth;
  const int left = frame.x();
  const int top = frame.y();
  const int w = frame.width();
  const int h = frame.height();
  onLeftEdge = x >= left && x <= left + e;
  onRightEdge = x >= left + w - e && x <= left + w;
  onTopEdge = y >= top && y <= top + e;
  onBottomEdge = y >= top + h - e && y <= top + h;
  onTopLeftEdge = onTopEdge && onLeftEdge;
  onBottomLeftEdge = onBottomEdge && onLeftEdge;
  onTopRightEdge = onTopEdge && onRightEdge;
  onBottomRightEdge = onBottomEdge && onRightEdge;
  onEdges = onLeftEdge || onRightEdge || onTopEdge || onBottomEdge;
}

class WidgetData;

// State shared between a helper and its WidgetData objects. The switches are bits of one int: the
// default is 1 | 2 = 3, and turning Resizable off leaves 3 & ~2 = 1.
class FramelessHelperPrivate {
 public:
  enum Switch { Movable = 1, Resizable = 2, ResizeRubberBand = 4, MoveRubberBand = 8 };
  bool has(Switch s) const { return (switches & s) != 0; }
  void set(Switch s, bool on) { switches = on ? (switches | s) : (switches & ~s); }

  // Owns the values; the keys are borrowed widgets, and an entry leaves when its widget is
  // destroyed.
  QHash<QWidget*, WidgetData*> widgets;
  int switches = Movable | Resizable;
};

// What the helper keeps of one attached widget.
class WidgetData {
 public:
  WidgetData(FramelessHelperPrivate* owner, QWidget* widget);
  ~WidgetData();

  void updateRubberBandStatus();
  // The widget is gone: nothing of it is restored.
  void forgetWidget() { m_pWidget = nullptr; }
  void handleEvent(QEvent* event);

 private:
  void updateCursorShape(const QPoint& globalPos);
  void resizeWidget(const QPoint& globalPos);
  void moveWidget(const QPoint& globalPos);
  void onMousePress(QMouseEvent* event);
  void onMouseRelease(QMouseEvent* event);
  void onMouseMove(QMouseEvent* event);
  void onLeave();
  void onHoverMove(QHoverEvent* event);

  FramelessHelperPrivate* d;
  // Exists only while at least one rubber-band switch is on. It has no parent widget, so it must
  // be deleted here.
  QRubberBand* m_pRubberBand = nullptr;
  QWidget* m_pWidget;
  // Cursor position minus the frame's top-left corner, taken at the press.
  QPoint m_ptDragPos;
  // The edges at the press. They stay fixed for the whole drag, so a fast cursor that leaves the
  // edge zone keeps resizing the same side.
  CursorPosCalculator m_pressedMousePos;
  CursorPosCalculator m_moveMousePos;
  bool m_bLeftButtonPressed = false;
  // Remembers that a resize cursor was set here, so that moves across the interior don't unset the
  // cursor each time.
  bool m_bCursorShapeChanged = false;
  bool m_bLeftButtonTitlePressed = false;
  Qt::WindowFlags m_windowFlags;
};

WidgetData::WidgetData(FramelessHelperPrivate* owner, QWidget* widget) : d(owner), m_pWidget(widget) {
  m_windowFlags = widget->windowFlags();
  // Without tracking, Qt sends MouseMove only while a button is down; the cursor shape has to
  // follow the edges before any press. WA_Hover adds the HoverMove events.
  widget->setMouseTracking(true);
  widget->setAttribute(Qt::WA_Hover, true);
  updateRubberBandStatus();
}

WidgetData::~WidgetData() {
  // Null after forgetWidget, when the widget is already being destroyed and must not be touched.
  if (m_pWidget) {
    m_pWidget->setMouseTracking(false);
    // Re-setting unchanged flags would re-create the window, also for a widget whose destructor is
    // deleting this helper as its child.
    if (m_pWidget->windowFlags() != m_windowFlags) m_pWidget->setWindowFlags(m_windowFlags);
    m_pWidget->setAttribute(Qt::WA_Hover, false);
  }
  delete m_pRubberBand;
  m_pRubberBand = nullptr;
}

// Brings the band in line with the switches. One band serves both moving and resizing, so it goes
// only when both switches are off.
void WidgetData::updateRubberBandStatus() {
  if (d->has(FramelessHelperPrivate::MoveRubberBand) || d->has(FramelessHelperPrivate::ResizeRubberBand)) {
    if (!m_pRubberBand) m_pRubberBand = new QRubberBand(QRubberBand::Rectangle);
  } else {
    delete m_pRubberBand;
    m_pRubberBand = nullptr;
  }
}

void WidgetData::handleEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      onMousePress(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::MouseButtonRelease:
      onMouseRelease(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::MouseMove:
      onMouseMove(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::Leave:
      onLeave();
      break;
    case QEvent::HoverMove:
      onHoverMove(static_cast<QHoverEvent*>(event));
      break;
    default:
      break;
  }
}

void WidgetData::updateCursorShape(const QPoint& globalPos) {
  // A full-screen or maximized window offers no edges to drag, so it shows no resize cursor.
  if (m_pWidget->isFullScreen() || m_pWidget->isMaximized()) {
    if (m_bCursorShapeChanged) m_pWidget->unsetCursor();
    return;
  }
  m_moveMousePos.recalculate(globalPos, m_pWidget->frameGeometry());
  const CursorPosCalculator& z = m_moveMousePos;
  // Corners come first: their points also satisfy the single-edge tests below, which would pick
  // the wrong cursor.
  if (z.onTopLeftEdge || z.onBottomRightEdge) {
    m_pWidget->setCursor(Qt::SizeFDiagCursor);
    m_bCursorShapeChanged = true;
  } else if (z.onTopRightEdge || z.onBottomLeftEdge) {
    m_pWidget->setCursor(Qt::SizeBDiagCursor);
    m_bCursorShapeChanged = true;
  } else if (z.onLeftEdge || z.onRightEdge) {
    m_pWidget->setCursor(Qt::SizeHorCursor);
    m_bCursorShapeChanged = true;
  } else if (z.onTopEdge || z.onBottomEdge) {
    m_pWidget->setCursor(Qt::SizeVerCursor);
    m_bCursorShapeChanged = true;
  } else if (m_bCursorShapeChanged) {
    m_pWidget->unsetCursor();
    m_bCursorShapeChanged = false;
  }
}

// Starts from the current geometry and replaces only the sides grabbed at the press with the
// cursor position, so the opposite sides stay put. The corners are tested before the edges, since
// a corner has its edge flags set too.
void WidgetData::resizeWidget(const QPoint& globalPos) {
  const bool band = d->has(FramelessHelperPrivate::ResizeRubberBand) && m_pRubberBand;
  // The band's own geometry, the one setGeometry takes: its frame (where the platform draws one)
  // would make it grow on every move.
  const QRect origin = band ? m_pRubberBand->geometry() : m_pWidget->frameGeometry();
  int left = origin.left();
  int top = origin.top();
  int right = origin.right();
  int bottom = origin.bottom();
  const int minWidth = m_pWidget->minimumWidth();
  const int minHeight = m_pWidget->minimumHeight();
  const CursorPosCalculator& z = m_pressedMousePos;
  if (z.onTopLeftEdge) {
    left = globalPos.x();
    top = globalPos.y();
  } else if (z.onBottomLeftEdge) {
    left = globalPos.x();
    bottom = globalPos.y();
  } else if (z.onTopRightEdge) {
    right = globalPos.x();
    top = globalPos.y();
  } else if (z.onBottomRightEdge) {
    right = globalPos.x();
    bottom = globalPos.y();
  } else if (z.onLeftEdge) {
    left = globalPos.x();
  } else if (z.onRightEdge) {
    right = globalPos.x();
  } else if (z.onTopEdge) {
    top = globalPos.y();
  } else if (z.onBottomEdge) {
    bottom = globalPos.y();
  }
  QRect rect(QPoint(left, top), QPoint(right, bottom));
  // Dragging a side past its opposite gives an inverted rectangle; that move is ignored and the
  // last geometry stays.
  if (!rect.isValid()) return;
  // Below the minimum, the dragged side returns to where it was before this move. With a minimum
  // of 200 and a widget from 100 to 399, dragging the right side to 250 gives width 151, so right
  // goes back to 399. The unchanged left side tells which side was dragged.
  if (rect.width() < minWidth) {
    if (left == origin.left()) {
      rect.setRight(origin.right());
    } else {
      rect.setLeft(origin.left());
    }
  }
  // The same rule for height: an unchanged top means the bottom was dragged.
  if (rect.height() < minHeight) {
    if (top == origin.top()) {
      rect.setBottom(origin.bottom());
    } else {
      rect.setTop(origin.top());
    }
  }
  if (band) {
    m_pRubberBand->setGeometry(rect);
  } else {
    m_pWidget->setGeometry(rect);
  }
}

void WidgetData::moveWidget(const QPoint& globalPos) {
  // Subtracting the press offset keeps the grabbed point under the cursor: a press at (150, 110)
  // on a frame at (100, 100) gives (50, 10), so a cursor at (180, 130) moves the frame to (130,
  // 120).
  const QPoint target = globalPos - m_ptDragPos;
  if (d->has(FramelessHelperPrivate::MoveRubberBand) && m_pRubberBand) {
    m_pRubberBand->move(target);
  } else {
    m_pWidget->move(target);
  }
}

void WidgetData::onMousePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_bLeftButtonPressed = true;
  // Measured from the widget's own top, unlike the edges, which are found in global coordinates.
  m_bLeftButtonTitlePressed = event->pos().y() < CursorPosCalculator::titleBarHeight;
  const QRect frame = m_pWidget->frameGeometry();
  m_pressedMousePos.recalculate(event->globalPos(), frame);
  m_ptDragPos = event->globalPos() - frame.topLeft();
  if (!m_pRubberBand) return;
  const bool onEdges = m_pressedMousePos.onEdges;
  if ((onEdges && d->has(FramelessHelperPrivate::ResizeRubberBand)) ||
      (!onEdges && d->has(FramelessHelperPrivate::MoveRubberBand))) {
    // The band must start on the frame, because resizeWidget takes the band's geometry as its
    // origin. It is shown only for the kind of drag whose switch is on.
    m_pRubberBand->setGeometry(frame);
    m_pRubberBand->show();
  }
}

void WidgetData::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_bLeftButtonPressed = false;
  m_bLeftButtonTitlePressed = false;
  m_pressedMousePos.reset();
  // A visible band means this drag went through it, so the widget takes its final geometry once,
  // here.
  if (m_pRubberBand && m_pRubberBand->isVisible()) {
    m_pRubberBand->hide();
    m_pWidget->setGeometry(m_pRubberBand->geometry());
  }
}

void WidgetData::onMouseMove(QMouseEvent* event) {
  if (m_bLeftButtonPressed) {
    // Resizing is tried before moving because the top edge lies inside the title area: with the
    // defaults, a press at y 2 resizes while Resizable is on and moves only when it is off.
    if (d->has(FramelessHelperPrivate::Resizable) && m_pressedMousePos.onEdges) {
      resizeWidget(event->globalPos());
    } else if (d->has(FramelessHelperPrivate::Movable) && m_bLeftButtonTitlePressed) {
      moveWidget(event->globalPos());
    }
  } else if (d->has(FramelessHelperPrivate::Resizable)) {
    updateCursorShape(event->globalPos());
  }
}

void WidgetData::onLeave() {
  // During a drag the cursor may outrun the widget, so the resize shape is kept until the button
  // is up.
  if (!m_bLeftButtonPressed) m_pWidget->unsetCursor();
}

void WidgetData::onHoverMove(QHoverEvent* event) {
  // Hover positions are relative to the widget, while the edge test needs global ones.
  if (d->has(FramelessHelperPrivate::Resizable)) updateCursorShape(m_pWidget->mapToGlobal(event->pos()));
}

FramelessHelper::FramelessHelper(QObject* parent) : QObject(parent), d(new FramelessHelperPrivate) {}

FramelessHelper::~FramelessHelper() {
  // Widgets still attached outlive the helper, so each WidgetData destructor gives its widget back
  // its settings.
  for (WidgetData* data : qAsConst(d->widgets)) delete data;
  delete d;
}

void FramelessHelper::attachWidget(QWidget* widget) {
  // A second attach would replace the hash entry and leak the first WidgetData.
  if (!widget || d->widgets.contains(widget)) return;
  d->widgets.insert(widget, new WidgetData(d, widget));
  widget->installEventFilter(this);
  // When destroyed is emitted the QWidget part is already gone, so the pointer serves only as a
  // hash key, and forgetWidget must run before the delete to keep the destructor from restoring
  // anything.
  connect(widget, &QObject::destroyed, this, [this, widget] {
    WidgetData* data = d->widgets.take(widget);
    if (!data) return;
    data->forgetWidget();
    delete data;
  });
}

void FramelessHelper::setMovable(bool movable) { d->set(FramelessHelperPrivate::Movable, movable); }
void FramelessHelper::setResizable(bool resizable) { d->set(FramelessHelperPrivate::Resizable, resizable); }

void FramelessHelper::setMoveRubberBand(bool on) {
  d->set(FramelessHelperPrivate::MoveRubberBand, on);
  // Widgets already attached get or lose their band at once; those attached later check the
  // switches in their constructor.
  for (WidgetData* data : qAsConst(d->widgets)) data->updateRubberBandStatus();
}

void FramelessHelper::setResizeRubberBand(bool on) {
  d->set(FramelessHelperPrivate::ResizeRubberBand, on);
  for (WidgetData* data : qAsConst(d->widgets)) data->updateRubberBandStatus();
}

void FramelessHelper::setEdgeWidth(int width) {
  // Stored in a static, so it also changes the edges for the widgets of other helpers.
  if (width > 0) CursorPosCalculator::edgeWidth = width;
}

void FramelessHelper::setTitleBarHeight(int height) {
  if (height > 0) CursorPosCalculator::titleBarHeight = height;
}

bool FramelessHelper::isMovable() const { return d->has(FramelessHelperPrivate::Movable); }
bool FramelessHelper::isResizable() const { return d->has(FramelessHelperPrivate::Resizable); }
bool FramelessHelper::isMoveRubberBand() const { return d->has(FramelessHelperPrivate::MoveRubberBand); }
bool FramelessHelper::isResizeRubberBand() const { return d->has(FramelessHelperPrivate::ResizeRubberBand); }

bool FramelessHelper::eventFilter(QObject* object, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove: {
      // The cast pointer is only compared as a key; an object that was never attached yields null
      // and takes the default path.
      WidgetData* data = d->widgets.value(static_cast<QWidget*>(object));
      if (data) {
        data->handleEvent(event);
        // Returning true stops the event here, so an attached widget's own handlers for these
        // event types are not called.
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(object, event);
}
