#include "TestPicture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>
#include <cstring>

namespace Strevo {
namespace sim {
namespace {

const QRgb kBars[] = {qRgb(192, 192, 192), qRgb(192, 192, 0), qRgb(0, 192, 192), qRgb(0, 192, 0),
                      qRgb(192, 0, 192),   qRgb(192, 0, 0),   qRgb(0, 0, 192)};
constexpr double kBoxCrossSeconds = 4.0;
constexpr int kTextHeightDivisor = 12;  // text height: a twelfth of the picture

QFont pictureFont(int height) {
  QFont font;
  font.setPixelSize(std::max(8, height / kTextHeightDivisor));
  font.setBold(true);
  return font;
}

}  // namespace

bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

TestPicture::TestPicture(const std::string& channelName, int width, int height)
    : m_name(channelName), m_base(width, height, QImage::Format_RGB32) {
  paintBase();
  m_frame = m_base.copy();
}

void TestPicture::paintBase() {
  const int w = m_base.width();
  const int h = m_base.height();
  QPainter p(&m_base);
  const int bars = static_cast<int>(sizeof kBars / sizeof kBars[0]);
  for (int i = 0; i < bars; ++i) {
    p.fillRect(i * w / bars, 0, (i + 1) * w / bars - i * w / bars, h * 2 / 3, QColor(kBars[i]));
  }
  p.fillRect(0, h * 2 / 3, w, h - h * 2 / 3, QColor(24, 24, 32));
  if (!canDrawText()) return;
  p.setFont(pictureFont(h));
  p.setPen(Qt::white);
  QRect nameBox(0, h * 2 / 3, w, (h - h * 2 / 3) / 2);
  p.drawText(nameBox, Qt::AlignCenter, QString::fromStdString(m_name));
}

void TestPicture::paintTime(std::int64_t second) {
  const int w = m_base.width();
  const int h = m_base.height();
  const int top = h * 2 / 3 + (h - h * 2 / 3) / 2;
  m_timeLabel = QImage(w, h - top, QImage::Format_RGB32);
  m_timeLabel.fill(QColor(24, 24, 32));
  m_labelSecond = second;
  if (!canDrawText()) return;
  QPainter p(&m_timeLabel);
  p.setFont(pictureFont(h));
  p.setPen(QColor(255, 255, 160));
  p.drawText(m_timeLabel.rect(), Qt::AlignCenter,
             QDateTime::fromSecsSinceEpoch(second).toString("yyyy-MM-dd HH:mm:ss"));
}

const QImage& TestPicture::render(double t) {
  const int w = m_base.width();
  const int h = m_base.height();
  std::memcpy(m_frame.bits(), m_base.constBits(), static_cast<size_t>(m_base.sizeInBytes()));
  auto second = static_cast<std::int64_t>(std::floor(t));
  if (second != m_labelSecond) paintTime(second);
  QPainter p(&m_frame);
  p.drawImage(0, h - m_timeLabel.height(), m_timeLabel);
  const double phase = std::fmod(t, kBoxCrossSeconds) / kBoxCrossSeconds;
  const int box = std::max(4, h / 6);
  p.fillRect(static_cast<int>(phase * (w - box)), h / 3 - box / 2, box, box, Qt::black);
  p.fillRect(static_cast<int>(phase * (w - box)) + box / 4, h / 3 - box / 4, box / 2, box / 2, Qt::white);
  return m_frame;
}

}  // namespace sim
}  // namespace Strevo
