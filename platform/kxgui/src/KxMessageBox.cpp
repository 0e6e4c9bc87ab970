/*
 * Asks a question or shows a notice and returns the button chosen. The answer comes from the first
 * source available: a responder set by a test, the KXGUI_AUTO_ANSWER variable, or a modal box.
 */
#include "kxgui/KxMessageBox.h"

#include <QMessageBox>
#include <cstdio>
#include <mutex>

#include "kxgui/KxTesting.h"

namespace KXGUI {
namespace {
std::mutex g_mutex;
Testing::MessageBoxResponder& responder() {
  static Testing::MessageBoxResponder r;
  return r;
}

int show(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text, int buttons) {
  Testing::MessageBoxResponder r;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copied so that the responder runs without the mutex; one that sets a new responder would
    // otherwise deadlock.
    r = responder();
  }
  if (r) return r(title, text, buttons);
  const QByteArray autoAnswer = qgetenv("KXGUI_AUTO_ANSWER");
  if (!autoAnswer.isEmpty()) {
    fprintf(stderr, "KxMessageBox: %s|%s\n", title.toUtf8().constData(), text.toUtf8().constData());
    fflush(stderr);
    // Base 0 accepts decimal and 0x forms, so "0x400" gives 1024; text that is no number gives 0.
    return autoAnswer.toInt(nullptr, 0);
  }
  // The kit's Esc has no button of its own in QMessageBox: it is shown as the cancel button.
  int shown = buttons ? buttons : QMessageBox::Ok;
  const bool esc = shown & KxMessageBox::Esc;
  if (esc) shown = (shown & ~KxMessageBox::Esc) | QMessageBox::Cancel;
  QMessageBox box(icon, title, text, QMessageBox::StandardButtons(shown), parent);
  box.setTextFormat(Qt::PlainText);
  const int answer = box.exec();
  // Undoes the swap above. A caller that asked for both Esc and Cancel gets Esc for either.
  return esc && answer == QMessageBox::Cancel ? int(KxMessageBox::Esc) : answer;
}
}  // namespace

int KxMessageBox::ShowInformation(QWidget* parent, const QString& title, const QString& text, int buttons) {
  return show(QMessageBox::Information, parent, title, text, buttons);
}

int KxMessageBox::ShowQuestion(QWidget* parent, const QString& title, const QString& text, int buttons) {
  return show(QMessageBox::Question, parent, title, text, buttons);
}

namespace Testing {
void setMessageBoxResponder(MessageBoxResponder r) {
  std::lock_guard<std::mutex> lock(g_mutex);
  responder() = std::move(r);
}
}  // namespace Testing

}  // namespace KXGUI
