/*
 * Builds a centred label that plays the skin's animation and ties its run to the window's
 * visibility. The constructor creates the label first, then sizes the window and attaches the
 * movie; startLoading() and stopLoading() afterwards only switch both on and off. Painting and the
 * window's shape come from the WindowChrome helpers.
 */
#include "WaitLoadWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>

#include "ConfigInfo/CLocalConfig.h"
#include "WindowChrome.h"

WaitLoadWidget::WaitLoadWidget(QWidget* parent) : QWidget(parent) {
  setupUi();
  setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  // Replaces the 400 x 300 of setupUi() with the parent's size at this moment; later changes of
  // the parent are not followed here.
  if (parent) resize(parent->width(), parent->height());
  const QString skin = ConfigInfo::CLocalConfig::getInstance()->getSkinPath();
  // The path is relative to the current folder. The movie gets no parent, so the destructor
  // deletes it.
  m_pMovie = new QMovie(QStringLiteral("./Skin/%1/startLoading.gif").arg(skin));
  m_pWaitLab->setMovie(m_pMovie);
  setObjectName(QStringLiteral("WaitLoadWidget"));
}

WaitLoadWidget::~WaitLoadWidget() {
  // The label only refers to the animation; it must not draw it once it is gone.
  m_pWaitLab->setMovie(nullptr);
  delete m_pMovie;
}

void WaitLoadWidget::setupUi() {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("WaitLoadWidget"));
  resize(400, 300);
  m_pHorizontalLayout = new QHBoxLayout(this);
  m_pHorizontalLayout->setSpacing(0);
  m_pHorizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  m_pHorizontalLayout->setContentsMargins(0, 0, 0, 0);
  m_pWaitLab = new QLabel(this);
  m_pWaitLab->setObjectName(QStringLiteral("waitLab"));
  m_pWaitLab->setAlignment(Qt::AlignCenter);
  m_pHorizontalLayout->addWidget(m_pWaitLab);
  retranslateUi();
  QMetaObject::connectSlotsByName(this);
}

void WaitLoadWidget::retranslateUi() {
  setWindowTitle(QCoreApplication::translate("WaitLoadWidget", "WaitLoadWidget"));
  m_pWaitLab->setText(
      QCoreApplication::translate("WaitLoadWidget", "<html><head/><body><p><br/></p></body></html>"));
}

void WaitLoadWidget::startLoading() {
  m_pMovie->start();
  show();
}

void WaitLoadWidget::stopLoading() {
  hide();
  m_pMovie->stop();
}

void WaitLoadWidget::paintEvent(QPaintEvent*) { paintStyledBackground(this); }

void WaitLoadWidget::resizeEvent(QResizeEvent* event) {
  // A mask has a fixed size, so it is drawn again for each new one.
  setMask(roundedMaskBitmap(size(), 8));
  QWidget::resizeEvent(event);
}
