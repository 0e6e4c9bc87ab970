/*
 * Builds the layout chooser from one table, kColumns, which gives each column its object names,
 * captions and layout index. Form creates the widgets in table order; the constructor then sets
 * the final captions, connects the clicks and shapes the popup to the skin picture. The mark is
 * moved either by the owner through setSelected or by a click through onButtonClicked, and both
 * write m_iCurrentIndex. A click also emits the new index.
 */
#include "CommonUI/VideoPlay/QWindowSplit.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>

#include "CommonUI/VideoPlay/ButtonLook.h"
#include "SkinStyle.h"

const char QWindowSplit::kBackgroundPicture[] = "./Skin/Tradeva/DustyBlue/VideoBar/WindowSplit/WindowSplit.png";

namespace {

const char kSelected[] = "selected";
const int kButtonSide = 20;
const int kLabelHeight = 14;
const int kBottomMargin = 15;

// One column of the popup; the layout indexes are those of the split-layout store, which has no
// button for index 5.
struct SplitColumn {
  const char* button;
  const char* label;
  const char* formText;  // the form's own caption, replaced at construction
  const char* caption;
  int layoutIndex;
};
// Array position and layout index part ways at the end: the 16-window row sits at position 5 but
// has layout index 6. Lookups must compare layoutIndex, not subscript with it.
const SplitColumn kColumns[] = {
    {"VB_1_Split", "VB_1_Label", "1窗口", QT_TRANSLATE_NOOP("QWindowSplit", "1 split"), 0},
    {"VB_4_Split", "VB_4_Label", "4窗口", QT_TRANSLATE_NOOP("QWindowSplit", "4 split"), 1},
    {"VB_6_Split", "VB_6_Label", "6窗口", QT_TRANSLATE_NOOP("QWindowSplit", "6 split"), 2},
    {"VB_8_Split", "VB_8_Label", "8窗口", QT_TRANSLATE_NOOP("QWindowSplit", "8 split"), 3},
    {"VB_9_Split", "VB_9_Label", "9窗口", QT_TRANSLATE_NOOP("QWindowSplit", "9 split"), 4},
    {"VB_16_Split", "VB_16_Label", "16窗口", QT_TRANSLATE_NOOP("QWindowSplit", "16 split"), 6},
};
const char* const kColumnLayouts[] = {"verticalLayout",   "verticalLayout_2", "verticalLayout_3",
                                      "verticalLayout_4", "verticalLayout_5", "verticalLayout_6"};

}  // namespace

// The chooser's form, as the designer would generate it.
struct QWindowSplit::Form {
  QPushButton* buttons[std::size(kColumns)] = {};
  QLabel* labels[std::size(kColumns)] = {};

  void setupUi(QWidget* w) {
    if (w->objectName().isEmpty()) w->setObjectName(QStringLiteral("QWindowSplit"));
    w->resize(275, 66);
    w->setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(w);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    // A margin of -1 leaves that side to the widget style's default; only the bottom is set here.
    row->setContentsMargins(-1, -1, -1, kBottomMargin);
    for (size_t i = 0; i < std::size(kColumns); ++i) {
      auto* column = new QVBoxLayout();
      column->setObjectName(QLatin1String(kColumnLayouts[i]));
      buttons[i] = new QPushButton(w);
      buttons[i]->setObjectName(QLatin1String(kColumns[i].button));
      buttons[i]->setFixedSize(kButtonSide, kButtonSide);
      buttons[i]->setLayoutDirection(Qt::LeftToRight);
      column->addWidget(buttons[i], 0, Qt::AlignHCenter);
      labels[i] = new QLabel(w);
      labels[i]->setObjectName(QLatin1String(kColumns[i].label));
      // Equal minimum and maximum heights fix the label's height while its width stays free to
      // follow the caption.
      labels[i]->setMinimumSize(0, kLabelHeight);
      labels[i]->setMaximumSize(QWIDGETSIZE_MAX, kLabelHeight);
      labels[i]->setAlignment(Qt::AlignCenter);
      column->addWidget(labels[i]);
      row->addLayout(column);
    }
    retranslateUi(w);
  }

  void retranslateUi(QWidget* w) {
    w->setWindowTitle(QString());
    for (size_t i = 0; i < std::size(kColumns); ++i) {
      buttons[i]->setText(QString());
      labels[i]->setText(QCoreApplication::translate("QWindowSplit", kColumns[i].formText));
    }
  }
};

QWindowSplit::QWindowSplit(QWidget* parent) : QWidget(parent), m_pForm(new Form) {
  m_pForm->setupUi(this);
  setObjectName(QStringLiteral("QWindowSplit"));
  // The skin picture is the popup's background, drawn by the style sheet.
  setAttribute(Qt::WA_StyledBackground, true);
  setWindowOpacity(0.9);
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    // Has to come after setupUi, whose retranslateUi has just filled in the form's own texts.
    m_pForm->labels[i]->setText(tr(kColumns[i].caption));
    connect(m_pForm->buttons[i], &QPushButton::clicked, this, &QWindowSplit::onButtonClicked);
  }
  // m_iCurrentIndex starts at 1, so the 4-window button is marked before any click.
  ButtonLook::setLook(buttonOf(m_iCurrentIndex), kSelected, true);
  const QPixmap picture(QLatin1String(kBackgroundPicture), nullptr, Qt::AvoidDither | Qt::ThresholdDither);
  // Without the picture the popup keeps the form's 275 x 66 size and stays rectangular.
  if (!picture.isNull()) {
    resize(picture.size());
    setMask(picture.mask());
  }
  applySkinStyleSheet(this);
}

// Form holds only pointers. The buttons and labels are children of the popup and are deleted by
// the QWidget destructor.
QWindowSplit::~QWindowSplit() { delete m_pForm; }

QPushButton* QWindowSplit::buttonOf(int layoutIndex) const {
  for (size_t i = 0; i < std::size(kColumns); ++i)
    if (kColumns[i].layoutIndex == layoutIndex) return m_pForm->buttons[i];
  return nullptr;
}

void QWindowSplit::setSelected(int layoutIndex, bool on) {
  if (on) {
    // The marks are cleared before the index is looked up, so setSelected(5, true) leaves no
    // button marked and m_iCurrentIndex as it was.
    for (QPushButton* b : findChildren<QPushButton*>()) ButtonLook::setLook(b, kSelected, false);
  }
  QPushButton* button = buttonOf(layoutIndex);
  if (!button) return;
  ButtonLook::setLook(button, kSelected, on);
  if (on) m_iCurrentIndex = layoutIndex;
}

void QWindowSplit::onButtonClicked() {
  QObject* s = sender();
  if (!s) return;
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    if (m_pForm->buttons[i] != s) continue;
    // m_iCurrentIndex must still hold the old layout here. Clicking the 9-window button while 4
    // windows are marked unmarks index 1, stores 4 and emits 4.
    setSelected(m_iCurrentIndex, false);
    m_iCurrentIndex = kColumns[i].layoutIndex;
    ButtonLook::setLook(m_pForm->buttons[i], kSelected, true);
    emit sgnSplitSet(m_iCurrentIndex);
    return;
  }
}
