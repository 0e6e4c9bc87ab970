// The PTZ popup: both code tables, the pad's ring and sectors, presses and releases as the mouse
// makes them, the media library's PTZ controller and the gateway's cloud command with its exact
// body, and the stop that ends every move.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <algorithm>

#include "CEventHub.h"
#include "PTZManager/CPTZManager.h"
#include "PTZManager/QPTZManager.h"
#include "PTZManager/QPTZWidget.h"
#include "pages_support.h"
#include "strevo/Testing.h"
#include "window_test_app.h"

using namespace PagesTest;
using WindowTest::gateway;

namespace {

// Both the request filter below and the scripted slow reply use this path, so it must stay the
// exact path the client posts to.
const char kPtzPath[] = "/gateway/devicemanage/plexa/ptz/operatedirect";

// Holds the PTZ bodies recorded since the gateway was last reset. The count grows through a test,
// so the tests wait for a running total and not for a fresh one.
QList<QByteArray> ptzBodies() {
  QList<QByteArray> bodies;
  for (const nbservice::HttpRequest& r : gateway().requests())
    if (r.path == kPtzPath) bodies << r.body;
  return bodies;
}

// The result is compared byte for byte, so the key order and the quoting matter: command and
// direct are strings, channelId and duration are numbers. The channel 2 and DEV0001 must match
// what popup() sets.
QByteArray cloudBody(const char* command, const char* direct) {
  return QByteArray(R"({"channelId":2,"command":")") + command + R"(","deviceId":"DEV0001","direct":")" + direct +
         R"(","duration":300000})";
}

std::vector<std::string> ptzCalls() {
  std::vector<std::string> calls;
  // A match at position 0 is a prefix test. The opening bracket is part of it, so a longer call
  // name that starts the same way is left out.
  for (const std::string& c : Strevo::Testing::callLog())
    if (c.rfind("PtzMoveControl(", 0) == 0) calls.push_back(c);
  return calls;
}

// The popup's panel, its events recorded as "direction,action".
class Pad : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&m_widget, &QPTZWidget::sgnPtzBtnEvent,
                     [this](int d, int a) { m_events << QString("%1,%2").arg(d).arg(a); });
  }
  // Points are in the pad's own coordinates, not the panel's, because the event goes straight to
  // the pad.
  void press(QPoint p) { WindowTest::press(m_widget.pad(), p); }
  void release(QPoint p) { WindowTest::release(m_widget.pad(), p); }
  // Reads 0 while no sector is held; otherwise the number of the held sector.
  int status() const { return m_widget.pad()->property("ptzStatus").toInt(); }

  QPTZWidget m_widget{nullptr, false};
  QStringList m_events;
};

class Popup : public ::testing::Test {
 protected:
  // The gateway is reset before the login, so the token belongs to this test. The gateway token
  // and the media library token differ on purpose: each path is checked against its own.
  void SetUp() override {
    gateway().reset();
    m_token = logIn();
    ConfigInfo::CBaseInfo::getInstance()->setZuvToken("zv-ptz");
    Strevo::Testing::reset();
    Strevo::Testing::Device dev;
    dev.deviceId = "DEV0001";
    Strevo::Testing::setDevice(dev);
    Strevo::IStrevo::GetInstance()->InitApi("127.0.0.1", gateway().port(), "", true);
  }
  void TearDown() override { Strevo::IStrevo::GetInstance()->UnitApi(); }
  // The caller owns the result, which has no parent: tests hold it in a unique_ptr or delete it
  // themselves. The access source picks the path: 1 goes to the media library,
  // kPtzCloudAccessSource to the gateway.
  QPTZManager* popup(int accessSource) {
    auto* p = new QPTZManager(nullptr, false);
    p->onSetPTZParams("DEV0001", 2, accessSource);
    return p;
  }
  QString m_token;
};

}  // namespace

TEST(PtzCodes, BothTables) {
  // The two tables differ: direction 11 is 8 for the library and 9 for the gateway. The last three
  // rows are directions outside the tables. They give 10, the same code as a release, and 0 for
  // the gateway, so an unknown direction cannot start a move in the library.
  struct Case {
    int direction;
    int device;   // media library code of a press
    int gateway;  // gateway "direct"
  } cases[] = {{1, 0, 1}, {2, 1, 2}, {3, 2, 3}, {4, 3, 4}, {10, 9, 10}, {11, 8, 9}, {0, 10, 0}, {5, 10, 0}, {12, 10, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(CPTZManager::deviceCode(c.direction, kPtzPress), c.device) << c.direction;
    EXPECT_EQ(CPTZManager::deviceCode(c.direction, kPtzRelease), 10) << c.direction;
    EXPECT_EQ(CPTZManager::gatewayDirect(c.direction), c.gateway) << c.direction;
  }
}

// The rows fix the ring's borders: 48 pixels from the centre is inside and 47 is not, 99 is inside
// and 100 is not. A point exactly on a diagonal belongs to no sector, so (150, 50) at 45 degrees
// gives 0, while (151, 50) at 44.43 gives 4 and (149, 50) at 45.58 gives 1. The left sector spans
// the jump between 180 and -180, so it has to accept both signs.
TEST(PtzPad, RingAndSectors) {
  struct Case {
    QPoint at;
    float angle;  // as the widget rounds it
    int direction;
  } cases[] = {
      {{150, 100}, 0.0f, 4},      {{100, 40}, 90.0f, 1},     {{40, 100}, 180.0f, 3},   {{100, 160}, -90.0f, 2},
      {{199, 100}, 0.0f, 4},      {{100, 147}, -90.0f, 0},   {{100, 0}, 90.0f, 0},     {{100, 52}, 90.0f, 1},
      {{150, 150}, -45.0f, 0},    {{150, 50}, 45.0f, 0},     {{50, 50}, 135.0f, 0},    {{50, 150}, -135.0f, 0},
      {{151, 50}, 44.4327f, 4},   {{149, 50}, 45.5787f, 1},  {{51, 150}, -134.4213f, 2}, {{49, 150}, -135.5673f, 3},
      {{40, 101}, -179.045f, 3},  {{40, 99}, 179.045f, 3},   {{130, 100}, 0.0f, 0},    {{100, 100}, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
    // The centre has no direction to measure an angle from, so it is checked for its sector alone.
    if (c.at != QPoint(100, 100)) {
      // The second point lies right of the centre on the same row and marks 0 degrees. Angles grow
      // upwards although y grows downwards: (100, 40) is above the centre and gives 90.
      EXPECT_NEAR(QPTZWidget::padAngle(c.at, {132, 100}, {100, 100}), c.angle, 0.001);
    }
    EXPECT_EQ(QPTZWidget::padDirection(c.at), c.direction);
  }
  // The borders are exact: the angle is rounded to float before it is compared.
  EXPECT_EQ(QPTZWidget::padAngle({150, 150}, {132, 100}, {100, 100}), -45.0f);
}

TEST_F(Pad, PressesAndReleasesOnTheRingMarkTheirSector) {
  press({150, 100});
  EXPECT_EQ(status(), 4);
  release({150, 100});
  EXPECT_EQ(status(), 0);
  press({100, 147});  // the inner circle
  press({100, 0});    // the outer edge
  release({100, 0});  // nothing held: nothing to stop
  press({40, 100});
  release({100, 160});  // released in another sector: that sector's release
  // The two presses off the ring and the release with nothing held leave no event. The last pair
  // shows that a release on the ring reports the sector under the mouse, 2, and not the pressed
  // one, 3.
  EXPECT_EQ(m_events, QStringList({"4,1", "4,2", "3,1", "2,2"}));
}

TEST_F(Pad, AReleaseOffTheRingStillStopsTheMove) {
  press({100, 40});
  EXPECT_EQ(status(), 1);
  // The centre itself maps to direction 0, so the stop has to take its direction from the held
  // sector, 1.
  release({100, 100});   // the centre
  press({150, 100});
  release({420, -80});   // far off the pad: the grab still brings the release here
  EXPECT_EQ(m_events, QStringList({"1,1", "1,2", "4,1", "4,2"}));
  EXPECT_EQ(status(), 0);
}

TEST_F(Pad, ZoomButtonsAndHidingWhileHeld) {
  auto* zoomIn = m_widget.findChild<QPushButton*>("ZoomIn");
  auto* zoomOut = m_widget.findChild<QPushButton*>("ZoomOut");
  // A click emits pressed and then released, so each one gives a start and a stop.
  zoomIn->click();
  zoomOut->click();
  EXPECT_EQ(m_events, QStringList({"10,1", "10,2", "11,1", "11,2"}));
  m_events.clear();
  m_widget.show();
  // Emitting pressed alone leaves the button held from the panel's point of view, with no release
  // to follow.
  emit zoomOut->pressed();
  m_widget.hide();  // the popup goes while the button is held
  press({150, 100});
  m_widget.show();
  m_widget.hide();
  // Each hide sends one stop, for whatever is held at that moment. The second hide does not repeat
  // the zoom stop, so the held state is cleared once its stop has gone out.
  EXPECT_EQ(m_events, QStringList({"11,1", "11,2", "4,1", "4,2"}));
  EXPECT_EQ(status(), 0);
}

TEST_F(Pad, TheFormAsTheStyleSheetAddressesIt) {
  // Style sheet selectors find widgets by object name. A renamed widget would lose its styling
  // without any error, so the names are fixed here.
  EXPECT_EQ(m_widget.objectName(), "QPTZWidget");
  EXPECT_EQ(m_widget.windowTitle(), "Form");
  EXPECT_EQ(m_widget.pad()->objectName(), "PTZCtrlWidget");
  // Equal minimum and maximum fix the pad at 200 x 200, which keeps its centre at (100, 100), the
  // point the sector test measures from.
  EXPECT_EQ(m_widget.pad()->minimumSize(), QSize(200, 200));
  EXPECT_EQ(m_widget.pad()->maximumSize(), QSize(200, 200));
  EXPECT_TRUE(m_widget.testAttribute(Qt::WA_TranslucentBackground));
  for (const char* name : {"TitleWidget", "WidgetTitleLabel", "CloseBtn", "PTZWidget_2", "widget_Label", "PTZTitleLabel",
                           "PTZBgWidget", "ZoomFocusCtrlWidget", "widget_3", "FocusWidgetTitle", "ZoomBgWidget",
                           "ZoomIn", "lineWidget", "ZoomOut"})
    EXPECT_NE(m_widget.findChild<QWidget*>(name), nullptr) << name;
  QPTZWidget detached(nullptr, true);
  EXPECT_TRUE(detached.isWindow());
  EXPECT_TRUE(detached.windowFlags() & Qt::FramelessWindowHint);
  // Qt::Dialog consists of several bits and includes the window bit, so a plain non-zero test
  // would pass for any window. The masked value must equal the whole flag.
  EXPECT_EQ(detached.windowFlags() & Qt::Dialog, Qt::Dialog);
  EXPECT_FALSE(m_widget.isWindow() && m_widget.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(Popup, DevicePathMovesThroughTheMediaLibrary) {
  std::unique_ptr<QPTZManager> p(popup(1));
  Strevo::Testing::clearCallLog();
  QPTZWidget* pad = p->ptzWidget();
  WindowTest::press(pad->pad(), {40, 100});
  WindowTest::release(pad->pad(), {40, 100});
  pad->findChild<QPushButton*>("ZoomOut")->click();
  // The last number is the library code: left is 2, zoom out is 8, and both releases are 10. The
  // list is read without waiting, so the call must be made before the mouse or click handler
  // returns.
  EXPECT_EQ(ptzCalls(), std::vector<std::string>({"PtzMoveControl(DEV0001,***,2,600000,2)",
                                                  "PtzMoveControl(DEV0001,***,2,600000,10)",
                                                  "PtzMoveControl(DEV0001,***,2,600000,8)",
                                                  "PtzMoveControl(DEV0001,***,2,600000,10)"}));
  EXPECT_EQ(p->request().token, "zv-ptz");
  EXPECT_TRUE(ptzBodies().isEmpty());
}

TEST_F(Popup, CloudPathPostsTheExactBodyAndTheReleaseRepeatsItsDirection) {
  std::unique_ptr<QPTZManager> p(popup(kPtzCloudAccessSource));
  QPTZWidget* pad = p->ptzWidget();
  // Zoom in is direction 10, yet this release posts direct "1". The cloud path takes the direction
  // of a stop from the last press it remembers, and that memory starts at 1.
  pad->findChild<QPushButton*>("ZoomIn")->released();  // a release before any press
  ASSERT_TRUE(waitUntil([] { return ptzBodies().size() == 1; }));
  WindowTest::press(pad->pad(), {40, 100});
  // Waiting for each body before the next step ties every request to the action that caused it.
  ASSERT_TRUE(waitUntil([] { return ptzBodies().size() == 2; }));
  WindowTest::release(pad->pad(), {40, 100});
  ASSERT_TRUE(waitUntil([] { return ptzBodies().size() == 3; }));
  pad->findChild<QPushButton*>("ZoomOut")->click();
  ASSERT_TRUE(waitUntil([] { return ptzBodies().size() == 5; }));
  // In order: the early release, left pressed and released with "3", then zoom out pressed and
  // released with "9", its gateway code. Command "1" starts a move and "0" stops it.
  EXPECT_EQ(ptzBodies(), QList<QByteArray>({cloudBody("0", "1"), cloudBody("1", "3"), cloudBody("0", "3"),
                                            cloudBody("1", "9"), cloudBody("0", "9")}));
  const nbservice::HttpRequest last = gateway().requests().last();
  EXPECT_EQ(last.method, "POST");
  EXPECT_EQ(last.signature, "ok");
  EXPECT_EQ(last.header("Authorization"), "Bearer " + m_token.toUtf8());
  EXPECT_EQ(last.header("Content-Type"), "application/json;charset=utf-8");
  EXPECT_EQ(last.header("Accept-Language"), "zh-CN");
  Strevo::Testing::clearCallLog();
  EXPECT_TRUE(ptzCalls().empty());
}

TEST_F(Popup, CommandsReachTheGatewayInOrderAndTheReplyIsLogged) {
  // The first command's answer is slow: the stop waits for it instead of overtaking it.
  nbservice::HttpReply slow;
  slow.chunks = {R"({"code":"0",)", R"("msg":"success"})"};
  // The delay between the two chunks holds the first answer open. The check below asks for 300 ms,
  // which leaves some slack for timer error.
  slow.chunkDelayMs = 400;
  gateway().script({"POST", kPtzPath, slow, 1});
  LogCapture log;
  std::unique_ptr<QPTZManager> p(popup(kPtzCloudAccessSource));
  QList<qint64> arrivals;
  QObject scope;  // the connection ends with the test
  QObject::connect(&gateway(), &nbservice::GatewayServer::requestAnswered, &scope,
                   [&](const QByteArray&, const QByteArray& path, int) {
                     if (path == kPtzPath) arrivals << QDateTime::currentMSecsSinceEpoch();
                   });
  // Press and release follow each other without a wait, so the stop is issued while the first
  // answer is still unfinished.
  WindowTest::press(p->ptzWidget()->pad(), {150, 100});
  WindowTest::release(p->ptzWidget()->pad(), {150, 100});
  ASSERT_TRUE(waitUntil([] { return ptzBodies().size() == 2; }));
  EXPECT_EQ(ptzBodies(), QList<QByteArray>({cloudBody("1", "4"), cloudBody("0", "4")}));
  ASSERT_EQ(arrivals.size(), 2);
  EXPECT_GE(arrivals[1] - arrivals[0], 300);  // after the first answer ended
  ASSERT_TRUE(waitUntil([&] {
    return log.texts(4).filter("PtzMoveControlPlexaDev response!").size() >= 1;
  }));
  ASSERT_TRUE(waitUntil([&] { return log.texts(4).filter("success").size() == 2; }));
  // This line belongs to the stop: command is 0, and the reply has a "data" key that the scripted
  // first answer lacks.
  EXPECT_TRUE(log.texts(4).contains(
      R"(PtzMoveControlPlexaDev response! direct = [4],command = [0],code = 0, strBuffer = {"code":"0","data":null,"msg":"success"})"))
      << log.texts(4).join("\n").toStdString();
}

TEST_F(Popup, ClosingOrDeletingThePopupWhileHeldSendsTheStop) {
  QSignalSpy hubClose(CGlobalEvent::getInstance(), &CGlobalEvent::sgnPTZWidgetClose);
  auto* p = popup(kPtzCloudAccessSource);
  p->show();
  WindowTest::press(p->ptzWidget()->pad(), {100, 40});
  p->findChild<QPushButton*>("CloseBtn")->click();
  EXPECT_EQ(hubClose.count(), 1);
  EXPECT_FALSE(p->isVisible());
  // Two bodies are the press and the stop sent by closing; the mouse was never released.
  ASSERT_TRUE(waitUntil([] { return ptzBodies().size() == 2; }));
  EXPECT_EQ(ptzBodies().last(), cloudBody("0", "1"));

  // Deleted while held, right after the press went out: the stop still arrives.
  p->show();
  WindowTest::press(p->ptzWidget()->pad(), {100, 160});
  // The wait that follows runs after the popup is gone, so sending the stop must not depend on the
  // popup still existing.
  delete p;
  ASSERT_TRUE(waitUntil([] { return ptzBodies().size() == 4; }));
  // The first two bodies come from the closing half of the test and are skipped.
  EXPECT_EQ(ptzBodies().mid(2), QList<QByteArray>({cloudBody("1", "2"), cloudBody("0", "2")}));

  std::unique_ptr<QPTZManager> device(popup(1));
  Strevo::Testing::clearCallLog();
  WindowTest::press(device->ptzWidget()->pad(), {150, 100});
  device.reset();
  // The library path has no queue to wait for here: the stop, code 10, must already be logged when
  // the destructor has finished.
  EXPECT_EQ(ptzCalls(), std::vector<std::string>({"PtzMoveControl(DEV0001,***,2,600000,3)",
                                                  "PtzMoveControl(DEV0001,***,2,600000,10)"}));
}

TEST_F(Popup, DetachedPanelFollowsThePopupAndFillsIt) {
  QWidget host;
  host.resize(800, 600);
  host.show();
  // Declared after the host, so it is destroyed first. In the other order the host would try to
  // delete a child that lives on the stack.
  QPTZManager p(&host, true);
  p.show();
  EXPECT_TRUE(p.isForFullScreenVideo());
  EXPECT_TRUE(p.ptzWidget()->isWindow());
  p.resize(298, 426);
  EXPECT_EQ(p.ptzWidget()->size(), QSize(298, 426));
  p.move(150, 60);
  // A detached panel is a window of its own and does not move with the popup by itself, so the
  // popup has to pass on its position and size.
  EXPECT_EQ(p.ptzWidget()->pos(), QPoint(150, 60));
  QPTZManager inside(&host, false);
  inside.show();
  inside.move(30, 40);
  // An embedded panel's position is relative to the popup, so it must stay at the origin. Copying
  // the popup's position here would shift it twice.
  EXPECT_EQ(inside.ptzWidget()->pos(), QPoint(0, 0));
}
