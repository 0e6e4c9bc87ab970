#pragma once
// The widget kit's modal message boxes. Button flags and answers use QMessageBox's values
// (0x400 is the confirming button), except the kit's own dismissing button Esc (0x2000), shown
// as a cancel button and answered as 0x2000.
#include <QString>

class QWidget;

namespace KXGUI {

class KxMessageBox {
 public:
  enum Button { Ok = 0x00000400, Esc = 0x00002000, Yes = 0x00004000, No = 0x00010000, Cancel = 0x00400000 };

  // A modal information box; returns the button the user closed it with.
  static int ShowInformation(QWidget* parent, const QString& title, const QString& text, int buttons);
  // A modal question box with the given buttons.
  static int ShowQuestion(QWidget* parent, const QString& title, const QString& text, int buttons);
};

}  // namespace KXGUI
