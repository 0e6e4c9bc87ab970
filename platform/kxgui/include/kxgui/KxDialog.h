#pragma once
// The widget kit's dialog base: a QDialog that applies the kit's look.
#include <QDialog>

namespace KXGUI {

class KxDialog : public QDialog {
  Q_OBJECT
 public:
  explicit KxDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~KxDialog() override;
};

}  // namespace KXGUI
