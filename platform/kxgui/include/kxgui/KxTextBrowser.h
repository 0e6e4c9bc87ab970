#pragma once
// The widget kit's read-only text browser. Text handed to it from outside is shown as plain
// text: markup is displayed, never interpreted, and no link is followed.
#include <QTextBrowser>

namespace KXGUI {

class KxTextBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit KxTextBrowser(QWidget* parent = nullptr);
  ~KxTextBrowser() override;

  // Shows the text literally.
  void SetText(const QString& text);
};

}  // namespace KXGUI
