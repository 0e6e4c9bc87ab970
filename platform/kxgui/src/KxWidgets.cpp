/*
 * Sets the starting state of thin Qt subclasses and leaves nearly all other behaviour to their Qt
 * base classes.
 */
#include "kxgui/KxDir.h"
#include "kxgui/KxProgressBar.h"
#include "kxgui/KxPushButton.h"
#include "kxgui/KxTextBrowser.h"
#include "kxgui/KxVerScrollBar.h"

#include <QDir>

namespace KXGUI {

KxPushButton::KxPushButton(QWidget* parent) : QPushButton(parent) {}
KxPushButton::KxPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}
KxPushButton::~KxPushButton() = default;

// With this range, QProgressBar ignores a setValue() outside 0 to 100 and keeps the value it had.
KxProgressBar::KxProgressBar(QWidget* parent) : QProgressBar(parent) { setRange(0, 100); }
KxProgressBar::~KxProgressBar() = default;

KxVerScrollBar::KxVerScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}
KxVerScrollBar::~KxVerScrollBar() = default;

KxTextBrowser::KxTextBrowser(QWidget* parent) : QTextBrowser(parent) {
  setReadOnly(true);
  // A clicked link still emits anchorClicked(), but the browser itself does not navigate.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
}
KxTextBrowser::~KxTextBrowser() = default;

void KxTextBrowser::SetText(const QString& text) { setPlainText(text); }

QString KxDir::GetCurrentPath() { return QDir::currentPath(); }

}  // namespace KXGUI
