#pragma once
// The popup of the control bar's split button: one button per grid layout (1, 4, 6, 8, 9 and 16
// windows) over a shaped skin picture. A click marks the chosen layout and reports its layout
// index; the bar turns it into a window count, hides the popup and marks the layout the grid
// really uses (QVideoBar). GUI thread only.
#include <QWidget>

class QPushButton;

class QWindowSplit : public QWidget {
  Q_OBJECT
 public:
  // The fixed skin picture that gives the popup its size and shape.
  static const char kBackgroundPicture[];

  explicit QWindowSplit(QWidget* parent = nullptr);
  ~QWindowSplit() override;

  // Marks (on) or unmarks the button of a layout index; marking unmarks every other button first.
  void setSelected(int layoutIndex, bool on);
  int currentIndex() const { return m_iCurrentIndex; }
  // The button of a layout index; null for an index without one (5, or outside 0..6).
  QPushButton* buttonOf(int layoutIndex) const;

 signals:
  void sgnSplitSet(int layoutIndex);

 public slots:
  void onButtonClicked();

 private:
  struct Form;
  Form* m_pForm;
  int m_iCurrentIndex = 1;
};
