/*
 * Builds a row of three toggle buttons and keeps a bool for each. One table ties a button's object
 * name to its property, its bool and its two tooltips. A click flips the bool, refreshes the
 * button and emits, while setButtonState sets the bool and refreshes without emitting. Object
 * names are the key to all of this, so those given in setupUi, in the table and in the constructor
 * must agree.
 */
#include "CommonUI/VideoPlay/QMessageVideoBar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>

#include "CommonUI/VideoPlay/ButtonLook.h"
#include "SkinStyle.h"

namespace {

const int kButtonMaxSide = 40;

}  // namespace

// The bar's form, as the designer would generate it.
struct QMessageVideoBar::Form {
  QPushButton* pause = nullptr;
  QPushButton* audio = nullptr;
  QPushButton* fullScreen = nullptr;

  static QPushButton* makeButton(QWidget* w, const char* name) {
    auto* b = new QPushButton(w);
    b->setObjectName(QLatin1String(name));
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    policy.setHeightForWidth(b->sizePolicy().hasHeightForWidth());
    b->setSizePolicy(policy);
    b->setMaximumSize(kButtonMaxSide, kButtonMaxSide);
    return b;
  }

  void setupUi(QWidget* w) {
    if (w->objectName().isEmpty()) w->setObjectName(QStringLiteral("QMessageVideoBar"));
    w->resize(358, 61);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(w->sizePolicy().hasHeightForWidth());
    w->setSizePolicy(policy);
    auto* row = new QHBoxLayout(w);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(15);
    row->setContentsMargins(15, 5, 15, 5);
    pause = makeButton(w, "VB_Pause");
    row->addWidget(pause);
    // Takes the free width, keeping pause at the left and the other two at the right.
    row->addItem(new QSpacerItem(140, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    audio = makeButton(w, "VB_Audio");
    row->addWidget(audio);
    fullScreen = makeButton(w, "VB_FullScreen");
    row->addWidget(fullScreen);
    w->setWindowTitle(QCoreApplication::translate("QMessageVideoBar", "Form"));
    for (QPushButton* b : {pause, audio, fullScreen}) b->setText(QString());
    QMetaObject::connectSlotsByName(w);
  }
};

// Returns an entry of a static table, valid until exit, or null for an unknown name. A tooltip
// names what a click would do: with m_bPauseOn true it is "play". The texts are only marked for
// translation here; showState translates them.
const QMessageVideoBar::Toggle* QMessageVideoBar::toggleOf(const QString& objectName) {
  static const Toggle kToggles[] = {
      {"VB_Pause", "bPauseOn", &QMessageVideoBar::m_bPauseOn, QT_TRANSLATE_NOOP("QMessageVideoBar", "play"),
       QT_TRANSLATE_NOOP("QMessageVideoBar", "pause")},
      {"VB_Audio", "bAudioOn", &QMessageVideoBar::m_bAudioOn, QT_TRANSLATE_NOOP("QMessageVideoBar", "closeAudio"),
       QT_TRANSLATE_NOOP("QMessageVideoBar", "openAudio")},
      {"VB_FullScreen", "bFullScreen", &QMessageVideoBar::m_bFullScreen,
       QT_TRANSLATE_NOOP("QMessageVideoBar", "reset"), QT_TRANSLATE_NOOP("QMessageVideoBar", "fullScreen")},
  };
  for (const Toggle& t : kToggles)
    if (objectName == QLatin1String(t.name)) return &t;
  return nullptr;
}

QMessageVideoBar::QMessageVideoBar(QWidget* parent) : QWidget(parent), m_pForm(new Form) {
  m_pForm->setupUi(this);
  // A QWidget subclass does not paint a style sheet's background without this attribute or its own
  // paintEvent.
  setAttribute(Qt::WA_StyledBackground, true);
  for (QPushButton* b : {m_pForm->audio, m_pForm->fullScreen, m_pForm->pause}) {
    connect(b, &QPushButton::clicked, this, &QMessageVideoBar::onButtonClicked);
    b->show();
  }
  applySkinStyleSheet(this);
  // The result of toggleOf is used unchecked, so each of these names must be in the table.
  for (const char* name : {"VB_Pause", "VB_Audio", "VB_FullScreen"}) showState(*toggleOf(QLatin1String(name)));
}

// Frees only the struct; the buttons are children of the bar.
QMessageVideoBar::~QMessageVideoBar() { delete m_pForm; }

void QMessageVideoBar::showState(const Toggle& toggle) {
  const bool on = this->*toggle.state;
  ButtonLook::showToggle(findChild<QPushButton*>(QLatin1String(toggle.name)), toggle.property, on,
                         tr(on ? toggle.tipOn : toggle.tipOff));
}

void QMessageVideoBar::setButtonState(const QString& objectName, const QVariant& value) {
  const Toggle* t = toggleOf(objectName);
  // An unknown name or a missing button leaves the bool untouched.
  if (!t || !findChild<QPushButton*>(objectName)) return;
  this->*t->state = value.toBool();
  showState(*t);
}

void QMessageVideoBar::setButtonsVisible(const QStringList& objectNames, bool visible) {
  for (const QString& name : objectNames)
    if (QWidget* w = findChild<QWidget*>(name)) w->setVisible(visible);
}

void QMessageVideoBar::setButtonsFixedSize(int width, int height) {
  // The fixed size replaces the 40 pixel maximum set in makeButton.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setFixedSize(width, height);
}

void QMessageVideoBar::onButtonClicked() {
  QObject* s = sender();
  // sender() is null when the slot is called directly rather than by a signal.
  if (!s) return;
  const Toggle* t = toggleOf(s->objectName());
  if (!t) return;
  this->*t->state = !(this->*t->state);
  showState(*t);
  // Emitted last, so a receiver may call setButtonState to put the state back and that value
  // stays.
  emit sgnButtonClicked(s->objectName(), this->*t->state);
}
