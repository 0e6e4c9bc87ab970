/*
 * Builds a row of buttons from a table of names and speeds, shapes the widget after the skin
 * picture, and turns a click back into the speed at the same table index.
 */
#include "CommonUI/VideoPlay/QSpeedSetWidget.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>
#include <iterator>

#include "SkinStyle.h"

const char QSpeedSetWidget::kBackgroundPicture[] = "./Skin/Tradeva/DustyBlue/VideoBar/PlayButton/SpeedSet-Dlg.png";

namespace {

struct SpeedButton {
  const char* name;
  int speed;
};
// A button and its speed share an index, and the array of buttons takes its size from this table.
// The names become object names, by which a style sheet can address the buttons.
const SpeedButton kSpeeds[] = {{"VB_1_Speed", 1}, {"VB_2_Speed", 2}, {"VB_4_Speed", 4}, {"VB_6_Speed", 6}, {"VB_8_Speed", 8}};
const int kButtonSide = 20;

}  // namespace

// The popup's form, as the designer would generate it.
struct QSpeedSetWidget::Form {
  QPushButton* buttons[std::size(kSpeeds)] = {};

  void setupUi(QWidget* w) {
    if (w->objectName().isEmpty()) w->setObjectName(QStringLiteral("SpeedSetWidget"));
    w->resize(166, 45);
    auto* row = new QHBoxLayout(w);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setContentsMargins(8, 8, 8, 16);
    for (size_t i = 0; i < std::size(kSpeeds); ++i) {
      buttons[i] = new QPushButton(w);
      buttons[i]->setObjectName(QLatin1String(kSpeeds[i].name));
      buttons[i]->setMinimumSize(kButtonSide, kButtonSide);
      buttons[i]->setMaximumSize(kButtonSide, kButtonSide);
      row->addWidget(buttons[i]);
    }
    w->setWindowTitle(QCoreApplication::translate("SpeedSetWidget", "Form"));
    for (QPushButton* b : buttons) b->setText(QString());
    QMetaObject::connectSlotsByName(w);
  }
};

QSpeedSetWidget::QSpeedSetWidget(QWidget* parent) : QWidget(parent), m_pForm(new Form) {
  m_pForm->setupUi(this);
  // Replaces the name that setupUi gave the still unnamed widget, before the skin's style sheet is
  // applied.
  setObjectName(QStringLiteral("QSpeedSetWidget"));
  setAttribute(Qt::WA_StyledBackground, true);
  setWindowOpacity(0.9);
  for (QPushButton* b : m_pForm->buttons) connect(b, &QPushButton::clicked, this, &QSpeedSetWidget::onButtonClicked);
  const QPixmap picture =
      QPixmap(QLatin1String(kBackgroundPicture), nullptr, Qt::ThresholdDither | Qt::AvoidDither)
          .scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  // Without the picture the widget keeps the size from setupUi and stays rectangular.
  if (!picture.isNull()) {
    resize(picture.size());
    setMask(picture.mask());
  }
  applySkinStyleSheet(this);
}

// The buttons are children of the widget and go with it; Form just holds pointers to them.
QSpeedSetWidget::~QSpeedSetWidget() { delete m_pForm; }

void QSpeedSetWidget::onButtonClicked() {
  QObject* s = sender();
  // There is no sender when the slot is called directly, and then no speed is reported.
  if (!s) return;
  for (size_t i = 0; i < std::size(kSpeeds); ++i) {
    if (m_pForm->buttons[i] == s) {
      emit sgnSpeedSet(kSpeeds[i].speed);
      return;
    }
  }
}
