#pragma once
// The widget kit's vertical scroll bar: a QScrollBar that starts vertical, for lists of rows such
// as the record time bar's channel rows (range = first rows that can be shown, page step 1).
#include <QScrollBar>

namespace KXGUI {

class KxVerScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit KxVerScrollBar(QWidget* parent = nullptr);
  ~KxVerScrollBar() override;
};

}  // namespace KXGUI
