#pragma once
// The widget kit's push button.
#include <QPushButton>

namespace KXGUI {

class KxPushButton : public QPushButton {
  Q_OBJECT
 public:
  explicit KxPushButton(QWidget* parent = nullptr);
  explicit KxPushButton(const QString& text, QWidget* parent = nullptr);
  ~KxPushButton() override;
};

}  // namespace KXGUI
