/*
 * Shows one of several things in the place of a video: the loading animation, a still, a message,
 * or the skin's default picture. The animation and the still are child labels, while background,
 * message and default picture are drawn in paintEvent, which leaves out the last two during
 * loading. One flag holds whether Qt may paint at all; the pane clears it while the player draws
 * and sets it again afterwards. Changes of text go through forceRepaint, which lifts that block
 * for a single repaint. Sizes are derived from the widget's own size and set anew on each resize.
 */
#include "CommonUI/VideoWnd/QVideoSurface.h"

#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QTextOption>
#include <algorithm>

#include "ConfigInfo/CLocalConfig.h"

namespace {

const double kLoadingReference = 704.0;
const int kLoadingWidth = 290;
const int kLoadingHeight = 101;
const double kDefaultPictureReference = 284.0;
const double kTextLeft = 0.1;
const double kTextWidth = 0.8;
const int kTextWidthPerPoint = 25;

// The path is relative, so the skin is looked up under the working directory of the process.
QString skinFile(const char* name) {
  return QStringLiteral("./Skin/%1/").arg(ConfigInfo::CLocalConfig::getInstance()->getSkinPath()) + name;
}

}  // namespace

QVideoSurface::QVideoSurface(QWidget* parent) : QWidget(parent) {
  // The player draws into this widget's own native window (see setSurfaceUpdatesEnabled); Qt
  // paints it only while no video is drawn. A paint-on-screen widget would not be painted by Qt
  // at all on X11, so the surface keeps Qt's normal painting and switches it off instead.
  setAttribute(Qt::WA_NativeWindow);
  m_defaultPicture.load(skinFile("default.png"));
  m_pLoadingMovie = new QMovie(skinFile("loading.gif"));
  m_pLoadingLabel = new QLabel(this);
  m_pLoadingLabel->setMovie(m_pLoadingMovie);
  m_pLoadingLabel->hide();
  m_pPictureLabel = new QLabel(this);
  m_pPictureLabel->setScaledContents(true);
  m_pPictureLabel->hide();
}

QVideoSurface::~QVideoSurface() {
  // The label is a child and outlives this destructor body, so it lets go of the movie before the
  // movie, which has no parent, is deleted.
  m_pLoadingLabel->setMovie(nullptr);
  delete m_pLoadingMovie;
}

QSize QVideoSurface::loadingSize(int w, int h) {
  // The longer side sets the scale, with full size from 704 pixels on. A surface of 352 x 288
  // gives 0.5 and an animation of 145 x 50, fractions being cut off.
  const double s = std::min(1.0, std::max(w, h) / kLoadingReference);
  return QSize(int(kLoadingWidth * s), int(kLoadingHeight * s));
}

QRect QVideoSurface::defaultPictureRect(const QSize& picture, int w, int h) {
  // The shorter side sets the scale here, and it has no upper limit, so the picture grows with the
  // window. In 800 x 568 the factor is 2: a picture of 142 x 100 becomes 284 x 200 at (258, 184).
  const double k = std::min(w, h) / kDefaultPictureReference;
  const int dw = int(picture.width() * k);
  const int dh = int(picture.height() * k);
  return QRect((w - dw) / 2, (h - dh) / 2, dw, dh);
}

// One point for every 25 pixels of the text box, and at least 10: a width of 640 gives a box of
// 512 and 20 points, while 300 gives 9, raised to 10.
int QVideoSurface::textPointSize(int w) { return std::max(10, int(kTextWidth * w) / kTextWidthPerPoint); }

void QVideoSurface::setText(const QString& text) {
  if (text == m_text) return;
  m_text = text;
  // A plain update would be swallowed while Qt's painting is switched off, and the message would
  // not appear.
  forceRepaint();
}

void QVideoSurface::setLoading(bool on) {
  if (!on) {
    m_pLoadingMovie->stop();
    m_pLoadingLabel->hide();
    return;
  }
  // The frames are scaled by the movie itself, so the size is set before the first one is
  // produced.
  m_pLoadingMovie->setScaledSize(loadingSize(width(), height()));
  m_pLoadingMovie->start();
  m_pLoadingLabel->raise();
  m_pLoadingLabel->show();
}

// The movie's own state serves as the loading flag, so there is no second one to keep in step.
bool QVideoSurface::isLoading() const { return m_pLoadingMovie->state() != QMovie::NotRunning; }

QSize QVideoSurface::loadingLabelSize() const { return m_pLoadingLabel->size(); }

void QVideoSurface::setPicture(const QPixmap& picture) {
  if (picture.isNull()) {
    m_pPictureLabel->hide();
  } else {
    m_pPictureLabel->setPixmap(picture);
    // The label scales its contents, so the still is stretched over the whole surface without
    // regard to its aspect ratio.
    m_pPictureLabel->setGeometry(0, 0, width(), height());
    m_pPictureLabel->show();
  }
  update();
}

// Asks whether the label was hidden explicitly, not whether it can be seen; the answer stays true
// while the pane itself is not on screen.
bool QVideoSurface::hasPicture() const { return !m_pPictureLabel->isHidden(); }

void QVideoSurface::setSurfaceUpdatesEnabled(bool on) {
  if (on == m_bPaintingEnabled) return;
  m_bPaintingEnabled = on;
  setUpdatesEnabled(on);
}

void QVideoSurface::forceRepaint() {
  setUpdatesEnabled(true);
  // The repaint is done when this call returns, so the stored setting can be put back right after
  // it.
  repaint();
  setUpdatesEnabled(m_bPaintingEnabled);
}

void QVideoSurface::paintEvent(QPaintEvent*) {
  ++m_iPaintCount;
  QPainter painter(this);
  painter.fillRect(rect(), m_backgroundColor);
  // The animation's label lies on top; drawing a message or the default picture below it would
  // show around its edges.
  if (isLoading()) return;
  if (m_text.isEmpty()) {
    if (!m_defaultPicture.isNull())
      painter.drawPixmap(defaultPictureRect(m_defaultPicture.size(), width(), height()), m_defaultPicture);
    return;
  }
  const QRect box(int(kTextLeft * width()), 0, int(kTextWidth * width()), height());
  QFont font = this->font();
  // The minimum can raise the computed size but not lower it.
  font.setPointSize(std::max(m_iMinPointSize, textPointSize(width())));
  painter.setFont(font);
  painter.setPen(m_textColor);
  QTextOption option(Qt::AlignCenter);
  // Breaks inside a word are allowed, so a long message without blanks still fits the box.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  painter.drawText(box, m_text, option);
}

void QVideoSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize size = loadingSize(width(), height());
  m_pLoadingMovie->setScaledSize(size);
  m_pLoadingLabel->resize(size);
  const QRect r = rect();
  m_pLoadingLabel->move((r.left() + r.right()) / 2 - size.width() / 2, (r.top() + r.bottom()) / 2 - size.height() / 2);
  m_pPictureLabel->setGeometry(0, 0, width(), height());
}
