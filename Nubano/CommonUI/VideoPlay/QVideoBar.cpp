/*
 * Builds a bar of push buttons from one table, remembers the on/off and choice states behind them,
 * and keeps each button's look in step with its state. The object name ties it together: tables,
 * state lookup and clicks all find a button by it. A click enters one slot, which changes the
 * state, refreshes the look and then emits the name with the new value; the owner sets states
 * through setButtonState, which uses the same refresh functions without reporting a click. The
 * split and speed buttons open popups, whose choices leave through signals of their own.
 */
#include "CommonUI/VideoPlay/QVideoBar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyleOption>
#include <iterator>

#include "CEventHub.h"
#include "CommonUI/VideoPlay/ButtonLook.h"
#include "CommonUI/VideoPlay/QSpeedSetWidget.h"
#include "CommonUI/VideoPlay/QWindowSplit.h"
#include "ConfigInfo/CUserConfig.h"
#include "SkinStyle.h"

// Both offsets are subtracted from the button's screen position in togglePopup, so positive values
// move the popup left and up.
const QPoint QVideoBar::kSplitPopupOffset(160, 77);
const QPoint QVideoBar::kSpeedPopupOffset(65, 40);

namespace {

const char kContext[] = "QVideoBar";
const char kSplitMode[] = "Split_Mode";
const char kSpeedProperty[] = "VB_SpeedSet";
const char kSirenOn[] = "bSoundAlarmOn";
const char kSirenTime[] = "bSoundAlarmTime";
const int kDefaultWindowCount = 4;
const int kStandardDefinition = 1;
const int kHighDefinition = 0;
const int kDoorIconSide = 30;

// The bar's buttons, left to right; the group holds the buttons of a live window's tools.
struct BarButton {
  const char* name;
  int width;
  int height;
  bool inVideoGroup;
};
// Table order is layout order. The buttons of the video group share a nested widget, so one listed
// away from the others would still appear beside them.
const BarButton kButtons[] = {
    {"VB_CircleDetail", 30, 30, false}, {"VB_LocalRecord", 30, 30, true}, {"VB_SnapShot", 30, 30, true},
    {"VB_Talk", 30, 30, true},          {"VB_Definition", 30, 20, true},  {"VB_Back", 20, 20, false},
    {"VB_Pause", 20, 20, false},        {"VB_Forward", 20, 20, false},    {"VB_Stop", 20, 20, false},
    {"VB_SpeedSet", 20, 20, false},     {"VB_PTZCtrl", 30, 30, false},    {"VB_SoundAlarm", 30, 30, false},
    {"VB_LightAlarm", 30, 30, false},   {"VB_Split", 20, 20, false},      {"VB_RecordType", 32, 20, false},
    {"VB_Download", 20, 20, false},     {"VB_Audio", 20, 20, false},      {"VB_OpenDoor", 140, 40, false},
    {"VB_FullScreen", 20, 20, false},   {"VB_CloseAll", 20, 20, false},
};
// The spacer stands before this button and pushes it and the ones after it to the right.
const char kFirstRightButton[] = "VB_Split";

// Tooltips that never change with a state.
struct FixedTip {
  const char* name;
  const char* tip;
};
// The strings are only marked for translation here; tr() looks them up when the tooltip is set, so
// they have to stay in the QVideoBar context.
const FixedTip kFixedTips[] = {
    {"VB_CircleDetail", QT_TRANSLATE_NOOP("QVideoBar", "Details of Circle Display plan")},
    {"VB_SnapShot", QT_TRANSLATE_NOOP("QVideoBar", "snapShot")},
    {"VB_OpenDoor", QT_TRANSLATE_NOOP("QVideoBar", "remoteOpenDoor")},
    {"VB_Stop", QT_TRANSLATE_NOOP("QVideoBar", "stop")},
    {"VB_Back", QT_TRANSLATE_NOOP("QVideoBar", "back15")},
    {"VB_Forward", QT_TRANSLATE_NOOP("QVideoBar", "forward15")},
    {"VB_Split", QT_TRANSLATE_NOOP("QVideoBar", "choose split mode")},
    {"VB_SpeedSet", QT_TRANSLATE_NOOP("QVideoBar", "speed")},
    {"VB_LightAlarm", QT_TRANSLATE_NOOP("QVideoBar", "lightAlarm")},
    {"VB_PTZCtrl", QT_TRANSLATE_NOOP("QVideoBar", "PTZCtrl")},
    {"VB_SoundAlarm", QT_TRANSLATE_NOOP("QVideoBar", "soundAlarm")},
};
const FixedTip kLateTips[] = {
    {"VB_Download", QT_TRANSLATE_NOOP("QVideoBar", "record download")},
    {"VB_CloseAll", QT_TRANSLATE_NOOP("QVideoBar", "closeAll")},
};

// Every other button of kButtons starts hidden until the owner shows it.
const char* const kInitiallyVisible[] = {"VB_Split", "VB_RecordType", "VB_Audio", "VB_FullScreen", "VB_CloseAll"};

// Layout index of the split-layout store -> window count; index 5 has no button.
struct SplitMode {
  int layoutIndex;
  int windows;
};
// The layout index is not a position in this table: index 6 is the sixth entry and stands for 16
// windows.
const SplitMode kSplitModes[] = {{0, 1}, {1, 4}, {2, 6}, {3, 8}, {4, 9}, {6, 16}};

}  // namespace

// The bar's form, as the designer would generate it.
struct QVideoBar::Form {
  // Same order and size as kButtons. The pointers do not own the buttons; the widget tree does.
  QPushButton* buttons[std::size(kButtons)] = {};

  void setupUi(QWidget* w) {
    if (w->objectName().isEmpty()) w->setObjectName(QStringLiteral("QVideoBar"));
    w->resize(1086, 47);
    w->setStyleSheet(QString());
    auto* row = new QHBoxLayout(w);
    row->setObjectName(QStringLiteral("horizontalLayout_3"));
    row->setSpacing(20);
    row->setContentsMargins(22, 0, 24, 0);
    auto* group = new QWidget(w);
    group->setObjectName(QStringLiteral("widgetVideoBtn"));
    auto* groupRow = new QHBoxLayout(group);
    groupRow->setObjectName(QStringLiteral("horizontalLayout"));
    groupRow->setSpacing(20);
    groupRow->setContentsMargins(0, 0, 0, 0);
    for (size_t i = 0; i < std::size(kButtons); ++i) {
      const BarButton& b = kButtons[i];
      buttons[i] = new QPushButton(b.inVideoGroup ? group : w);
      buttons[i]->setObjectName(QLatin1String(b.name));
      buttons[i]->setMinimumSize(b.width, b.height);
      buttons[i]->setMaximumSize(b.width, b.height);
      if (b.inVideoGroup) {
        groupRow->addWidget(buttons[i]);
        // The group enters the row together with its first button, which places it right after
        // VB_CircleDetail. The indexOf test keeps the later group buttons from adding it again.
        if (row->indexOf(group) < 0) row->addWidget(group);
        continue;
      }
      // The expanding spacer takes the free width, so VB_Split and everything after it stay at the
      // right edge when the bar grows.
      if (qstrcmp(b.name, kFirstRightButton) == 0)
        row->addItem(new QSpacerItem(299, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
      row->addWidget(buttons[i]);
    }
    retranslateUi(w);
  }

  // Clears the text of all buttons, so texts such as those of the door, definition and record type
  // buttons have to be set after this has run.
  void retranslateUi(QWidget* w) {
    w->setWindowTitle(QCoreApplication::translate(kContext, "QPlayBar"));
    for (QPushButton* b : buttons) b->setText(QString());
  }
};

// Returns null for a button that is not a plain on/off toggle, which callers use to tell the kinds
// apart. The entries are static, so the pointer stays valid. The constructor and onPTZWidgetClose
// dereference the result unchecked, so the names they pass must keep their entries here.
const QVideoBar::Toggle* QVideoBar::toggleOf(const QString& objectName) {
  static const Toggle kToggles[] = {
      {"VB_LocalRecord", "bRecordOn", &QVideoBar::m_bRecordOn, QT_TRANSLATE_NOOP("QVideoBar", "stopRecord"),
       QT_TRANSLATE_NOOP("QVideoBar", "startRecord")},
      {"VB_Talk", "bTalkOn", &QVideoBar::m_bTalkOn, QT_TRANSLATE_NOOP("QVideoBar", "cloaseTalk"),
       QT_TRANSLATE_NOOP("QVideoBar", "openTalk")},
      {"VB_Pause", "bPauseOn", &QVideoBar::m_bPauseOn, QT_TRANSLATE_NOOP("QVideoBar", "play"),
       QT_TRANSLATE_NOOP("QVideoBar", "pause")},
      {"VB_PTZCtrl", "bPTZCtrl", &QVideoBar::m_bPTZCtrl, QT_TRANSLATE_NOOP("QVideoBar", "close PTZCtrl"),
       QT_TRANSLATE_NOOP("QVideoBar", "open PTZCtrl")},
      {"VB_LightAlarm", "bLightAlarmOn", &QVideoBar::m_bLightAlarmOn, QT_TRANSLATE_NOOP("QVideoBar", "close light alarm"),
       QT_TRANSLATE_NOOP("QVideoBar", "open light alarm")},
      {"VB_Audio", "bAudioOn", &QVideoBar::m_bAudioOn, QT_TRANSLATE_NOOP("QVideoBar", "closeAudio"),
       QT_TRANSLATE_NOOP("QVideoBar", "openAudio")},
      {"VB_FullScreen", "bFullScreen", &QVideoBar::m_bFullScreen, QT_TRANSLATE_NOOP("QVideoBar", "reset"),
       QT_TRANSLATE_NOOP("QVideoBar", "fullScreen")},
  };
  for (const Toggle& t : kToggles)
    if (objectName == QLatin1String(t.name)) return &t;
  return nullptr;
}

QStringList QVideoBar::buttonNames() {
  QStringList names;
  for (const BarButton& b : kButtons) names << QLatin1String(b.name);
  return names;
}

QVideoBar::QVideoBar(QWidget* parent) : QWidget(parent), m_pForm(new Form) {
  m_pForm->setupUi(this);
  // Has to come before the state refreshes below: the fixed table also names VB_SoundAlarm, whose
  // tooltip setSoundAlarmState then replaces with one that fits the state.
  setFixedToolTips();
  if (QPushButton* door = button(QStringLiteral("VB_OpenDoor"))) {
    door->setText(tr("remoteOpenDoor"));
    door->setIconSize(QSize(kDoorIconSide, kDoorIconSide));
  }

  m_pSplitChooser = new QWindowSplit(this);
  // The popup flag makes the chooser a window of its own, positioned in screen coordinates, while
  // the bar remains its parent and deletes it.
  m_pSplitChooser->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  // A press that closes a popup is not replayed to the button under it: a second click of the
  // popup's own button closes the popup instead of closing and opening it again.
  m_pSplitChooser->setAttribute(Qt::WA_NoMouseReplay);
  connect(m_pSplitChooser, &QWindowSplit::sgnSplitSet, this, &QVideoBar::onSplitValueChanged);
  m_pSpeedPopup = new QSpeedSetWidget(this);
  m_pSpeedPopup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  m_pSpeedPopup->setAttribute(Qt::WA_NoMouseReplay);
  connect(m_pSpeedPopup, &QSpeedSetWidget::sgnSpeedSet, this, &QVideoBar::onSpeedValueChanged);

  // The configuration only supplies the starting value; later changes stay in the bar and are not
  // written back here.
  m_iRecordType = ConfigInfo::CUserConfig::getInstance()->getRecordConfig().RecType;
  refreshRecordType();
  for (const FixedTip& t : kLateTips)
    if (QPushButton* b = button(QLatin1String(t.name))) b->setToolTip(tr(t.tip));
  for (QPushButton* b : m_pForm->buttons) connect(b, &QPushButton::clicked, this, &QVideoBar::onButtonClicked);
  applySkinStyleSheet(this);

  for (const char* name : {"VB_LocalRecord", "VB_Pause", "VB_Talk"}) refreshToggle(*toggleOf(QLatin1String(name)));
  refreshDefinition();
  for (const char* name : {"VB_Audio", "VB_FullScreen"}) refreshToggle(*toggleOf(QLatin1String(name)));
  // Sets the four-window look directly, without going through setSplitIndex, so the chooser's
  // selection is not touched here.
  ButtonLook::setLook(button(QStringLiteral("VB_Split")), kSplitMode, QStringLiteral("SPLIT_MODE_4"));
  setSpeedLook(1);
  setSoundAlarmState(false, 0);
  for (const char* name : {"VB_LightAlarm", "VB_PTZCtrl"}) refreshToggle(*toggleOf(QLatin1String(name)));
  applyDefaultVisibility();

  connect(CGlobalEvent::getInstance(), &CGlobalEvent::sgnPTZWidgetClose, this, &QVideoBar::onPTZWidgetClose);
}

// Frees only the struct of pointers; the buttons are deleted afterwards by the QWidget base as
// children of the bar.
QVideoBar::~QVideoBar() { delete m_pForm; }

void QVideoBar::setFixedToolTips() {
  for (const FixedTip& t : kFixedTips)
    if (QPushButton* b = button(QLatin1String(t.name))) b->setToolTip(tr(t.tip));
}

// The search covers all descendants, which is how it reaches the buttons nested in the video
// group. Names must therefore be unique in the whole tree. Returns null when there is no match.
QPushButton* QVideoBar::button(const QString& objectName) const { return findChild<QPushButton*>(objectName); }

// --- looks ---

void QVideoBar::refreshToggle(const Toggle& toggle) {
  // Reads the bool member that the table entry points to. The tooltip names what the next click
  // does, not the current state: with m_bPauseOn true it is "play".
  const bool on = this->*toggle.state;
  ButtonLook::showToggle(button(QLatin1String(toggle.name)), toggle.property, on, tr(on ? toggle.tipOn : toggle.tipOff));
}

void QVideoBar::setToggle(const Toggle& toggle, bool on) {
  this->*toggle.state = on;
  refreshToggle(toggle);
}

// Shows the plain on/off state and drops any countdown: the time goes back to 0 and the button is
// enabled again.
void QVideoBar::refreshSoundAlarm() {
  QPushButton* b = button(QStringLiteral("VB_SoundAlarm"));
  if (!b) return;
  b->setToolTip(m_bSoundAlarmOn ? tr("close sound alarm") : tr("open sound alarm"));
  b->setProperty(kSirenTime, 0);
  b->setEnabled(true);
  ButtonLook::setLook(b, kSirenOn, m_bSoundAlarmOn);
}

// The text names the current definition and the tooltip the one a click changes to. Any value
// other than 1 is shown as high.
void QVideoBar::refreshDefinition() {
  QPushButton* b = button(QStringLiteral("VB_Definition"));
  if (!b) return;
  const bool standard = m_iDefinition == kStandardDefinition;
  b->setText(standard ? tr("standard definition") : tr("high definition"));
  b->setToolTip(standard ? tr("change high definition") : tr("change standard definition"));
  ButtonLook::repolish(b);
}

// Zero is shown as device and any other value as cloud.
void QVideoBar::refreshRecordType() {
  QPushButton* b = button(QStringLiteral("VB_RecordType"));
  if (!b) return;
  const bool cloud = m_iRecordType != 0;
  b->setText(cloud ? tr("cloud") : tr("device"));
  b->setToolTip(cloud ? tr("change deviceRecord") : tr("change cloudRecord"));
  ButtonLook::repolish(b);
}

void QVideoBar::setSpeedLook(int speed) { ButtonLook::setLook(button(QStringLiteral("VB_SpeedSet")), kSpeedProperty, speed); }

// Shows a siren that sounds for a given time. With on and 10 seconds the button carries the time
// 10 and is disabled; with on and 0 seconds it stays enabled and the siren property is false,
// although the remembered state is on. Nothing here counts down, so the owner has to call again,
// with the remaining time or with off, to free the button.
void QVideoBar::setSoundAlarmState(bool on, int seconds) {
  QPushButton* b = button(QStringLiteral("VB_SoundAlarm"));
  if (!b) return;
  m_bSoundAlarmOn = on;
  b->setToolTip(on ? tr("close sound alarm") : tr("open sound alarm"));
  const bool counting = on && seconds > 0;
  b->setProperty(kSirenOn, counting);
  b->setProperty(kSirenTime, counting ? seconds : 0);
  b->setEnabled(!counting);
  ButtonLook::repolish(b);
}

// --- states set by the owner ---

void QVideoBar::setButtonState(const QString& objectName, const QVariant& value) {
  // Unknown names are ignored, and so is a value for a button without a state, such as
  // VB_Download, which matches no branch below.
  if (!button(objectName)) return;
  if (const Toggle* t = toggleOf(objectName)) {
    setToggle(*t, value.toBool());
  } else if (objectName == QLatin1String("VB_SoundAlarm")) {
    m_bSoundAlarmOn = value.toBool();
    refreshSoundAlarm();
  } else if (objectName == QLatin1String("VB_Definition")) {
    m_iDefinition = value.toInt();
    refreshDefinition();
  } else if (objectName == QLatin1String("VB_RecordType")) {
    m_iRecordType = value.toInt();
    refreshRecordType();
  } else if (objectName == QLatin1String("VB_SpeedSet")) {
    setSpeedLook(value.toInt());
  } else if (objectName == QLatin1String("VB_Split")) {
    // The value is a layout index, not a window count: 3 selects eight windows.
    setSplitIndex(value.toInt());
  }
}

// Searches for any widget, not just buttons, so the name widgetVideoBtn shows or hides the whole
// video group at once.
void QVideoBar::setButtonVisible(const QString& objectName, bool visible) {
  if (QWidget* w = findChild<QWidget*>(objectName)) w->setVisible(visible);
}

void QVideoBar::setButtonsVisible(const QStringList& objectNames, bool visible) {
  for (const QString& name : objectNames) setButtonVisible(name, visible);
}

// Hides the group's buttons one by one but leaves the group widget alone, so showing one of them
// later is enough to make it appear.
void QVideoBar::applyDefaultVisibility() {
  for (const BarButton& b : kButtons) {
    bool shown = false;
    for (const char* name : kInitiallyVisible) shown = shown || qstrcmp(name, b.name) == 0;
    setButtonVisible(QLatin1String(b.name), shown);
  }
}

// The single-state setters refresh the whole look, tooltip included, so that it never contradicts
// the state.
void QVideoBar::setLightAlarmOn(bool on) { setButtonState(QStringLiteral("VB_LightAlarm"), on); }
void QVideoBar::setAudioOn(bool on) { setButtonState(QStringLiteral("VB_Audio"), on); }
void QVideoBar::setTalkOn(bool on) { setButtonState(QStringLiteral("VB_Talk"), on); }
void QVideoBar::setPTZCtrlOn(bool on) { setButtonState(QStringLiteral("VB_PTZCtrl"), on); }

// Top left corner of the button in screen coordinates, or a null point if there is no such button.
QPoint QVideoBar::downloadButtonPos() const {
  QPushButton* b = button(QStringLiteral("VB_Download"));
  return b ? b->mapToGlobal(QPoint(0, 0)) : QPoint();
}

// Returns the window count for a layout index: 3 gives SPLIT_MODE_8 and 8. An index outside the
// table, such as 5, leaves the button's look as it was and returns 4, yet is still passed to the
// chooser. Announcing the change is left to onSplitValueChanged.
int QVideoBar::setSplitIndex(int layoutIndex) {
  int windows = kDefaultWindowCount;
  for (const SplitMode& m : kSplitModes) {
    if (m.layoutIndex != layoutIndex) continue;
    windows = m.windows;
    ButtonLook::setLook(button(QStringLiteral("VB_Split")), kSplitMode, QStringLiteral("SPLIT_MODE_%1").arg(windows));
  }
  m_pSplitChooser->setSelected(layoutIndex, true);
  return windows;
}

// --- clicks and popups ---

void QVideoBar::onButtonClicked() {
  // sender() is only set while a signal is being delivered, so a direct call of this slot does
  // nothing.
  auto* b = qobject_cast<QPushButton*>(sender());
  if (!b) return;
  const QString name = b->objectName();
  // Buttons without a state, such as VB_Stop, report false. Toggles and the sound alarm report a
  // bool, definition and record type an int.
  QVariant report(false);
  if (const Toggle* t = toggleOf(name)) {
    // The state flips before the owner hears of it, so the signal carries the new value. If the
    // action then fails, the owner can put the button back with setButtonState.
    setToggle(*t, !(this->*t->state));
    report = this->*t->state;
  } else if (name == QLatin1String("VB_SoundAlarm")) {
    m_bSoundAlarmOn = !m_bSoundAlarmOn;
    refreshSoundAlarm();
    report = m_bSoundAlarmOn;
  } else if (name == QLatin1String("VB_Definition")) {
    m_iDefinition = m_iDefinition == kStandardDefinition ? kHighDefinition : kStandardDefinition;
    refreshDefinition();
    report = m_iDefinition;
  } else if (name == QLatin1String("VB_RecordType")) {
    // Any nonzero type goes back to 0, matching refreshRecordType, which shows all of them as
    // cloud.
    m_iRecordType = m_iRecordType == 0 ? 1 : 0;
    refreshRecordType();
    report = m_iRecordType;
  } else if (name == QLatin1String("VB_Split")) {
    togglePopup(m_pSplitChooser, b, kSplitPopupOffset);
  } else if (name == QLatin1String("VB_SpeedSet")) {
    togglePopup(m_pSpeedPopup, b, kSpeedPopupOffset);
  }
  // Also emitted for VB_Split and VB_SpeedSet, with false, when their popup is toggled; the choice
  // itself arrives later through sgnSplitChanged or sgnRecordSpeedSet.
  emit sgnButtonClicked(name, report);
}

void QVideoBar::togglePopup(QWidget* popup, QPushButton* button, const QPoint& offset) {
  if (popup->isHidden() || !popup->isVisible()) {
    popup->show();
    // mapFromGlobal of the screen origin is the bar's screen position negated, so subtracting it
    // turns bar coordinates into screen coordinates. With the bar at (100, 500) and the split
    // button at (800, 13), the popup goes to (800+100-160, 13+500-77) = (740, 436). This holds
    // only for buttons placed directly in the bar, since geometry() is relative to the parent; a
    // button of the video group would need its group's position added.
    popup->move(button->geometry().topLeft() - mapFromGlobal(QPoint(0, 0)) - offset);
    popup->raise();
  } else {
    popup->close();
  }
}

void QVideoBar::onSplitValueChanged(int layoutIndex) {
  const int windows = setSplitIndex(layoutIndex);
  // Reports the window count, not the layout index the chooser sent.
  emit sgnSplitChanged(windows);
  m_pSplitChooser->hide();
}

void QVideoBar::onSpeedValueChanged(int speed) {
  m_pSpeedPopup->hide();
  setSpeedLook(speed);
  emit sgnRecordSpeedSet(speed);
}

// Runs when the PTZ widget is closed elsewhere. It reports the same name and value as a click that
// switches the button off, so the owner can handle both alike; it is emitted even if the toggle
// was already off.
void QVideoBar::onPTZWidgetClose() {
  setToggle(*toggleOf(QStringLiteral("VB_PTZCtrl")), false);
  emit sgnButtonClicked(QStringLiteral("VB_PTZCtrl"), false);
}

void QVideoBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Paints opaque white first, so the bar stays white wherever the style sheet draws no
  // background.
  painter.fillRect(rect(), QColor(255, 255, 255, 255));
  QStyleOption option;
  option.initFrom(this);
  // A QWidget subclass does not draw its style sheet background by itself once it has its own
  // paintEvent; this call does it.
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
