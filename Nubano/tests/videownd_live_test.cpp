// The whole road of a page's request: the main window with the stand-in page, whose live view
// places the video area and opens four channels; the live-view page's grid plays them in 2 x 2,
// drawn by the simulated library into the panes. With NB_SCREENSHOT=<file.png> the screen is saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QScreen>
#include <QSet>
#include <QWebEnginePage>

#include "CommonUI/VideoWnd/QVideoFrame.h"
#include "ConfigInfo/CBaseInfo.h"
#include "QVideoMonitor.h"
#include "SorvaneClient.h"
#include "Web/CWebView.h"
#include "nbtesttls/EventLoop.h"
#include "strevo/IStrevo.h"
#include "strevo/Testing.h"
#include "window_page.h"
#include "window_test_service.h"

using WindowTest::js;

namespace {

// The account's two demo devices as the media library registers them from the device list.
void registerDemoDevices() {
  const char* names[][2] = {{"Entrance", "Lobby"}, {"Car park", "Back door"}};
  for (int d = 0; d < 2; ++d) {
    Strevo::Testing::Device device;
    device.deviceId = QString("ZV%1DEMO").arg(d + 1, 4, 10, QChar('0')).toStdString();
    for (int c = 0; c < 2; ++c) {
      Strevo::Testing::Channel channel;
      channel.channelId = c + 1;
      channel.name = names[d][c];
      device.channels.push_back(channel);
    }
    Strevo::Testing::setDevice(device);
  }
}

// The X screen as another client sees it: the players draw through connections of their own.
QImage grabScreen() {
  QTemporaryDir dir;
  const QString file = dir.filePath("screen.png");
  QProcess import;
  import.start("import", {"-window", "root", file});
  import.waitForFinished(20000);
  return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// How many distinct colours a rectangle of the screen shows (a playing pane shows many).
int colours(const QImage& screen, const QRect& r) {
  QSet<QRgb> seen;
  for (int y = r.top(); y < r.bottom(); y += 3)
    for (int x = r.left(); x < r.right(); x += 3) seen.insert(screen.pixel(x, y));
  return seen.size();
}

}  // namespace

TEST(LiveView, ThePageOpensFourChannelsThatPlayInTwoByTwo) {
  Strevo::Testing::reset();
  SorvaneClient window;
  window.show();
  window.checkClientVersion();  // as start-up does: the loading overlay goes once it answered
  registerDemoDevices();
  ASSERT_TRUE(nbtest::waitUntil([&] { return js(window, "!!(window.nbTest && nbTest.ready())").toBool(); }, 20000));
  ASSERT_TRUE(nbtest::waitUntil([&] { return window.isVersionChecked(); }, 15000));
  js(window, "nbTest.logIn('demo', 'demo'); true");
  ASSERT_TRUE(nbtest::waitUntil([] { return !ConfigInfo::CBaseInfo::getInstance()->getLoginInfo().token.isEmpty(); },
                                10000));
  js(window, "nbLive.show(); true");
  QVideoMonitor* live = nullptr;
  ASSERT_TRUE(nbtest::waitUntil(
      [&] {
        live = qobject_cast<QVideoMonitor*>(window.menuWidget(SorvaneClient::kMenuVideoSurveillance));
        return live && live->isVisible();
      },
      10000));
  js(window, "nbLive.openAll(); true");
  QVideoFrame* grid = live->videoFrame();
  ASSERT_TRUE(nbtest::waitUntil(
      [&] {
        for (int i = 0; i < 4; ++i) {
          QVideoWnd* w = grid->model()->getWnd(i);
          if (w->getVideoState() != Strevo::VIDEO_STATE_PLAYING ||
              Strevo::Testing::drawnFrameCount(w->controller()->getSurfaceHandle()) < 10)
            return false;
        }
        return true;
      },
      15000));
  EXPECT_EQ(grid->model()->layoutIndex(), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(grid->getVideoWndInfo(i).channelInfo.channelName,
                                        js(window, QString("nbLive.cameras[%1].channelName").arg(i)).toString());
  EXPECT_TRUE(nbtest::waitUntil([&] { return js(window, "nbTest.count('VideoStatusChanged')").toInt() >= 4; }));
  nbtest::spin(500);
  const QImage screen = grabScreen();
  for (int i = 0; i < 4; ++i) {
    QVideoWnd* w = grid->model()->getWnd(i);
    const QRect pane(w->mapToGlobal(QPoint(0, 0)), w->size());
    EXPECT_GT(colours(screen, pane.adjusted(4, 4, -4, -4)), 20) << i;
  }
  const QString file = qEnvironmentVariable("NB_SCREENSHOT");
  if (!file.isEmpty()) screen.save(file);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
