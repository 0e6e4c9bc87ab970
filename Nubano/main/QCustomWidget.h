#pragma once
// Base of the native page widgets that lie over the web page: cuts the page's pop-ups out of
// itself with a mask that is applied or cleared after a short delay.
#include <QRegion>
#include <QTimer>
#include <QWidget>

class QCustomWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSetMaskDelayMs = 300;
  static constexpr int kClearMaskDelayMs = 180;

  explicit QCustomWidget(QWidget* parent = nullptr);

  // Stores the region as the pending mask; applied at once or after kSetMaskDelayMs.
  void setMaskRegion(const QRegion& region, bool immediately);
  // Clears the mask after kClearMaskDelayMs.
  void clearMaskRegion();

  // Whether a delayed set or clear is still waiting.
  bool hasPendingMaskTimer() const { return m_maskTimer.isActive(); }

 public:
  void setVisible(bool visible) override;

 public slots:
  virtual void onSetMaskTimeOut();
  virtual void onClearMaskTimeOut();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Hides and shows the widget so that a new mask takes effect, without that hide counting as a
  // hide from outside.
  void reshow();
  void setShownByMask(bool shown);

 private:
  enum class Pending { None, Set, Clear };
  void startPending(Pending what, int delayMs);
  void onMaskTimer();

  QRegion m_regionPending;
  // One timer for both operations: the newest request replaces an older one that has not fired.
  QTimer m_maskTimer;
  Pending m_pending = Pending::None;
  bool m_bApplying = false;
};
