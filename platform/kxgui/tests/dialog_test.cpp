/*
 * Checks that each way a user can close the dialog passes through one overridable slot that may
 * refuse, and that the close button exists only when its flag is given. Each test creates its own
 * QApplication before any widget, from the argument data shared below.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include "kxgui/KxDialog.h"

namespace {
// QApplication keeps a reference to argc and uses argv throughout its life, so both live at file
// scope.
int argc = 1;
char arg0[] = "kxgui_tests";
char* argv[] = {arg0, nullptr};

// A dialog that refuses to close while it is busy, as the kit's users do.
class Guarded : public KXGUI::KxDialog {
 public:
  using KXGUI::KxDialog::KxDialog;
  int asked = 0;
  bool busy = true;
  // Counts each request, but passes it to the base class, which does the closing, only when not
  // busy.
  void OnCloseBtmClicked() override {
    ++asked;
    if (!busy) KXGUI::KxDialog::OnCloseBtmClicked();
  }
};
}  // namespace

TEST(KxDialog, EveryCloseTheUserAsksForGoesThroughTheCloseSlot) {
  QApplication app(argc, argv);
  Guarded dialog(nullptr, KXGUI::KxDialog::CloseButton);
  dialog.setWindowTitle("export");
  EXPECT_EQ(dialog.findChild<QLabel*>("KxDialogTitle")->text(), "export");
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  ASSERT_NE(dialog.GetCentralWidget(), nullptr);
  EXPECT_EQ(dialog.GetCentralWidget()->parentWidget(), &dialog);
  dialog.show();

  // Three routes follow while the dialog is busy: button, Escape key and native window. Each must
  // add exactly one to the count.
  dialog.GetCloseButton()->click();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &escape);
  dialog.windowHandle()->close();  // as the window system's close
  EXPECT_EQ(dialog.asked, 3);
  EXPECT_TRUE(dialog.isVisible());

  dialog.busy = false;
  dialog.GetCloseButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(KxDialog, WithoutTheFlagThereIsNoCloseButton) {
  QApplication app(argc, argv);
  KXGUI::KxDialog dialog(nullptr, 0);
  EXPECT_EQ(dialog.GetCloseButton(), nullptr);
  EXPECT_EQ(dialog.findChild<QPushButton*>("KxDialogCloseBtn"), nullptr);
}
