#include "kxgui/KxTimeAxis.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTime>
#include <QWheelEvent>
#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <optional>

#include "IntervalTrack.h"
#include "TimeAxisModel.h"

namespace KXGUI {
namespace {

constexpr QRgb kBackground = 0xff1d242e;
constexpr QRgb kBackgroundSelected = 0xff29384a;
constexpr QRgb kTickColor = 0xff8d99aa;
constexpr QRgb kLabelColor = 0xffc3ccd8;
constexpr QRgb kIndicatorColor = 0xffffc23d;
constexpr QRgb kHoverColor = 0x90ffffff;
constexpr QRgb kHoverLabelBack = 0xe0101418;
constexpr QRgb kCutFill = 0x50ffffff;
constexpr QRgb kMaskFill = 0x60d03030;
constexpr QRgb kSelectionEdge = 0xffffffff;
constexpr int kIndicatorWidth = 2;
constexpr int kDragThresholdPx = 3;
constexpr int kWheelStep = 120;
constexpr int kLabelPixelSize = 10;
constexpr int kSummaryHeight = 3;

// The kit's colours for levels the caller gave none (or only invalid ones) for.
struct DefaultLevel {
  QRgb top;
  QRgb bottom;
};
constexpr DefaultLevel kDefaultLevels[] = {
    {0x9618acee, 0x960e78be},  // 0: records, blue
    {0x96f49680, 0x96d86a50},  // 1: orange
    {0x9669f0ae, 0x9630b878},  // 2: green
};
constexpr DefaultLevel kDefaultOtherLevel = {0x96a0aab4, 0x96707880};

// The tracks by type; ClearTimeList and friends remove one type or all (-1).
void clearType(std::map<int, IntervalTrack>& tracks, int type) {
  if (type < 0) {
    tracks.clear();
  } else {
    tracks.erase(type);
  }
}

}  // namespace

struct KxTimeAxis::Private {
  struct Summary {
    int level = 0;
    IntervalTrack track;
  };
  struct Drag {
    int pressX = 0;
    qint64 pressCentre = 0;
    bool moved = false;
  };

  TimeAxisModel model;
  std::map<int, IntervalTrack> records;
  std::map<int, IntervalTrack> intelligent;
  std::map<int, Summary> summaries;
  std::map<int, QVector<QColor>> levelColors;
  std::optional<Drag> drag;
  ModeType_e mode = MODE_NORMAL;
  std::optional<Interval> selection;
  int hoverX = -1;
  int wheelRest = 0;
  QFont labelFont;

  QColor levelColor(int level, bool top) const;
  QBrush levelBrush(int level, int y, int height, bool opaque) const;
  void paintTracks(QPainter& painter, QSize size, const std::map<int, IntervalTrack>& tracks, int top, int height,
                   bool opaque) const;
  void paintSummaries(QPainter& painter, QSize size) const;
  void paintScale(QPainter& painter, QSize size) const;
  void paintSelection(QPainter& painter, QSize size) const;
  void paintHover(QPainter& painter, QSize size) const;
  void paintIndicator(QPainter& painter, QSize size) const;
};

QColor KxTimeAxis::Private::levelColor(int level, bool top) const {
  const auto it = levelColors.find(level);
  if (it != levelColors.end() && !it->second.isEmpty()) {
    const QColor& c = top ? it->second.front() : it->second.back();
    if (c.isValid()) return c;
  }
  const bool known = level >= 0 && size_t(level) < std::size(kDefaultLevels);
  const DefaultLevel& d = known ? kDefaultLevels[level] : kDefaultOtherLevel;
  return QColor::fromRgba(top ? d.top : d.bottom);
}

QBrush KxTimeAxis::Private::levelBrush(int level, int y, int height, bool opaque) const {
  QColor top = levelColor(level, true);
  QColor bottom = levelColor(level, false);
  if (opaque) {
    top.setAlpha(255);
    bottom.setAlpha(255);
  }
  if (top == bottom) return QBrush(top);
  QLinearGradient gradient(0, y, 0, y + height);
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  return QBrush(gradient);
}

KxTimeAxis::KxTimeAxis(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>()) {
  qRegisterMetaType<Interval>("Interval");
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  d->labelFont = font();
  d->labelFont.setPixelSize(kLabelPixelSize);
  d->model.setWidth(width());
}

KxTimeAxis::~KxTimeAxis() = default;

void KxTimeAxis::Init(qint64 start, qint64 end, bool fitRange) {
  if (!d->model.init(start, end, fitRange)) {
    qWarning("KxTimeAxis::Init: empty range %lld..%lld ignored", static_cast<long long>(start),
             static_cast<long long>(end));
    return;
  }
  d->drag.reset();
  update();
}

void KxTimeAxis::SetQueryStartTime(qint64 start) { d->model.setRangeStart(start); }

void KxTimeAxis::InsertLevelColor(int level, QVector<QColor> colors) {
  d->levelColors[level] = std::move(colors);
  update();
}

void KxTimeAxis::ClearColor(int level) {
  d->levelColors.erase(level);
  update();
}

void KxTimeAxis::InsertTimeInterval(int type, const Interval& interval) {
  d->records[type].insert(interval);
  update();
}

void KxTimeAxis::ClearTimeList(int type) {
  clearType(d->records, type);
  update();
}

void KxTimeAxis::InsertIntelligentInterval(int type, const Interval& interval) {
  d->intelligent[type].insert(interval);
  update();
}

void KxTimeAxis::ClearIntelligentInterval() {
  d->intelligent.clear();
  update();
}

void KxTimeAxis::InsertSummaryIntervalList(int type, int level, const QList<SummaryInterval>& intervals) {
  Private::Summary& summary = d->summaries[type];
  summary.level = level;
  summary.track.clear();
  for (const SummaryInterval& s : intervals) summary.track.insert(Interval(s.start, s.end));
  update();
}

void KxTimeAxis::ClearSummaryList() {
  d->summaries.clear();
  update();
}

qint64 KxTimeAxis::GetPlayIndicatorTime() const { return d->model.centre(); }

void KxTimeAxis::UpdatePlayIndicator(qint64 time) {
  if (d->drag && d->mode == MODE_NORMAL) return;
  d->model.setCentre(time);
  update();
}

void KxTimeAxis::SetTimeAxisScale(int level) {
  d->model.setScaleLevel(level);
  update();
}

void KxTimeAxis::EnterOperMode(ModeType_e mode) {
  d->mode = mode;
  d->selection.reset();
  d->drag.reset();
  update();
}

void KxTimeAxis::ExitOperMode() { EnterOperMode(MODE_NORMAL); }

void KxTimeAxis::forceUpdate() { repaint(); }

void KxTimeAxis::announceUnloadedDays() {
  for (const auto& day : d->model.takeUnloadedVisibleDays()) emit sgnProgressBarBeyondOneDay(day.first, day.second);
}

// ---- painting ----

void KxTimeAxis::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool selected = property("isSelected").toBool();
  painter.fillRect(rect(), QColor::fromRgba(selected ? kBackgroundSelected : kBackground));
  const QSize size = this->size();
  d->paintTracks(painter, size, d->records, 0, height(), false);
  const int intelligentHeight = std::max(height() / 5, 2);
  d->paintTracks(painter, size, d->intelligent, height() - intelligentHeight, intelligentHeight, true);
  d->paintSummaries(painter, size);
  d->paintSelection(painter, size);
  d->paintScale(painter, size);
  d->paintHover(painter, size);
  d->paintIndicator(painter, size);
}

// Fills the visible intervals of each track; intervals closer than a pixel become one rectangle,
// so a repaint costs at most one rectangle per pixel column whatever the number of records.
void KxTimeAxis::Private::paintTracks(QPainter& painter, QSize size, const std::map<int, IntervalTrack>& tracks,
                                      int top, int height, bool opaque) const {
  const TimeAxisModel& m = model;
  const int w = size.width();
  for (const auto& entry : tracks) {
    const IntervalTrack& track = entry.second;
    const auto range = track.visible(m.viewStart(), m.viewEnd() + 1);
    if (range.first == range.second) continue;
    const QBrush brush = levelBrush(entry.first, top, height, opaque);
    const std::vector<Interval>& items = track.intervals();
    int runStart = 0;
    int runEnd = -1;
    auto flush = [&] {
      if (runEnd > runStart) painter.fillRect(QRect(runStart, top, runEnd - runStart, height), brush);
    };
    for (size_t i = range.first; i < range.second; ++i) {
      const int x0 = int(std::floor(std::max(m.xOf(items[i].start), -1.0)));
      const int x1 = std::max(int(std::ceil(std::min(m.xOf(items[i].end), w + 1.0))), x0 + 1);
      if (x0 <= runEnd) {
        runEnd = std::max(runEnd, x1);
        continue;
      }
      flush();
      runStart = x0;
      runEnd = x1;
    }
    flush();
  }
}

void KxTimeAxis::Private::paintSummaries(QPainter& painter, QSize size) const {
  const TimeAxisModel& m = model;
  for (const auto& entry : summaries) {
    const Private::Summary& summary = entry.second;
    const auto range = summary.track.visible(m.viewStart(), m.viewEnd() + 1);
    const QBrush brush(levelColor(summary.level, false));
    const std::vector<Interval>& items = summary.track.intervals();
    for (size_t i = range.first; i < range.second; ++i) {
      const int x0 = int(std::floor(std::max(m.xOf(items[i].start), -1.0)));
      const int x1 = std::max(int(std::ceil(std::min(m.xOf(items[i].end), size.width() + 1.0))), x0 + 1);
      painter.fillRect(QRect(x0, 0, x1 - x0, kSummaryHeight), brush);
    }
  }
}

void KxTimeAxis::Private::paintScale(QPainter& painter, QSize size) const {
  const TimeAxisModel& m = model;
  const TimeAxisModel::TickStep step = m.tickStep();
  const int majorHeight = std::max(size.height() / 4, 3);
  const int minorHeight = std::max(size.height() / 8, 2);
  painter.setFont(labelFont);
  const QFontMetrics metrics(labelFont);
  const QPen tickPen(QColor::fromRgba(kTickColor));
  const QPen labelPen(QColor::fromRgba(kLabelColor));
  for (const TimeAxisModel::Tick& tick : m.ticks()) {
    const int x = int(std::lround(m.xOf(tick.time)));
    painter.setPen(tickPen);
    painter.drawLine(x, 0, x, (tick.major ? majorHeight : minorHeight) - 1);
    if (!tick.major) continue;
    const QString label = TimeAxisModel::tickLabel(tick.localTime, step.major);
    const int half = metrics.horizontalAdvance(label) / 2 + 1;
    if (x - half < 0 || x + half > size.width()) continue;  // a cut label reads as another time
    painter.setPen(labelPen);
    painter.drawText(QRect(x - half, majorHeight, 2 * half, size.height() - majorHeight), Qt::AlignHCenter | Qt::AlignTop,
                     label);
  }
}

void KxTimeAxis::Private::paintSelection(QPainter& painter, QSize size) const {
  if (!selection || mode == MODE_NORMAL) return;
  const TimeAxisModel& m = model;
  const int x0 = int(std::lround(m.xOf(selection->start)));
  const int x1 = int(std::lround(m.xOf(selection->end)));
  const QRect band(QPoint(std::min(x0, x1), 0), QPoint(std::max(x0, x1), size.height() - 1));
  painter.fillRect(band, QColor::fromRgba(mode == MODE_CUT ? kCutFill : kMaskFill));
  painter.setPen(QColor::fromRgba(kSelectionEdge));
  painter.drawLine(band.topLeft(), band.bottomLeft());
  painter.drawLine(band.topRight(), band.bottomRight());
}

void KxTimeAxis::Private::paintHover(QPainter& painter, QSize size) const {
  if (hoverX < 0 || drag) return;
  painter.setPen(QColor::fromRgba(kHoverColor));
  painter.drawLine(hoverX, 0, hoverX, size.height() - 1);
  const QString text = QDateTime::fromMSecsSinceEpoch(model.timeAt(hoverX)).toString("HH:mm:ss");
  const QFontMetrics metrics(labelFont);
  QRect box(0, 0, metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
  // To the right of the pointer, or to its left near the right edge.
  box.moveTopLeft(QPoint(hoverX + 4 + box.width() > size.width() ? hoverX - 4 - box.width() : hoverX + 4,
                         (size.height() - box.height()) / 2));
  painter.fillRect(box, QColor::fromRgba(kHoverLabelBack));
  painter.setPen(QColor::fromRgba(kLabelColor));
  painter.drawText(box, Qt::AlignCenter, text);
}

void KxTimeAxis::Private::paintIndicator(QPainter& painter, QSize size) const {
  const int x = size.width() / 2 - kIndicatorWidth / 2;
  painter.fillRect(QRect(x, 0, kIndicatorWidth, size.height()), QColor::fromRgba(kIndicatorColor));
}

// ---- user input ----

void KxTimeAxis::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  d->model.setWidth(width());
}

void KxTimeAxis::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const qint64 at = d->model.timeAt(event->pos().x());
  d->drag = Private::Drag{event->pos().x(), d->model.centre(), false};
  if (d->mode != MODE_NORMAL) d->selection = Interval(at, at);
  emit sgnMousePress(at, d->model.centre());
  update();
}

void KxTimeAxis::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->pos().x();
  d->hoverX = x;
  if (d->drag && (event->buttons() & Qt::LeftButton)) {
    const int dx = x - d->drag->pressX;
    if (std::abs(dx) >= kDragThresholdPx) d->drag->moved = true;
    if (d->mode != MODE_NORMAL) {
      d->selection->end = d->model.timeAt(x);
    } else if (d->drag->moved) {
      d->model.setCentre(d->drag->pressCentre - qint64(std::llround(dx * d->model.msPerPixel())));
    }
  }
  emit sgnMouseMove(d->model.timeAt(x));
  update();
}

void KxTimeAxis::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !d->drag) return QWidget::mouseReleaseEvent(event);
  const Private::Drag drag = *d->drag;
  d->drag.reset();
  emit sgnMouseRelease(d->model.timeAt(event->pos().x()), d->model.centre());
  if (d->mode == MODE_NORMAL) {
    if (drag.moved) {
      emit sgnPlayIndicatorValueChanged(d->model.centre());
      announceUnloadedDays();
    }
  } else if (d->selection) {
    const Interval chosen(std::min(d->selection->start, d->selection->end),
                          std::max(d->selection->start, d->selection->end));
    d->selection = chosen;
    if (chosen.end > chosen.start) {
      if (d->mode == MODE_CUT) emit sgnCutInterval(chosen);
      if (d->mode == MODE_MASK) emit sgnMaskInterval(chosen.start, chosen.end);
    }
  }
  update();
}

void KxTimeAxis::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  emit sgnTimeDbClicked(d->model.timeAt(event->pos().x()));
}

void KxTimeAxis::wheelEvent(QWheelEvent* event) {
  d->wheelRest += event->angleDelta().y();
  bool zoomed = false;
  for (; d->wheelRest >= kWheelStep; d->wheelRest -= kWheelStep) zoomed |= d->model.zoomIn();
  for (; d->wheelRest <= -kWheelStep; d->wheelRest += kWheelStep) zoomed |= d->model.zoomOut();
  event->accept();
  if (!zoomed) return;
  update();
  announceUnloadedDays();
}

void KxTimeAxis::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  d->hoverX = -1;
  emit sgnMouseLeave();
  update();
}

}  // namespace KXGUI
