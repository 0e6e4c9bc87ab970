#pragma once
// Moving and resizing for frameless top-level widgets: drag in the title area to move, drag an
// edge or corner to resize, optionally through a rubber band. Works as an event filter.
#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;
class FramelessHelperPrivate;

// Which edges a global point lies on for a frame rectangle.
struct CursorPosCalculator {
  bool onEdges = false;
  bool onLeftEdge = false;
  bool onRightEdge = false;
  bool onTopEdge = false;
  bool onBottomEdge = false;
  bool onTopLeftEdge = false;
  bool onBottomLeftEdge = false;
  bool onTopRightEdge = false;
  bool onBottomRightEdge = false;

  void reset() { *this = CursorPosCalculator(); }
  void recalculate(const QPoint& globalPos, const QRect& frame);

  static int edgeWidth;       // process-wide, 4 by default
  static int titleBarHeight;  // process-wide, 30 by default
};

class FramelessHelper : public QObject {
 public:
  explicit FramelessHelper(QObject* parent = nullptr);
  ~FramelessHelper() override;

  void attachWidget(QWidget* widget);

  void setMovable(bool movable);
  void setResizable(bool resizable);
  void setMoveRubberBand(bool on);
  void setResizeRubberBand(bool on);
  // Process-wide; 0 is ignored.
  void setEdgeWidth(int width);
  void setTitleBarHeight(int height);

  bool isMovable() const;
  bool isResizable() const;
  bool isMoveRubberBand() const;
  bool isResizeRubberBand() const;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  FramelessHelperPrivate* d;
};
