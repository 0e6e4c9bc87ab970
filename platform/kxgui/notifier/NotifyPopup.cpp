/*
 * Builds one notification window from a message's content and places it in a column rising from
 * the bottom right of the primary screen. A click and the timer both end in close(), which also
 * deletes the window. A click first runs activate(), where the kind decides whether a link is
 * reported through the signal or a folder is opened.
 */
#include "NotifyPopup.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 320;
constexpr int kHeight = 110;
constexpr int kShowMs = 6000;
}  // namespace

NotifyPopup::NotifyPopup(const Content& content, const QString& color, int index) : m_content(content) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setObjectName("NotifyPopup");
  setFixedSize(kWidth, kHeight);
  setStyleSheet(QStringLiteral("#NotifyPopup{background:#ffffff;border:1px solid %1;}"
                               "#NotifyTitle{background:%1;color:#ffffff;padding:4px 8px;font-weight:bold;}"
                               "#NotifyText{color:#333333;padding:6px 8px;}")
                    .arg(color));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* title = new QLabel(content.title, this);
  title->setObjectName("NotifyTitle");
  title->setTextFormat(Qt::PlainText);
  auto* text = new QLabel(this);
  text->setObjectName("NotifyText");
  text->setWordWrap(true);
  text->setTextFormat(Qt::PlainText);
  QString shown = content.text;
  // These kinds carry a path, so the hint tells the user what a click will do.
  if (content.kind == "record" || content.kind == "file" || content.kind == "picture")
    shown += "\n" + tr("Click to open the folder");
  text->setText(shown);
  if (content.kind != "text") setCursor(Qt::PointingHandCursor);
  layout->addWidget(title);
  layout->addWidget(text, 1);

  const QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                      : QRect(0, 0, 1280, 800);
  // With 800 pixels of height, 800 / 118 gives 6 slots, so index 6 starts again at the bottom
  // slot. qMax keeps the divisor at least 1 on a very low screen.
  const int slot = index % qMax(1, area.height() / (kHeight + 8));
  move(area.right() - kWidth - 12, area.bottom() - (kHeight + 8) * (slot + 1));
  QTimer::singleShot(kShowMs, this, &QWidget::close);
}

void NotifyPopup::activate() {
  if (m_content.kind == "link") {
    emit sgnLinkClicked(m_content.target);
  } else if (m_content.kind != "text" && !m_content.target.isEmpty()) {
    // Opens the folder that holds the file, not the file itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_content.target).absolutePath()));
  }
  close();
}

void NotifyPopup::mousePressEvent(QMouseEvent*) { activate(); }
