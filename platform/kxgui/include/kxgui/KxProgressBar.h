#pragma once
// The widget kit's progress bar (0 to 100 unless set otherwise).
#include <QProgressBar>

namespace KXGUI {

class KxProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit KxProgressBar(QWidget* parent = nullptr);
  ~KxProgressBar() override;
};

}  // namespace KXGUI
