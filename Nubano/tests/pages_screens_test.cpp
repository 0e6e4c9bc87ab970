// The PTZ popup and the export progress dialog on a real X screen (Xvfb) with the shipped skin,
// captured as the window system shows them. The pictures go to NB_ARTEFACT_DIR to be looked at;
// the checks read the colours the skin puts there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "CommonExportManager/QCommonExportDlg.h"
#include "PTZManager/QPTZManager.h"
#include "PTZManager/QPTZWidget.h"
#include "kxgui/KxGui.h"
#include "window_test_app.h"

namespace {

int g_argc = 1;
char g_arg0[] = "pages_screens";
char* g_argv[] = {g_arg0, nullptr};

class Screens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_app = new QApplication(g_argc, g_argv);
    // The program folder holds the skin; style sheets name their pictures relative to it.
    QDir::setCurrent(qEnvironmentVariable("NB_BIN_DIR"));
    KXGUI::SetSkinVersion("Tradeva/DustyBlue");
  }
  static QImage shoot(QWidget* window, const QString& name) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(300);  // painted
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, window->x(), window->y(), window->frameGeometry().width(),
                                         window->frameGeometry().height())
                            .toImage();
    const QString dir = qEnvironmentVariable("NB_ARTEFACT_DIR");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + "/" + name)) << (dir + "/" + name).toStdString();
    printf("screenshot: %s\n", qPrintable(dir + "/" + name));
    return shot;
  }
  static bool near(QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24 && qAbs(qBlue(a) - qBlue(b)) < 24;
  }
  static QApplication* s_app;
};
QApplication* Screens::s_app = nullptr;

const QRgb kPressed = qRgb(0x3d, 0x7b, 0xd9);
const QRgb kSector = qRgb(0x2f, 0x42, 0x58);

}  // namespace

TEST_F(Screens, PtzPopupWithItsUpSectorPressed) {
  QWidget host;
  host.setWindowFlags(Qt::FramelessWindowHint);
  host.setObjectName("Host");
  host.setStyleSheet("#Host { background-color: #5a6a7a; }");  // for the host alone
  host.setGeometry(40, 40, 360, 480);
  host.show();
  QPTZManager popup(&host, false);
  popup.onSetPTZParams("ZV0001DEMO", 1, 1);
  popup.setGeometry(31, 27, 298, 426);
  popup.show();
  QWidget* pad = popup.ptzWidget()->pad();
  WindowTest::press(pad, {100, 40});  // held: the sector shows pressed
  const QImage shot = shoot(&host, "ptz_popup.png");
  const QPoint origin = pad->mapTo(&host, QPoint(0, 0));
  // Inside the up sector between its arrow and the inner circle, and likewise in the right sector.
  const QPoint up = origin + QPoint(100, 42), right = origin + QPoint(158, 100);
  EXPECT_TRUE(near(shot.pixel(up), kPressed)) << std::hex << shot.pixel(up);
  EXPECT_TRUE(near(shot.pixel(right), kSector)) << std::hex << shot.pixel(right);
  WindowTest::release(pad, {100, 40});
  QTest::qWait(100);
  const QImage after = shoot(&host, "ptz_popup_released.png");
  EXPECT_TRUE(near(after.pixel(up), kSector)) << std::hex << after.pixel(up);
}

TEST_F(Screens, ExportDialogRunningAtFortyTwoPercent) {
  QWidget owner;
  QCommonExportDlg dialog(&owner);
  dialog.resetToExporting();
  dialog.resize(500, 304);
  dialog.move(60, 60);
  dialog.setModal(true);
  dialog.show();
  dialog.OnExportProgress(42);
  const QImage shot = shoot(&dialog, "export_dialog.png");
  EXPECT_EQ(dialog.findChild<QLabel*>("progressLabel")->text(), "42%");
  // The bar's chunk ends at 42 % of its width.
  QWidget* bar = dialog.findChild<QWidget*>("progressBar");
  const QPoint left = bar->mapTo(&dialog, QPoint(2, bar->height() / 2));
  const QPoint beyond = bar->mapTo(&dialog, QPoint(bar->width() * 8 / 10, bar->height() / 2));
  EXPECT_TRUE(near(shot.pixel(left), kPressed)) << std::hex << shot.pixel(left);
  EXPECT_FALSE(near(shot.pixel(beyond), kPressed));
  dialog.OnExportFinished();
  shoot(&dialog, "export_dialog_finished.png");
  EXPECT_TRUE(dialog.findChild<QPushButton*>("btnOpenFolder")->isVisible());
}
