#pragma once
// The row of buttons under a play panel's video grid. Each button is named "VB_..." and drawn by
// the skin's style sheet from dynamic properties that the bar sets from its state. A click toggles
// the button's own state and is reported with the button's name and new state; the play panel
// (QVideoPlay) carries the action out and sets states back or rebuilds the bar from the selected
// window. "VB_Split" and "VB_SpeedSet" open the split chooser and the speed popup, which the bar
// owns. GUI thread only.
#include <QPoint>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "CommonUI/VideoPlay/ButtonLook.h"

class QPushButton;
class QWindowSplit;
class QSpeedSetWidget;

class QVideoBar : public QWidget {
  Q_OBJECT
 public:
  // Where a popup's top-left corner lies relative to its button's top-left corner.
  static const QPoint kSplitPopupOffset;
  static const QPoint kSpeedPopupOffset;

  explicit QVideoBar(QWidget* parent = nullptr);
  ~QVideoBar() override;

  // Stores the state of the named button and refreshes its look without reporting a click: bool
  // for the on/off buttons, int for "VB_Definition", "VB_RecordType", "VB_SpeedSet" and "VB_Split"
  // (a layout index). Other names do nothing.
  void setButtonState(const QString& objectName, const QVariant& value);
  void setButtonVisible(const QString& objectName, bool visible);
  void setButtonsVisible(const QStringList& objectNames, bool visible);
  // The siren button during a countdown: disabled while on with seconds left.
  void setSoundAlarmState(bool on, int seconds);
  void setLightAlarmOn(bool on);
  void setAudioOn(bool on);
  void setTalkOn(bool on);
  void setPTZCtrlOn(bool on);
  QPoint downloadButtonPos() const;

  // Marks the layout index in the split chooser; returns its window count (4 for an index
  // without a layout button, which leaves "Split_Mode" as it was).
  int setSplitIndex(int layoutIndex);
  // Every button name is hidden but these.
  void applyDefaultVisibility();

  // For the owner's tests.
  QWindowSplit* splitChooser() const { return m_pSplitChooser; }
  QSpeedSetWidget* speedPopup() const { return m_pSpeedPopup; }
  QPushButton* button(const QString& objectName) const;
  static QStringList buttonNames();

 signals:
  void sgnButtonClicked(QString strObjName, QVariant variant);
  void sgnSplitChanged(int windowCount);
  void sgnRecordSpeedSet(int speed);

 public slots:
  void onButtonClicked();
  void onSplitValueChanged(int layoutIndex);
  void onSpeedValueChanged(int speed);
  void onPTZWidgetClose();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Form;
  using Toggle = ButtonLook::Toggle<QVideoBar>;
  static const Toggle* toggleOf(const QString& objectName);
  void refreshToggle(const Toggle& toggle);
  void setToggle(const Toggle& toggle, bool on);
  void refreshSoundAlarm();
  void refreshDefinition();
  void refreshRecordType();
  void setSpeedLook(int speed);
  void togglePopup(QWidget* popup, QPushButton* button, const QPoint& offset);
  void setFixedToolTips();

  Form* m_pForm;
  QWindowSplit* m_pSplitChooser = nullptr;
  QSpeedSetWidget* m_pSpeedPopup = nullptr;
  bool m_bAudioOn = false;
  bool m_bTalkOn = false;
  bool m_bRecordOn = false;
  bool m_bPauseOn = false;
  bool m_bFullScreen = false;
  bool m_bLightAlarmOn = false;
  bool m_bSoundAlarmOn = false;
  bool m_bPTZCtrl = false;
  int m_iDefinition = 1;  // 1 standard, 0 high definition
  int m_iRecordType = 0;  // 0 device, non-zero cloud
};
