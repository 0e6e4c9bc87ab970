/*
 * Draws one day as a label whose status is stored solely in a dynamic property, so changing the
 * status also changes the look. m_rect is the position the strip works with; placeAt carries it
 * over to the widget and to the loading label. That label is a child of the widget given to
 * showLoading, not of the cell, so the cell has to move and delete it itself.
 */
#include "CommonUI/VideoPlay/CDateItem.h"

#include <QMovie>

#include "CommonUI/VideoPlay/ButtonLook.h"
#include "SkinStyle.h"

namespace {

const char kStatusProperty[] = "DateItemStatus";
const char kNormal[] = "normal";
const char kSelected[] = "selected";
const char kFuture[] = "future";
const char kLoadingMovie[] = "./skin/Tradeva/DustyBlue/QRecordCalendaerBar/datepreloading.gif";

}  // namespace

CDateItem::CDateItem(QWidget* parent, const QDate& date) : QLabel(parent) {
  setObjectName(QStringLiteral("DateItem"));
  setAlignment(Qt::AlignCenter);
  setDate(date);
  applySkinStyleSheet(this);
}

// The loading label has another parent and would otherwise outlive the cell.
CDateItem::~CDateItem() {
  if (m_pLoading) {
    m_pLoading->hide();
    delete m_pLoading;
  }
}

void CDateItem::setItemRect(const QRectF& rect) {
  m_rect = rect;
  m_itemWidth = int(rect.width());
  setFixedSize(int(rect.width()), int(rect.height()));
  placeAt(rect.topLeft());
}

void CDateItem::setDate(const QDate& date) {
  m_date = date;
  setText(date.toString(QStringLiteral("dd")));
  // Only the future look is set here; a date up to today leaves the status as it was.
  if (date > QDate::currentDate()) setStatus(kFuture);
}

// With a cell width of 40, n = 2 takes a left edge of 80 to 0, and n = -1 takes it to 120.
void CDateItem::shiftByDays(int n) {
  m_rect.moveLeft(m_rect.left() - qreal(n) * m_itemWidth);
  placeAt(m_rect.topLeft());
}

void CDateItem::setSelected(bool selected) { setStatus(selected ? kSelected : kNormal); }

void CDateItem::setFuture(bool future) { setStatus(future ? kFuture : kNormal); }

QString CDateItem::status() const { return property(kStatusProperty).toString(); }

void CDateItem::setStatus(const char* status) { ButtonLook::setLook(this, kStatusProperty, QString::fromLatin1(status)); }

void CDateItem::placeAt(const QPointF& topLeft) {
  const QPoint at(int(topLeft.x()), int(topLeft.y()));
  move(at);
  if (m_pLoading) m_pLoading->move(at);
}

void CDateItem::showLoading(QWidget* parent, bool on) {
  if (m_pLoading && on) return;
  if (!on) {
    if (m_pLoading) {
      m_pLoading->hide();
      delete m_pLoading;
      m_pLoading = nullptr;
    }
    return;
  }
  m_pLoading = new QLabel(parent);
  m_pLoading->setAttribute(Qt::WA_TranslucentBackground);
  // Presses go through the animation to the cell below.
  m_pLoading->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_pLoading->move(x(), y());
  // The label owns the movie, so deleting the label ends both. The size comes from setItemRect,
  // which must have run before.
  auto* movie = new QMovie(QString::fromLatin1(kLoadingMovie), QByteArray(), m_pLoading);
  movie->setScaledSize(QSize(m_itemWidth, int(m_rect.height())));
  m_pLoading->setMovie(movie);
  m_pLoading->resize(m_itemWidth, int(m_rect.height()));
  movie->start();
  m_pLoading->show();
  m_pLoading->raise();
}

void CDateItem::mousePressEvent(QMouseEvent*) { emit sgnDateItemSelected(m_date); }
