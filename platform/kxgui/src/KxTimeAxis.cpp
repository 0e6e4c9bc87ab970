/*
 * Draws a time line of recorded intervals with ticks, a hover readout and an indicator, and lets
 * the user drag, zoom and mark a range. The model holds the centre time and the scale and converts
 * between pixels and times; the tracks hold the intervals by type. Setters change this state and
 * ask for a repaint, and paintEvent draws it in layers. The indicator stays in the middle while
 * time moves beneath it. Press, move and release share one drag record: in normal mode it shifts
 * the centre, in the other modes it stretches a selection.
 */
#include "kxgui/KxTimeAxis.h"

#include <QDateTime>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>
#include <QWheelEvent>
#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "IntervalTrack.h"
#include "TimeAxisModel.h"

namespace KXGUI {
namespace {

constexpr QRgb kBackground = 0xff1d242e;
constexpr QRgb kBackgroundSelected = 0xff29384a;
constexpr QRgb kTickColor = 0xff8d99aa;
constexpr QRgb kLabelColor = 0xffc3ccd8;
constexpr QRgb kIndicatorColor = 0xffffc23d;
// The leading byte of a QRgb is its opacity, so hover, cut and mask colours let the tracks beneath
// show through.
constexpr QRgb kHoverColor = 0x90ffffff;
constexpr QRgb kHoverLabelBack = 0xe0101418;
constexpr QRgb kCutFill = 0x50ffffff;
constexpr QRgb kMaskFill = 0x60d03030;
constexpr QRgb kSelectionEdge = 0xffffffff;
constexpr int kIndicatorWidth = 2;
// Smaller movements between press and release count as a click and leave the centre alone.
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
// Used for negative levels and for those past the end of the table.
constexpr DefaultLevel kDefaultOtherLevel = {0x96a0aab4, 0x96707880};

// What a repaint of any axis fills and throws away: one set for all axes, so that a bar of many
// rows keeps it in the processor's cache. Painting happens on the GUI thread only.
struct BandScratch {
  // Only ever grows, and is shared by axes of different sizes, so it may be larger than the band
  // being painted and may hold pixels of another axis.
  QImage band;
  std::vector<QRgb> covered;
  std::vector<quint64> mask64;
  std::vector<quint64> line64;
};
BandScratch& bandScratch() {
  static BandScratch scratch;
  return scratch;
}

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
    // The centre at the time of the press. Moves are measured from here and not from the previous
    // move, so rounding errors do not add up.
    qint64 pressCentre = 0;
    bool moved = false;
  };

  TimeAxisModel model;
  std::map<int, IntervalTrack> records;
  std::map<int, IntervalTrack> intelligent;
  std::map<int, Summary> summaries;
  // Only the first and the last colour of a list are used, for the top and the bottom of the band.
  std::map<int, QVector<QColor>> levelColors;
  std::optional<Drag> drag;
  ModeType_e mode = MODE_NORMAL;
  // The start is where the button went down and the end follows the pointer, so until release the
  // end can lie before the start.
  std::optional<Interval> selection;
  // Pixel column of the pointer, or -1 while it is outside the widget.
  int hoverX = -1;
  // Wheel movement not yet used for a zoom step, kept with its sign.
  int wheelRest = 0;
  QFont labelFont;
  QHash<qint64, QImage> labels;  // the tick labels drawn so far, see label()

  QColor levelColor(int level, bool top) const;
  std::vector<QRgb> levelRows(int level, int height, bool opaque) const;
  void paintTracks(QPainter& painter, QSize size, const std::map<int, IntervalTrack>& tracks, int top, int height,
                   bool opaque);
  void paintSummaries(QPainter& painter, QSize size) const;
  const QImage& label(qint64 localTime, qint64 majorStep, qreal pixelRatio);
  void paintScale(QPainter& painter, QSize size, qreal pixelRatio);
  void paintSelection(QPainter& painter, QSize size) const;
  void paintHover(QPainter& painter, QSize size) const;
  void paintIndicator(QPainter& painter, QSize size) const;
};

QColor KxTimeAxis::Private::levelColor(int level, bool top) const {
  const auto it = levelColors.find(level);
  if (it != levelColors.end() && !it->second.isEmpty()) {
    const QColor& c = top ? it->second.front() : it->second.back();
    // Top and bottom fall back separately: a list with one invalid end takes the default for that
    // end only.
    if (c.isValid()) return c;
  }
  // The sign is tested first, because the cast would turn a negative level into a huge index.
  const bool known = level >= 0 && size_t(level) < std::size(kDefaultLevels);
  const DefaultLevel& d = known ? kDefaultLevels[level] : kDefaultOtherLevel;
  return QColor::fromRgba(top ? d.top : d.bottom);
}

// One premultiplied colour per pixel row of a band: the level's top colour blending into its bottom one.
std::vector<QRgb> KxTimeAxis::Private::levelRows(int level, int height, bool opaque) const {
  const QColor top = levelColor(level, true);
  const QColor bottom = levelColor(level, false);
  std::vector<QRgb> rows;
  rows.reserve(size_t(std::max(height, 0)));
  for (int y = 0; y < height; ++y) {
    // Runs from 0 in the first row to 1 in the last; a single row takes the top colour and avoids
    // dividing by zero. In a band of 5 rows, row 2 has f = 0.5, so red values of 24 and 14 mix to
    // 19.
    const double f = height > 1 ? double(y) / (height - 1) : 0.0;
    auto mix = [f](int a, int b) { return int(std::lround(a + (b - a) * f)); };
    const int alpha = opaque ? 255 : mix(top.alpha(), bottom.alpha());
    // The band image stores premultiplied pixels, and paintTracks copies these values into it
    // without conversion.
    rows.push_back(qPremultiply(
        qRgba(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()), alpha)));
  }
  return rows;
}

KxTimeAxis::KxTimeAxis(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>()) {
  // Lets an Interval travel through queued signal connections.
  qRegisterMetaType<Interval>("Interval");
  // Without tracking, moves arrive only while a button is down and the hover line would not follow
  // the pointer.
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
  // A drag begun on the old range would pull the centre back to its old press position on the next
  // move.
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
  // The first interval of a type creates its track.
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
  // The list replaces what the type had before; an empty list leaves the type with nothing to
  // draw.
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
  // While the user drags the axis, the reported play time must not pull the centre away from the
  // pointer. Marking a range does not move the centre, so updates go on in the other modes.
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
  // Has to go together with the selection: mouseMoveEvent writes to the selection whenever a drag
  // exists outside normal mode, and a drag left from normal mode would have none.
  d->drag.reset();
  update();
}

void KxTimeAxis::ExitOperMode() { EnterOperMode(MODE_NORMAL); }

// Paints before returning, whereas update() waits for the event loop and merges requests.
void KxTimeAxis::forceUpdate() { repaint(); }

void KxTimeAxis::announceUnloadedDays() {
  for (const auto& day : d->model.takeUnloadedVisibleDays()) emit sgnProgressBarBeyondOneDay(day.first, day.second);
}

// ---- painting ----

void KxTimeAxis::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A dynamic property set from outside; when it is absent the axis counts as not selected.
  const bool selected = property("isSelected").toBool();
  painter.fillRect(rect(), QColor::fromRgba(selected ? kBackgroundSelected : kBackground));
  const QSize size = this->size();
  d->paintTracks(painter, size, d->records, 0, height(), false);
  // The lowest fifth of the widget, at least 2 pixels: 10 of 50. It is painted opaque so that the
  // records beneath do not tint it.
  const int intelligentHeight = std::max(height() / 5, 2);
  d->paintTracks(painter, size, d->intelligent, height() - intelligentHeight, intelligentHeight, true);
  d->paintSummaries(painter, size);
  d->paintSelection(painter, size);
  d->paintScale(painter, size, devicePixelRatioF());
  d->paintHover(painter, size);
  d->paintIndicator(painter, size);
}

// Paints the visible intervals of each track. Intervals closer than a pixel join into one run of
// covered pixel columns, filled into one band image that is drawn at once: the drawing costs the
// same for 20 or 20,000 records in view, and the records cost one binary search and a pass.
void KxTimeAxis::Private::paintTracks(QPainter& painter, QSize size, const std::map<int, IntervalTrack>& tracks,
                                      int top, int height, bool opaque) {
  const int w = size.width();
  if (w <= 0 || height <= 0) return;
  BandScratch& scratch = bandScratch();
  QImage& band = scratch.band;
  if (band.width() < w || band.height() < height) {
    // Each dimension keeps its maximum, so a wide, low axis and a narrow, tall one do not make
    // each other allocate again on every repaint.
    band = QImage(std::max(w, band.width()), std::max(height, band.height()), QImage::Format_ARGB32_Premultiplied);
  }
  const double centreX = w / 2.0;
  const double pxPerMs = 1.0 / model.msPerPixel();
  const qint64 centre = model.centre();
  std::vector<QRgb>& covered = scratch.covered;
  covered.resize(size_t(w) + 1);  // + 1: whole 64-bit words below
  // Map order is paint order, so a higher type covers a lower one where they overlap.
  for (const auto& entry : tracks) {
    const IntervalTrack& track = entry.second;
    const auto range = track.visible(model.viewStart(), model.viewEnd() + 1);
    if (range.first == range.second) continue;
    const std::vector<Interval>& items = track.intervals();
    // All ones in the pixel columns an interval touches, zero elsewhere; at least one column each.
    std::fill(covered.begin(), covered.end(), QRgb(0));
    for (size_t i = range.first; i < range.second; ++i) {
      const int x0 = std::clamp(int(std::floor(centreX + double(items[i].start - centre) * pxPerMs)), 0, w - 1);
      // Rounding outwards and the lower limit x0 + 1 keep even the shortest record visible. With w
      // = 100 and 1000 ms per pixel, a record from 10200 to 10400 ms after the centre spans 60.2
      // to 60.4 and fills column 60. Since x0 is at most w - 1, the limits of this clamp cannot
      // cross.
      const int x1 = std::clamp(int(std::ceil(centreX + double(items[i].end - centre) * pxPerMs)), x0 + 1, w);
      std::fill(covered.begin() + x0, covered.begin() + x1, ~QRgb(0));
    }
    // Each row: the mask with that row's colour where it is set, two pixels to a 64-bit word.
    const std::vector<QRgb> rows = levelRows(entry.first, height, opaque);
    // Rounded up for odd widths: 5 pixels need 3 words, which is 6 pixels, exactly the w + 1
    // entries that covered holds.
    const size_t words = (size_t(w) + 1) / 2;
    std::vector<quint64>& mask64 = scratch.mask64;
    std::vector<quint64>& line64 = scratch.line64;
    mask64.resize(words);
    line64.resize(words);
    std::memcpy(mask64.data(), covered.data(), words * sizeof(quint64));
    for (int y = 0; y < height; ++y) {
      // The factor repeats the 32-bit colour in both halves of the word: 0xAABBCCDD becomes
      // 0xAABBCCDDAABBCCDD.
      const quint64 colour = quint64(rows[size_t(y)]) * 0x100000001ull;
      for (size_t i = 0; i < words; ++i) line64[i] = mask64[i] & colour;
      // Copies w pixels and not whole words, as the image row may have no room for the spare one.
      // Uncovered columns are written as transparent, which also wipes what the shared band held
      // before.
      std::memcpy(band.scanLine(y), line64.data(), size_t(w) * sizeof(QRgb));
    }
    painter.drawImage(QPoint(0, top), band, QRect(0, 0, w, height));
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
      // Limited to one pixel outside the view before the conversion, so a time far away cannot
      // exceed the range of int.
      const int x0 = int(std::floor(std::max(m.xOf(items[i].start), -1.0)));
      const int x1 = std::max(int(std::ceil(std::min(m.xOf(items[i].end), size.width() + 1.0))), x0 + 1);
      painter.fillRect(QRect(x0, 0, x1 - x0, kSummaryHeight), brush);
    }
  }
}

// Tick labels repeat from repaint to repaint: each is drawn once into an image and kept, found
// again by its local time (in whole seconds) and whether it shows seconds.
const QImage& KxTimeAxis::Private::label(qint64 localTime, qint64 majorStep, qreal pixelRatio) {
  constexpr int kMaxLabels = 512;  // seconds labels while dragging zoomed in would otherwise pile up
  // Doubling leaves the lowest bit for the format: second 90 has key 180 without seconds and 181
  // with them, so both forms can be cached side by side.
  const qint64 key = (localTime / kSecondMs) * 2 + (majorStep < kMinuteMs ? 1 : 0);
  auto it = labels.find(key);
  // An image made for another pixel ratio, as after a move to another screen, is drawn again and
  // replaces the old one under the same key.
  if (it != labels.end() && qFuzzyCompare(it->devicePixelRatio(), pixelRatio)) return *it;
  // Emptying or growing the cache can invalidate references returned earlier, so a caller must
  // finish with one label before asking for the next.
  if (labels.size() >= kMaxLabels) labels.clear();
  const QString text = TimeAxisModel::tickLabel(localTime, majorStep);
  const QFontMetrics metrics(labelFont);
  // Sized in device pixels to stay sharp on scaled screens; the 2 extra units leave one free on
  // each side of the text.
  QImage image(QSize(metrics.horizontalAdvance(text) + 2, metrics.height()) * pixelRatio,
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(pixelRatio);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setFont(labelFont);
  p.setPen(QColor::fromRgba(kLabelColor));
  p.drawText(QPoint(1, metrics.ascent()), text);
  // Painting has to end before the image is copied into the cache.
  p.end();
  return *labels.insert(key, image);
}

void KxTimeAxis::Private::paintScale(QPainter& painter, QSize size, qreal pixelRatio) {
  const TimeAxisModel& m = model;
  const TimeAxisModel::TickStep step = m.tickStep();
  // A quarter of the height for major ticks and an eighth for minor ones: 10 and 5 pixels at a
  // height of 40.
  const int majorHeight = std::max(size.height() / 4, 3);
  const int minorHeight = std::max(size.height() / 8, 2);
  const QColor tickColor = QColor::fromRgba(kTickColor);
  for (const TimeAxisModel::Tick& tick : m.ticks()) {
    const int x = int(std::lround(m.xOf(tick.time)));
    painter.fillRect(QRect(x, 0, 1, tick.major ? majorHeight : minorHeight), tickColor);
    if (!tick.major) continue;
    const QImage& image = label(tick.localTime, step.major, pixelRatio);
    // The width is in device pixels: 60 at a ratio of 2 is 30 on the axis, so half is 15.
    const int half = int(image.width() / pixelRatio) / 2;
    if (x - half < 0 || x + half > size.width()) continue;  // a cut label reads as another time
    painter.drawImage(QPoint(x - half, majorHeight), image);
  }
}

void KxTimeAxis::Private::paintSelection(QPainter& painter, QSize size) const {
  if (!selection || mode == MODE_NORMAL) return;
  const TimeAxisModel& m = model;
  const int x0 = int(std::lround(m.xOf(selection->start)));
  const int x1 = int(std::lround(m.xOf(selection->end)));
  // The ends are sorted because a drag to the left puts the end before the start.
  const QRect band(QPoint(std::min(x0, x1), 0), QPoint(std::max(x0, x1), size.height() - 1));
  painter.fillRect(band, QColor::fromRgba(mode == MODE_CUT ? kCutFill : kMaskFill));
  painter.setPen(QColor::fromRgba(kSelectionEdge));
  painter.drawLine(band.topLeft(), band.bottomLeft());
  painter.drawLine(band.topRight(), band.bottomRight());
}

void KxTimeAxis::Private::paintHover(QPainter& painter, QSize size) const {
  // During a drag the line and its time are left out.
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
  painter.setFont(labelFont);
  painter.setPen(QColor::fromRgba(kLabelColor));
  painter.drawText(box, Qt::AlignCenter, text);
}

void KxTimeAxis::Private::paintIndicator(QPainter& painter, QSize size) const {
  // For a width of 200 this gives columns 99 and 100, either side of the middle.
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
  // Starts empty at the press point and replaces the previous selection, which otherwise stays
  // visible after release.
  if (d->mode != MODE_NORMAL) d->selection = Interval(at, at);
  emit sgnMousePress(at, d->model.centre());
  update();
}

void KxTimeAxis::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->pos().x();
  d->hoverX = x;
  if (d->drag && (event->buttons() & Qt::LeftButton)) {
    const int dx = x - d->drag->pressX;
    // Once set it stays set, so returning to the press point still counts as a drag.
    if (std::abs(dx) >= kDragThresholdPx) d->drag->moved = true;
    if (d->mode != MODE_NORMAL) {
      d->selection->end = d->model.timeAt(x);
    } else if (d->drag->moved) {
      // The time under the pointer moves along with it, so dragging right shows earlier times: 20
      // pixels at 1000 ms each put the centre 20000 ms before its position at the press.
      d->model.setCentre(d->drag->pressCentre - qint64(std::llround(dx * d->model.msPerPixel())));
    }
  }
  emit sgnMouseMove(d->model.timeAt(x));
  update();
}

void KxTimeAxis::mouseReleaseEvent(QMouseEvent* event) {
  // The release that follows a double click finds no drag, because no press came before it, and
  // goes to the base class.
  if (event->button() != Qt::LeftButton || !d->drag) return QWidget::mouseReleaseEvent(event);
  const Private::Drag drag = *d->drag;
  // Cleared before the signals go out, so a receiver that calls UpdatePlayIndicator in normal mode
  // is not turned away as if the drag were still on.
  d->drag.reset();
  emit sgnMouseRelease(d->model.timeAt(event->pos().x()), d->model.centre());
  if (d->mode == MODE_NORMAL) {
    if (drag.moved) {
      emit sgnPlayIndicatorValueChanged(d->model.centre());
      // Asked for once the drag is over, not on each move, so that passing over days does not
      // request them all.
      announceUnloadedDays();
    }
  } else if (d->selection) {
    const Interval chosen(std::min(d->selection->start, d->selection->end),
                          std::max(d->selection->start, d->selection->end));
    d->selection = chosen;
    // A click without movement leaves an empty range, which is kept but not reported.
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
  // Fine-grained wheels send small steps: two of 80 add up to 160, which makes one zoom step and
  // leaves 40 for the next event.
  for (; d->wheelRest >= kWheelStep; d->wheelRest -= kWheelStep) zoomed |= d->model.zoomIn();
  for (; d->wheelRest <= -kWheelStep; d->wheelRest += kWheelStep) zoomed |= d->model.zoomOut();
  // Accepted even when no zoom results, so that a surrounding scroll area does not move instead.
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
