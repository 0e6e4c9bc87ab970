/*
 * Checks the kit's message box along two paths: with a responder installed through the testing
 * hook, which supplies the answer in place of a window, and with a real modal box under a
 * QApplication. For the real box a single-shot timer is set before the blocking call, so its
 * callback runs while the box is open, inspects it and clicks a button, which lets the call
 * return.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QAbstractButton>
#include <QMessageBox>

#include "kxgui/KxMessageBox.h"
#include "kxgui/KxTesting.h"

namespace {
// QApplication keeps references to argc and argv, so both live at namespace scope and outlast each
// application object.
int argc = 1;
char arg0[] = "kxgui_tests";
char* argv[] = {arg0, nullptr};
}  // namespace

TEST(KxMessageBox, ResponderAnswersWithoutShowing) {
  QString seen;
  KXGUI::Testing::setMessageBoxResponder([&](const QString& title, const QString& text, int buttons) {
    seen = title + "|" + text + "|" + QString::number(buttons, 16);
    return int(KXGUI::KxMessageBox::Ok);
  });
  EXPECT_EQ(KXGUI::KxMessageBox::ShowInformation(nullptr, "Notice", "Application had runned!", 0x400), 0x400);
  EXPECT_EQ(seen, "Notice|Application had runned!|400");
  // The responder captures the local string by reference, so it is cleared before that string goes
  // away.
  KXGUI::Testing::setMessageBoxResponder(nullptr);
}

TEST(KxMessageBox, RealBoxIsModalAndReturnsTheButton) {
  QApplication app(argc, argv);
  QTimer::singleShot(50, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "<b>not rich</b>");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(KXGUI::KxMessageBox::ShowInformation(nullptr, "Notice", "<b>not rich</b>", 0x400), 0x400);
}

TEST(KxMessageBox, TheKitsEscIsACancelButtonAnsweredAsItself) {
  QApplication app(argc, argv);
  const int buttons = KXGUI::KxMessageBox::Ok | KXGUI::KxMessageBox::Esc;
  for (bool confirm : {false, true}) {
    QTimer::singleShot(50, [confirm] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      ASSERT_NE(box->button(QMessageBox::Cancel), nullptr);
      EXPECT_EQ(box->button(QMessageBox::Open), nullptr);  // 0x2000 is not QMessageBox's Open here
      box->button(confirm ? QMessageBox::Ok : QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(KXGUI::KxMessageBox::ShowInformation(nullptr, "Notice", "Stop?", buttons),
              confirm ? int(KXGUI::KxMessageBox::Ok) : int(KXGUI::KxMessageBox::Esc));
  }
}
