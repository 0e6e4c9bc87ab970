#include "SorvaneClient.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "ConfigInfo/CLocalConfig.h"
#include "kxgui/KxGui.h"

SorvaneClient::SorvaneClient(QWidget* parent) : QMainWindow(parent) {
  setObjectName("SorvaneClient");
  setWindowTitle(ConfigInfo::CLocalConfig::getInstance()->getProgramTitle());
  setAttribute(Qt::WA_QuitOnClose);
  auto* central = new QLabel(windowTitle(), this);
  central->setObjectName("centralWidget");
  central->setAlignment(Qt::AlignCenter);
  setCentralWidget(central);
  resize(1280, 800);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
  QFile sheet(QDir::currentPath() + "/Skin/" + KXGUI::GetSkinVersion() + "/" + objectName() + ".qss");
  if (sheet.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromLatin1(sheet.readAll()));
}

SorvaneClient::~SorvaneClient() = default;

void SorvaneClient::checkClientVersion() {}
