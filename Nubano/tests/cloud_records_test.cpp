// The video records crossing queued connections between threads, and the event hub.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "CommonUI/VideoWnd/VideoRecords.h"
#include "ConfigInfo/CUserConfig.h"
#include "cloud_support.h"
#include "main/CEventHub.h"

namespace {

// Checks that the video records keep their values when Qt copies them between threads, and that
// the event hub is one object reaching its listeners. Source emits each record type, queued
// connections carry the copies to Sink in a worker thread, and the test compares what Sink kept
// once the worker has stopped. Further tests pin the default values, the type names queued
// delivery depends on, and the user setting that a window record picks up when it is built.
ChannelInfo_t sampleChannel() {
  ChannelInfo_t c;
  c.shopCode = "S1";
  c.shopName = "Shop";
  c.token = "tk";
  c.deviceId = "DEV_1";
  c.deviceName = "Cam";
  c.devAbility = "WORKMV1,CloseCamera";
  c.chnAbility = "PT,ChnSiren";
  c.deviceModel = "NVR-8";
  c.brand = "acme";
  c.platForm = 3;
  c.accessSource = 11;
  c.account = "admin";
  c.password = "pw";
  c.wndId = 4;
  c.channelId = 2;
  c.channelName = "Door";
  // Zero differs from the default of 1, so a record that arrived default-built instead of copied
  // would fail same().
  c.definitionMode = 0;
  c.isOnline = 1;
  c.parentIsOnline = 4;
  c.valid = true;
  c.lowPowerState = 2;
  c.lowPowerFlag = true;
  return c;
}

// Compares field by field, so a field added to the record goes unchecked until it is listed here
// and given a value in sampleChannel().
bool same(const ChannelInfo_t& a, const ChannelInfo_t& b) {
  return a.shopCode == b.shopCode && a.shopName == b.shopName && a.token == b.token && a.deviceId == b.deviceId &&
         a.deviceName == b.deviceName && a.devAbility == b.devAbility && a.chnAbility == b.chnAbility &&
         a.deviceModel == b.deviceModel && a.brand == b.brand && a.platForm == b.platForm &&
         a.accessSource == b.accessSource && a.account == b.account && a.password == b.password &&
         a.wndId == b.wndId && a.channelId == b.channelId && a.channelName == b.channelName &&
         a.definitionMode == b.definitionMode && a.isOnline == b.isOnline && a.parentIsOnline == b.parentIsOnline &&
         a.valid == b.valid && a.lowPowerState == b.lowPowerState && a.lowPowerFlag == b.lowPowerFlag;
}

}  // namespace

// Lives in a worker thread and keeps what arrives.
class Sink : public QObject {
  Q_OBJECT
 public:
  ChannelInfo_t channel;
  VideoWndInfo_t wnd;
  // Kept apart from wnd so that the connection made by the alias name is checked on its own.
  VideoWndInfo_t wndByAlias;
  VideoEnc_t enc;
  RecordQueryResult_t query;
  QueryRecordBitmapResult_t bitmap;
  DevicePrivacyModeStatus_t privacy;
  channelSnapShotInfo_t snap;
  ChannelPTZParams_t ptz;
  VideoStatus_t status;
  VideoTalkStatus_t talk;
  // Atomic because the test thread polls it while the worker is still delivering.
  std::atomic<int> count{0};
  // Holds the thread of the latest delivery only, since each slot overwrites it.
  QThread* seenOn = nullptr;

 public slots:
  void onChannel(ChannelInfo_t v) { keep(channel, v); }
  void onWnd(VideoWndInfo_t v) { keep(wnd, v); }
  void onWndAlias(VideoWndInfo v) { keep(wndByAlias, v); }
  void onEnc(VideoEnc_t v) { keep(enc, v); }
  void onQuery(RecordQueryResult_t v) { keep(query, v); }
  void onBitmap(QueryRecordBitmapResult_t v) { keep(bitmap, v); }
  void onPrivacy(DevicePrivacyModeStatus_t v) { keep(privacy, v); }
  void onSnap(channelSnapShotInfo_t v) { keep(snap, v); }
  void onPtz(ChannelPTZParams_t v) { keep(ptz, v); }
  void onStatus(VideoStatus_t v) { keep(status, v); }
  void onTalk(VideoTalkStatus_t v) { keep(talk, v); }

 private:
  // Shared by all slots and run in the worker thread. The count goes up last, so once the test
  // reads 11, the stored values and seenOn of those deliveries are already written.
  template <class T>
  void keep(T& slot, const T& v) {
    slot = v;
    seenOn = QThread::currentThread();
    ++count;
  }
};

// Needs no code of its own: moc generates the signal bodies. Parameters are passed by value, and a
// queued connection stores a further copy of each in the posted event.
class Source : public QObject {
  Q_OBJECT
 signals:
  void sgnChannel(ChannelInfo_t);
  void sgnWnd(VideoWndInfo_t);
  void sgnWndAlias(VideoWndInfo);
  void sgnEnc(VideoEnc_t);
  void sgnQuery(RecordQueryResult_t);
  void sgnBitmap(QueryRecordBitmapResult_t);
  void sgnPrivacy(DevicePrivacyModeStatus_t);
  void sgnSnap(channelSnapShotInfo_t);
  void sgnPtz(ChannelPTZParams_t);
  void sgnStatus(VideoStatus_t);
  void sgnTalk(VideoTalkStatus_t);
};

TEST(VideoRecords, Defaults) {
  // Building a VideoWndInfo_t takes recordSource from the user configuration, so the program
  // folder is set up before the first record.
  cloudtest::useProgramFolder();
  const ChannelInfo_t c;
  EXPECT_EQ(c.brand, "general");
  EXPECT_EQ(c.platForm, -1);
  EXPECT_EQ(c.wndId, -1);
  EXPECT_EQ(c.channelId, -1);
  EXPECT_EQ(c.definitionMode, 1);
  EXPECT_FALSE(c.valid);
  const VideoWndInfo_t w;
  EXPECT_TRUE(w.recordStartTime.isNull());
  EXPECT_EQ(w.speed, 1);
  EXPECT_EQ(w.videoEnc.width, 0);
  const RecordInfo_t r;
  EXPECT_EQ(r.index, -1);
  const RecordQueryResult_t q;
  EXPECT_EQ(q.wndIndex, -1);
  EXPECT_EQ(q.requesterId, -1);
  EXPECT_EQ(q.result, -1);
  const QueryRecordBitmapResult_t b;
  EXPECT_EQ(b.year, 2021);
  EXPECT_EQ(b.month, 1);
  const DevicePrivacyModeStatus_t p;
  EXPECT_EQ(p.code, "0");
  EXPECT_EQ(p.status, "off");
  EXPECT_EQ(ChannelPTZParams_t().accessSource, -1);
  EXPECT_EQ(VideoStatus_t().status, -1);
  EXPECT_EQ(VideoStatus_t().code, -1);
  EXPECT_EQ(VideoTalkStatus_t().operation, -1);
  EXPECT_EQ(VideoEnc_t(640, 480).height, 480);
  EXPECT_EQ(channelSnapShotInfo_t().channelId, 0);
  // Qt finds the argument types of a queued connection by name, and an unregistered name cannot be
  // queued. The list therefore holds both spellings of the window record.
  for (const char* name : {"ChannelInfo_t", "VideoWndInfo", "VideoWndInfo_t", "VideoEnc_t", "RecordQueryResult_t",
                           "QueryRecordBitmapResult_t", "DevicePrivacyModeStatus_t", "channelSnapShotInfo_t",
                           "ChannelPTZParams_t", "VideoStatus_t", "VideoTalkStatus_t"})
    EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
  // The alias must give the same type id; with two ids the signal and slot spelled differently
  // below would not be one type to Qt.
  EXPECT_EQ(QMetaType::type("VideoWndInfo"), QMetaType::type("VideoWndInfo_t"));
}

// The setting is read once, in the constructor: the record built while RecType was 0 still says 0
// after the setting has changed to 1.
TEST(VideoRecords, RecordSourceFollowsTheUserSettingAtBuildTime) {
  cloudtest::useProgramFolder();
  ConfigInfo::CUserConfig* config = ConfigInfo::CUserConfig::getInstance();
  // Starts from the current settings and changes RecType alone, so the other recording settings
  // are written back as they were.
  ConfigInfo::RecordConfig rc = config->getRecordConfig();
  rc.RecType = 0;
  config->setRecordConfig(rc);
  const VideoWndInfo_t before;
  rc.RecType = 1;
  config->setRecordConfig(rc);
  const VideoWndInfo_t after;
  EXPECT_EQ(before.recordSource, 0);
  EXPECT_EQ(after.recordSource, 1);
  // The configuration is a singleton that outlives this test, so RecType goes back to 0 for the
  // tests that follow.
  rc.RecType = 0;
  config->setRecordConfig(rc);
}

TEST(VideoRecords, EveryRecordCrossesAQueuedConnection) {
  cloudtest::useProgramFolder();
  QThread worker;
  // The default QThread runs an event loop, which is what takes the queued calls and invokes the
  // slots.
  worker.start();
  Sink sink;
  // A queued slot runs in the thread its receiver belongs to; without this move the slots would
  // run in the test thread and seenOn would not match.
  sink.moveToThread(&worker);
  Source src;
  // Forces queueing for each connection, so that delivery depends on the registered types and not
  // on Qt's choice of connection.
  const auto q = Qt::QueuedConnection;
  QObject::connect(&src, &Source::sgnChannel, &sink, &Sink::onChannel, q);
  QObject::connect(&src, &Source::sgnWnd, &sink, &Sink::onWnd, q);
  // By name, as old-style connections and the alias spell it.
  ASSERT_TRUE(QObject::connect(&src, SIGNAL(sgnWndAlias(VideoWndInfo)), &sink, SLOT(onWndAlias(VideoWndInfo_t)), q));
  QObject::connect(&src, &Source::sgnEnc, &sink, &Sink::onEnc, q);
  QObject::connect(&src, &Source::sgnQuery, &sink, &Sink::onQuery, q);
  QObject::connect(&src, &Source::sgnBitmap, &sink, &Sink::onBitmap, q);
  QObject::connect(&src, &Source::sgnPrivacy, &sink, &Sink::onPrivacy, q);
  QObject::connect(&src, &Source::sgnSnap, &sink, &Sink::onSnap, q);
  QObject::connect(&src, &Source::sgnPtz, &sink, &Sink::onPtz, q);
  QObject::connect(&src, &Source::sgnStatus, &sink, &Sink::onStatus, q);
  QObject::connect(&src, &Source::sgnTalk, &sink, &Sink::onTalk, q);

  const ChannelInfo_t channel = sampleChannel();
  VideoWndInfo_t wnd;
  wnd.channelInfo = channel;
  wnd.recording = true;
  // A null start time is the default, so a real one is needed to show that the field was copied.
  wnd.recordStartTime = QDateTime::fromSecsSinceEpoch(1700000000);
  wnd.talking = wnd.audioOn = wnd.paused = wnd.bPTZWidgetShow = wnd.lightOn = wnd.sirenOn = true;
  wnd.thumbnailPath = "t.jpg";
  wnd.recordFilePath = "r.mp4";
  wnd.snapshotFilePath = "s.jpg";
  wnd.playMode = 1;
  wnd.recordSource = 1;
  wnd.speed = 4;
  wnd.videoEnc = VideoEnc_t(1920, 1080);
  wnd.messageVideo = true;
  RecordQueryResult_t query;
  query.wndIndex = 3;
  query.recordSource = 1;
  query.requesterId = 200;
  query.beginTime = "2026-12-17 22:00:00";
  query.endTime = "2026-12-18 23:59:59";
  query.queryTime = 1797552000;
  query.purpose = 2;
  query.result = 5;
  query.answerNo = 2;
  query.lastAnswer = query.newRecords = true;
  // The positional values follow the field order of RecordInfo_t. 1LL << 40 is 1099511627776, too
  // large for 32 bits, so extraValue would come back changed if it were narrowed on the way.
  query.records.push_back(RecordInfo_t{"id1", "2026-12-18 01:00:00", "2026-12-18 01:10:00", "x1", "x2", 1LL << 40, 7, 9});
  QueryRecordBitmapResult_t bitmap;
  bitmap.result = 1;
  bitmap.year = 2026;
  bitmap.month = 12;
  bitmap.bitmap = "0101";
  DevicePrivacyModeStatus_t privacy;
  privacy.code = "DM0003";
  privacy.message = "offline";
  privacy.status = "on";
  channelSnapShotInfo_t snap;
  snap.filePath = "/tmp/a.jpg";
  snap.fileData = "QUJD";
  snap.deviceId = "DEV_1";
  snap.channelId = 2;
  ChannelPTZParams_t ptz;
  ptz.deviceId = "DEV_1";
  ptz.channelId = 2;
  ptz.fullScreen = ptz.showPTZ = true;
  ptz.accessSource = 11;
  VideoStatus_t status;
  status.status = 6;
  status.playState = 3;
  status.message = "size";
  status.code = 0;
  status.width = 1280;
  status.height = 720;
  VideoTalkStatus_t talk;
  // Zero is a meaningful value to send here: operation defaults to -1, so reading back 0 proves
  // the copy.
  talk.status = 0;
  talk.operation = 0;

  // Each emit only posts an event and returns; the slot runs later, on the copy made now.
  emit src.sgnChannel(channel);
  emit src.sgnWnd(wnd);
  // The same record goes out a second time, through the signal declared with the alias.
  emit src.sgnWndAlias(wnd);
  emit src.sgnEnc(VideoEnc_t(320, 240));
  emit src.sgnQuery(query);
  emit src.sgnBitmap(bitmap);
  emit src.sgnPrivacy(privacy);
  emit src.sgnSnap(snap);
  emit src.sgnPtz(ptz);
  emit src.sgnStatus(status);
  emit src.sgnTalk(talk);
  // Eleven signals are emitted once each, so 11 means that every record has arrived.
  ASSERT_TRUE(cloudtest::waitUntil([&] { return sink.count == 11; }));
  worker.quit();
  // After the worker has finished, nothing else touches sink, so its plain fields can be read here
  // without a lock. It must also have stopped before sink, a local object, is destroyed.
  worker.wait();

  EXPECT_EQ(sink.seenOn, &worker);
  EXPECT_TRUE(same(sink.channel, channel));
  // Both routes, by the type's own name and by its alias, must deliver the identical window
  // record.
  for (const VideoWndInfo_t* got : {&sink.wnd, &sink.wndByAlias}) {
    EXPECT_TRUE(same(got->channelInfo, channel));
    EXPECT_EQ(got->recordStartTime, wnd.recordStartTime);
    EXPECT_TRUE(got->recording && got->talking && got->audioOn && got->paused && got->bPTZWidgetShow &&
                got->lightOn && got->sirenOn && got->messageVideo);
    EXPECT_EQ(got->thumbnailPath, "t.jpg");
    EXPECT_EQ(got->recordFilePath, "r.mp4");
    EXPECT_EQ(got->snapshotFilePath, "s.jpg");
    EXPECT_EQ(got->playMode, 1);
    EXPECT_EQ(got->recordSource, 1);
    EXPECT_EQ(got->speed, 4);
    EXPECT_EQ(got->videoEnc.width, 1920);
    EXPECT_EQ(got->videoEnc.height, 1080);
  }
  EXPECT_EQ(sink.enc.width, 320);
  EXPECT_EQ(sink.query.wndIndex, 3);
  EXPECT_EQ(sink.query.requesterId, 200);
  EXPECT_EQ(sink.query.endTime, query.endTime);
  EXPECT_EQ(sink.query.queryTime, query.queryTime);
  EXPECT_EQ(sink.query.purpose, 2);
  EXPECT_EQ(sink.query.answerNo, 2);
  EXPECT_TRUE(sink.query.lastAnswer && sink.query.newRecords);
  // Stops the test on a wrong size, because the checks below index the first element.
  ASSERT_EQ(sink.query.records.size(), 1u);
  EXPECT_EQ(sink.query.records[0].recordId, "id1");
  EXPECT_EQ(sink.query.records[0].extraValue, 1LL << 40);
  EXPECT_EQ(sink.query.records[0].index, 7);
  EXPECT_EQ(sink.query.records[0].extraFlag, 9);
  EXPECT_EQ(sink.bitmap.bitmap, "0101");
  EXPECT_EQ(sink.bitmap.month, 12);
  EXPECT_EQ(sink.privacy.code, "DM0003");
  EXPECT_EQ(sink.privacy.status, "on");
  EXPECT_EQ(sink.snap.fileData, "QUJD");
  EXPECT_EQ(sink.snap.channelId, 2);
  EXPECT_EQ(sink.ptz.deviceId, "DEV_1");
  EXPECT_TRUE(sink.ptz.fullScreen && sink.ptz.showPTZ);
  EXPECT_EQ(sink.ptz.accessSource, 11);
  EXPECT_EQ(sink.status.status, 6);
  EXPECT_EQ(sink.status.playState, 3);
  EXPECT_EQ(sink.status.height, 720);
  EXPECT_EQ(sink.talk.status, 0);
  EXPECT_EQ(sink.talk.operation, 0);
}

// Covers two properties: threads racing for the hub get the same object, and each connected
// receiver gets each event with its arguments intact.
TEST(EventHub, OneHubDeliversToEveryListener) {
  cloudtest::app();
  std::vector<CGlobalEvent*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes its own element, so the vector needs no lock. The index is captured by
  // value because the loop goes on changing it while the threads run.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = CGlobalEvent::getInstance(); });
  for (auto& t : threads) t.join();
  for (CGlobalEvent* p : seen) EXPECT_EQ(p, CGlobalEvent::getInstance());

  CGlobalEvent* hub = CGlobalEvent::getInstance();
  // These are the context objects of the connections. The hub outlives the test, and destroying
  // them cuts the connections, so no later event can call a lambda that refers to locals of this
  // test.
  QObject a, b;
  QList<QPair<int, QString>> gotA, gotB;
  QObject::connect(hub, &CGlobalEvent::sgnUpdateWndInfo, &a,
                   [&](int w, QString f, QVariant v) { gotA << qMakePair(w, f + "=" + v.toString()); });
  QObject::connect(hub, &CGlobalEvent::sgnUpdateWndInfo, &b,
                   [&](int w, QString f, QVariant v) { gotB << qMakePair(w, f + "=" + v.toString()); });
  hub->emitUpdateWndInfo(1, "bPTZWidgetShow", true);
  hub->emitUpdateWndInfo(2, "bPTZWidgetShow", false);
  // The receivers live in the emitting thread, so the lambdas have run by the time emit returns
  // and no event loop is needed.
  EXPECT_EQ(gotA.size(), 2);
  EXPECT_EQ(gotA, gotB);
  // The QVariant holding true turns into the text "true", which gives window 1 the entry
  // "bPTZWidgetShow=true".
  EXPECT_EQ(gotA[0], qMakePair(1, QStringLiteral("bPTZWidgetShow=true")));

  QList<QPoint> moves;
  QObject::connect(hub, &CGlobalEvent::sgnSorvaneMainWidgetMove, &a, [&](const QPoint& p) { moves << p; });
  QObject::connect(hub, &CGlobalEvent::sgnSorvaneMainWidgetMove, &b, [&](const QPoint& p) { moves << p; });
  emit hub->sgnSorvaneMainWidgetMove(QPoint(5, -3));
  // Both receivers append to one list, so a single emit leaves two equal points.
  EXPECT_EQ(moves, (QList<QPoint>{QPoint(5, -3), QPoint(5, -3)}));

  int sound = 0, light = 0, close = 0;
  ChannelPTZParams_t ptzSeen;
  // Folds the arguments into one number that shows whether they all arrived: 3 + 1 + 30 = 34, with
  // true counting as 1.
  QObject::connect(hub, &CGlobalEvent::sgnUpdateSoundAlarmBtnState, &a, [&](int w, bool on, int s) { sound = w + on + s; });
  // The factor keeps window and state apart: window 2 switched on gives 2 * 10 + 1 = 21.
  QObject::connect(hub, &CGlobalEvent::sgnUpdateLightAlarmBtnState, &a, [&](int w, bool on) { light = w * 10 + on; });
  QObject::connect(hub, &CGlobalEvent::sgnPTZWidgetClose, &a, [&] { ++close; });
  QObject::connect(hub, &CGlobalEvent::sgnSelectWndInfo, &a, [&](ChannelPTZParams_t p) { ptzSeen = p; });
  hub->emitUpdateSoundAlarmBtnState(3, true, 30);
  hub->emitUpdateLightAlarmBtnState(2, true);
  hub->emitPTZWidgetClose();
  ChannelPTZParams_t ptz;
  ptz.deviceId = "D";
  ptz.showPTZ = true;
  hub->emitSelectWndInfo(ptz);
  EXPECT_EQ(sound, 34);
  EXPECT_EQ(light, 21);
  EXPECT_EQ(close, 1);
  EXPECT_EQ(ptzSeen.deviceId, "D");
  EXPECT_TRUE(ptzSeen.showPTZ);
}

#include "cloud_records_test.moc"
