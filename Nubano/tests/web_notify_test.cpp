// Page notifications: the envelope, the params of each notification, the shared id counter.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "Web/CWebNotifier.h"

using namespace Web;

namespace {
// Drives CWebNotifier through a callback that stores each sent text, then parses the text back and
// compares envelope and params. Sample records carry marker values in fields that must not be
// sent, and the table test searches every text for them. Ids come from a counter shared by all
// notifiers in the process, so the tests compare neighbouring ids rather than fixed numbers, and
// the last test draws ids from three threads at once.
struct Captured {
  QStringList texts;
  // The lambda holds this, so a copied or moved object would still write into the first one's
  // list.
  CWebNotifier notifier{[this](const QString& t) { texts << t; }};
  QJsonObject last() const { return QJsonDocument::fromJson(texts.last().toUtf8()).object(); }
};
// One window record, read by both window notifications under their own key spellings.
Web::PlayWndInfo window() {
  Web::PlayWndInfo w;
  w.wndID = 2;
  w.module = 1;
  w.status = 5;
  w.channel.deviceId = "D1";
  w.channel.channelId = 3;
  w.channel.shopCode = "S1";
  w.channel.shopName = "Shop";
  w.channel.definitionMode = 0;
  // A marker: the table test fails if this text shows up in any notification.
  w.channel.password = "never-sent";
  return w;
}

channelSnapShotInfo_t snapshot() {
  channelSnapShotInfo_t s;
  s.filePath = "/tmp/not-sent.jpg";
  s.deviceId = "D1";
  s.channelId = 4;
  return s;  // fileData left empty
}
}  // namespace

TEST(WebNotify, EnvelopeAndCompactText) {
  // An explicit id is used as given. QJsonObject keeps its keys sorted, which makes the exact text
  // comparison below stable.
  const QJsonObject e = buildRpcEnvelope("X", true, false, 77);
  EXPECT_EQ(toJsonText(e), R"({"async":true,"id":77,"method":"X","result":false})");
  // An id of -1 asks for the next value of the shared counter, so nothing else may draw an id
  // between these two calls.
  const int a = buildRpcEnvelope("X", false, true, -1).value("id").toInt();
  const int b = buildRpcEnvelope("X", false, true, -1).value("id").toInt();
  EXPECT_GE(a, 1);
  EXPECT_EQ(b, a + 1);
}

// Each of the eleven notifications: method, params as JSON, and the envelope every one carries.
TEST(WebNotify, NotificationsTable) {
  struct Case {
    const char* method;
    std::function<void(CWebNotifier&)> send;
    const char* params;
  };
  // The params are compared as text, so their keys must be written compactly and in sorted order,
  // capitals before small letters. The two window rows use one record but differ in spelling:
  // deviceID and status in one, deviceId and videoStatus in the other.
  const Case cases[] = {
      {"ReplyClientInfo",
       [](CWebNotifier& n) { n.replyClientInfo({"52:54:00:12:34:56", "V1.001.0000000.0.R", "WV_WINDOWS10", 64}); },
       R"({"macAddr":"52:54:00:12:34:56","sysBit":64,"sysVersion":"WV_WINDOWS10","version":"V1.001.0000000.0.R"})"},
      {"MenuClicked", [](CWebNotifier& n) { n.notifyMenuClicked("videoSurveillance", "/video"); },
       R"({"menuCode":"videoSurveillance","menuPath":"/video"})"},
      {"FullScreen", [](CWebNotifier& n) { n.notifyFullScreen(true); }, R"({"bFullScreen":true})"},
      {"VideoStatusChanged", [](CWebNotifier& n) { n.notifyVideoStatusChanged(window()); },
       R"({"channelID":3,"definitionMode":0,"deviceID":"D1","module":1,"shopCode":"S1","status":5,"wndID":2})"},
      {"PlayWndSelected", [](CWebNotifier& n) { n.notifyPlayWndSelected(window()); },
       R"({"channelID":3,"deviceId":"D1","module":1,"shopCode":"S1","shopName":"Shop","videoStatus":5,"wndID":2})"},
      {"RemoteOpenDoor", [](CWebNotifier& n) { n.notifyRemoteOpenDoor(); }, "{}"},
      {"SendFileData", [](CWebNotifier& n) { n.notifySendFileData(snapshot()); },
       R"({"ChannelId":4,"DeviceId":"D1","fileData":""})"},
      {"ReplyMessageNotify", [](CWebNotifier& n) { n.notifyReplyMessageNotify("M-1"); }, R"({"messageID":"M-1"})"},
      {"RightClickCloseAPP", [](CWebNotifier& n) { n.notifyRightClickCloseApp(); }, "{}"},
      {"WebP2pState", [](CWebNotifier& n) { n.notifyWebP2pState(0); }, R"({"state":0})"},
      {"NotifyPrivacyPolicyVersionUpdate", [](CWebNotifier& n) { n.notifyPrivacyPolicyVersionUpdate(); }, "{}"},
  };
  Captured cap;
  // Zero means that no id has been seen yet, which works because the ids start at 1 or above.
  int previousId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    c.send(cap.notifier);
    const QJsonObject o = cap.last();
    EXPECT_EQ(o.keys(), QStringList({"async", "id", "method", "params", "result"}));
    EXPECT_EQ(o.value("method").toString(), c.method);
    EXPECT_EQ(o.value("result"), QJsonValue(true));
    EXPECT_EQ(o.value("async"), QJsonValue(false));
    // Without this check, a missing params would turn into an empty object and match the "{}"
    // rows.
    ASSERT_TRUE(o.value("params").isObject());  // also where it is empty
    EXPECT_EQ(QJsonDocument(o.value("params").toObject()).toJson(QJsonDocument::Compact), QByteArray(c.params));
    const int id = o.value("id").toInt();
    if (previousId) {
      EXPECT_EQ(id, previousId + 1);
    }
    previousId = id;
    EXPECT_FALSE(cap.texts.last().contains('\n'));
    EXPECT_FALSE(cap.texts.last().contains("never-sent"));
    EXPECT_FALSE(cap.texts.last().contains("not-sent.jpg"));
  }
  EXPECT_EQ(cap.texts.size(), 11);
}

// Both the queue thread and the GUI thread notify: no id is ever handed out twice.
TEST(WebNotify, IdsUniqueAcrossThreads) {
  std::mutex m;
  std::set<int> ids;
  int total = 0;
  // Each thread has its own notifier and list, so sending needs no lock and the id counter is the
  // only contended part under test.
  auto worker = [&] {
    std::vector<int> mine;
    CWebNotifier n([&](const QString& t) {
      mine.push_back(QJsonDocument::fromJson(t.toUtf8()).object().value("id").toInt());
    });
    for (int i = 0; i < 2000; ++i) n.notifyWebP2pState(i & 1);
    // Taken only for merging, so the lock does not serialise the sending loops.
    std::lock_guard<std::mutex> lock(m);
    for (int id : mine) ids.insert(id);
    total += static_cast<int>(mine.size());
  };
  std::thread a(worker), b(worker), c(worker);
  a.join();
  b.join();
  c.join();
  // The total of 3 * 2000 shows that no message was lost, and the equal set size shows that no id
  // was repeated. Both are read without the lock because the threads have been joined.
  EXPECT_EQ(total, 6000);
  EXPECT_EQ(static_cast<int>(ids.size()), 6000);
}
