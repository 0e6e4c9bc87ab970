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
    r = responder();
  }
  if (r) return r(title, text, buttons);
  const QByteArray autoAnswer = qgetenv("KXGUI_AUTO_ANSWER");
  if (!autoAnswer.isEmpty()) {
    fprintf(stderr, "KxMessageBox: %s|%s\n", title.toUtf8().constData(), text.toUtf8().constData());
    fflush(stderr);
    return autoAnswer.toInt(nullptr, 0);
  }
  QMessageBox box(icon, title, text, QMessageBox::StandardButtons(buttons ? buttons : QMessageBox::Ok), parent);
  box.setTextFormat(Qt::PlainText);
  return box.exec();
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
