#pragma once
// Test controls of the widget-kit stand-in; product code never includes this header.
#include <QString>
#include <functional>

namespace KXGUI {
namespace Testing {

// While set, message boxes are not shown: the responder gets what would be shown and answers.
// The environment variable KXGUI_AUTO_ANSWER (a number) does the same for whole programs started
// by tests; each box is then also printed to standard error as "KxMessageBox: <title>|<text>".
using MessageBoxResponder = std::function<int(const QString& title, const QString& text, int buttons)>;
void setMessageBoxResponder(MessageBoxResponder responder);

}  // namespace Testing
}  // namespace KXGUI
