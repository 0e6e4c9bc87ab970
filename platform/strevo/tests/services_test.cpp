// Talk, snapshots, recordings, device registration, the P2P web port, PTZ and the call log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>

#include "StrevoTestSupport.h"

namespace {

using namespace strevotest;

// Tests what surrounds the picture itself, again with scripted devices. Talk and web port
// requests, once accepted, return 0 and deliver their outcome later to an observer, so the tests
// wait for the number of recorded events to grow. Snapshots and recordings need a play that has
// reached PLAYING. Outcomes are also checked from outside the library: the picture is read back
// from disk, the web page is fetched over a socket and the call log is compared as text. Observers
// added by hand are removed before they leave scope.
constexpr HWND kWindow = 0x5301;

struct TalkEvent {
  int result;
  int operation;
  // Kept only to compare its address with the one passed to StartTalk; it is not dereferenced.
  void* player;
};

// Records talk notifications in order of arrival. The lock is needed because they can arrive while
// the test thread is reading.
class TalkEvents : public Strevo::ITalkObserver {
 public:
  void NotifyTalkState(int result, int operation, void* player) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(TalkEvent{result, operation, player});
  }
  // Returns a copy made under the lock, so a test can index the result while further events come
  // in.
  std::vector<TalkEvent> events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  // Waits for at least n events, so an extra one does not stall it; tests that need an exact
  // number compare the size themselves.
  bool waitForCount(size_t n) const {
    return nbtest::waitUntil([&] { return events().size() >= n; });
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<TalkEvent> m_events;
};

bool contains(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// GET / from 127.0.0.1:port; the whole answer, or empty when nothing listens.
std::string httpGet(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  std::string answer;
  // Limits each receive to 2 seconds. If the server keeps the connection open, recv then fails,
  // the loop ends and the part already received is returned.
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // A refused connection skips the exchange and leaves the answer empty, which the web port test
  // relies on after clearing a mapping.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

class StrevoServices : public StrevoTest {};

// InitAudioTalk hands out one object and counts its users; each UnitAudioTalk gives one use back.
// Two calls make 2 references, the first release keeps the object alive, the second ends it, and a
// third must not push the count below 0.
TEST_F(StrevoServices, TalkObjectIsSharedCountedAndReleasedByItsLastUser) {
  auto* first = api()->InitAudioTalk();
  auto* second = api()->InitAudioTalk();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Strevo::Testing::liveObjects().talkRefs, 2);
  api()->UnitAudioTalk();
  EXPECT_TRUE(Strevo::Testing::liveObjects().talkAlive);
  api()->UnitAudioTalk();
  EXPECT_FALSE(Strevo::Testing::liveObjects().talkAlive);
  api()->UnitAudioTalk();  // one too many: harmless
  EXPECT_EQ(Strevo::Testing::liveObjects().talkRefs, 0);
  Strevo::Testing::setCreateFails(false, true);
  EXPECT_EQ(api()->InitAudioTalk(), nullptr);
  // A failed creation must not count as a user, or the object would need a release nobody owes.
  EXPECT_EQ(Strevo::Testing::liveObjects().talkRefs, 0);
}

// Runs two talks through one observer, and the event numbers carry across both: start and stop of
// the first are 1 and 2, start and break of the second are 3 and 4.
TEST_F(StrevoServices, TalkAnswersStopsAndBreaksWithTheDevice) {
  Strevo::Testing::Device d = device("dev1");
  d.openDelayMs = 30;
  Strevo::Testing::setDevice(d);
  auto* talk = api()->InitAudioTalk();
  TalkEvents events;
  talk->addObserver(&events);
  // Only the address matters: it is passed to StartTalk and must come back unchanged in the
  // notification.
  int handle = 0;
  EXPECT_EQ(talk->StartSampleAudio(), 0);  // nothing established yet
  ASSERT_EQ(talk->StartTalk("tok", "dev1", -1, &handle), 0);
  // Talking counts from the accepted start, before the device has answered, which is why a second
  // start is already busy.
  EXPECT_TRUE(talk->IsTalking());
  EXPECT_EQ(talk->StartTalk("tok", "dev1", -1, &handle), Strevo::STREVO_ERR_BUSY);
  ASSERT_TRUE(events.waitForCount(1));
  EXPECT_EQ(events.events()[0].result, 0);
  EXPECT_EQ(events.events()[0].operation, Strevo::TALK_OP_START);
  EXPECT_EQ(events.events()[0].player, &handle);
  // Sampling returned 0 before the talk was established and returns 1 now, so 1 means success for
  // this call, unlike StartTalk, where 0 does.
  EXPECT_EQ(talk->StartSampleAudio(), 1);
  EXPECT_EQ(talk->OpenSound(), 1);
  EXPECT_EQ(talk->StopSampleAudio(), 0);
  ASSERT_EQ(talk->StopTalk(), 0);
  EXPECT_FALSE(talk->IsTalking());
  ASSERT_TRUE(events.waitForCount(2));
  EXPECT_EQ(events.events()[1].operation, Strevo::TALK_OP_STOP);
  EXPECT_EQ(talk->StopTalk(), 0);  // nothing runs: harmless, no event

  // The extra StopTalk above added no event, so the third one belongs to this start.
  ASSERT_EQ(talk->StartTalk("tok", "dev1", 1, &handle), 0);
  ASSERT_TRUE(events.waitForCount(3));
  Strevo::Testing::setDeviceOnline("dev1", false);
  ASSERT_TRUE(events.waitForCount(4));
  EXPECT_EQ(events.events()[3].operation, Strevo::TALK_OP_BROKEN);
  EXPECT_LT(events.events()[3].result, 0);
  EXPECT_FALSE(talk->IsTalking());
  // A broken talk is reported once, with no separate stop event alongside it.
  EXPECT_EQ(events.events().size(), 4u);
  talk->removeObserver(&events);
  api()->UnitAudioTalk();
}

TEST_F(StrevoServices, RefusedTalkAndAStopBeforeTheAnswer) {
  Strevo::Testing::Device d = device("dev1");
  d.talkResult = -9;
  Strevo::Testing::setDevice(d);
  auto* talk = api()->InitAudioTalk();
  TalkEvents events;
  talk->addObserver(&events);
  // An unknown device is refused by return code and produces no event, so the first recorded event
  // is the refusal by dev1.
  EXPECT_EQ(talk->StartTalk("tok", "nobody", -1, nullptr), Strevo::STREVO_ERR_DEVICE);
  ASSERT_EQ(talk->StartTalk("tok", "dev1", -1, nullptr), 0);
  ASSERT_TRUE(events.waitForCount(1));
  // The device's own result code reaches the observer unchanged.
  EXPECT_EQ(events.events()[0].result, -9);
  EXPECT_FALSE(talk->IsTalking());

  d.talkResult = 0;
  d.openDelayMs = 200;
  Strevo::Testing::setDevice(d);
  ASSERT_EQ(talk->StartTalk("tok", "dev1", -1, nullptr), 0);
  ASSERT_EQ(talk->StopTalk(), 0);  // before the device answered: its answer changes nothing
  // Outlasts the 200 ms answer delay, so a late answer would have arrived by the time the events
  // are counted.
  nbtest::spin(300);
  auto seen = events.events();
  // One refusal and one stop; a third entry would be the answer to the talk that was already
  // stopped.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].operation, Strevo::TALK_OP_STOP);
  EXPECT_FALSE(talk->IsTalking());
  talk->removeObserver(&events);
  api()->UnitAudioTalk();
}

TEST_F(StrevoServices, SnapshotIsAJpegOfTheDecodedPicture) {
  Strevo::Testing::setDevice(device("dev1"));
  QTemporaryDir dir;
  const std::string file = dir.filePath("shot.jpg").toStdString();
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  EXPECT_EQ(p->SnapShot(file.c_str(), Strevo::PIC_FORMAT_JPEG), Strevo::STREVO_ERR_STATE);  // nothing decoded yet
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  EXPECT_EQ(p->SnapShot(file.c_str(), 2), Strevo::STREVO_ERR_PARAM);
  ASSERT_EQ(p->SnapShot(file.c_str(), Strevo::PIC_FORMAT_JPEG), 0);
  // Reads the file back to check its real format and size, as a return code of 0 alone would not
  // show either.
  QImageReader reader(QString::fromStdString(file));
  EXPECT_EQ(reader.format(), "jpeg");
  QImage shot = reader.read();
  EXPECT_EQ(shot.size(), QSize(640, 360));
  // Missing folders are not created for the caller; the write fails with an I/O error instead.
  const std::string missing = dir.filePath("no/such/folder/shot.jpg").toStdString();
  EXPECT_EQ(p->SnapShot(missing.c_str(), Strevo::PIC_FORMAT_JPEG), Strevo::STREVO_ERR_IO);
}

TEST_F(StrevoServices, RecordingNeedsAPlayAndAWritableFile) {
  Strevo::Testing::setDevice(device("dev1"));
  QTemporaryDir dir;
  const std::string file = dir.filePath("rec.mp4").toStdString();
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  EXPECT_EQ(p->StartRecord(file.c_str()), Strevo::STREVO_ERR_STATE);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  const std::string missing = dir.filePath("no/such/rec.mp4").toStdString();
  // The failed attempt must leave no recording open, otherwise the valid start on the next line
  // would be refused.
  EXPECT_EQ(p->StartRecord(missing.c_str()), Strevo::STREVO_ERR_IO);
  ASSERT_EQ(p->StartRecord(file.c_str()), 0);
  EXPECT_EQ(p->StartRecord(file.c_str()), Strevo::STREVO_ERR_STATE);
  // Checked before StopRecord: the file exists as soon as recording has started.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
  EXPECT_EQ(p->StopRecord(), 0);
  // The first stop ended the recording, so a second has nothing to end and is a state error.
  EXPECT_EQ(p->StopRecord(), Strevo::STREVO_ERR_STATE);
}

TEST_F(StrevoServices, AddDevicesRegistersTwoChannelsEachAndHidesPasswords) {
  Strevo::Testing::Device scripted = device("SCRIPTED");
  Strevo::Testing::setDevice(scripted);
  // The log is compared character by character further down, so key order and spacing here must
  // match the expected masked text.
  const std::string json = R"([{"Port":8086,"Pwd":"s3cret-one","Sn":"ZV0001DEMO","Type":1,"User":"admin"},)"
                           R"({"Port":80,"Pwd":"s3cret-two","Sn":"SCRIPTED","Type":1,"User":"admin"}])";
  ASSERT_EQ(api()->AddDevices("tok-secret", json.c_str()), 0);
  // The test hook keeps the JSON unaltered, passwords included; masking applies to the call log.
  EXPECT_EQ(Strevo::Testing::lastAddDevices(), json);
  auto log = Strevo::Testing::callLog();
  for (const auto& line : log) {
    // Both passwords share this prefix, so one search covers them.
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("tok-secret"), std::string::npos) << line;
  }
  EXPECT_TRUE(contains(log, R"(AddDevices(***,[{"Port":8086,"Pwd":"***","Sn":"ZV0001DEMO","Type":1,"User":"admin"},)"
                            R"({"Port":80,"Pwd":"***","Sn":"SCRIPTED","Type":1,"User":"admin"}]))"));

  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  // Channel 2 was never scripted: it exists only because AddDevices registered this serial number
  // with two channels.
  ASSERT_EQ(p->StartRealPlay("tok", "ZV0001DEMO", 2, 1, false), 0);
  EXPECT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  p->StopPlay();
  events.clear();
  ASSERT_EQ(p->StartRealPlay("tok", "SCRIPTED", 2, 1, false), 0);  // scripted with one channel: stays so
  EXPECT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_STOPPED));

  // In turn: an object instead of an array, an element that is not an object, an empty serial
  // number, and text that does not parse. An empty array, by contrast, is accepted below.
  for (const char* bad : {"{}", "[1]", R"([{"Sn":""}])", "not json"}) {
    EXPECT_EQ(api()->AddDevices("tok", bad), Strevo::STREVO_ERR_PARAM) << bad;
  }
  EXPECT_EQ(api()->AddDevices("tok", nullptr), Strevo::STREVO_ERR_PARAM);
  EXPECT_EQ(api()->AddDevices("tok", "[]"), 0);
}

TEST_F(StrevoServices, WebPortIsMappedToALocalServerOfTheDevicesPage) {
  // The angle brackets are there to show that the id is escaped when it is written into the page.
  Strevo::Testing::Device d = device("dev<1>");
  d.webPort = 80;
  Strevo::Testing::setDevice(d);
  Strevo::Testing::setDevice(device("noweb"));
  MediaEvents media;
  api()->addObserver(&media);
  // A local port of 0 stands for no mapping, both before the request and after clearing.
  EXPECT_EQ(api()->GetDevWebP2pPort("dev<1>").nLocalPort, 0);
  ASSERT_EQ(api()->GetWebP2pPort("tok", "dev<1>"), 0);
  ASSERT_TRUE(media.waitForLast());
  auto answer = media.events().back();
  EXPECT_EQ(answer.nKind, Strevo::MEDIA_EVENT_WEB_P2P_PORT);
  EXPECT_EQ(answer.szDeviceId, "dev<1>");
  EXPECT_GT(answer.nResult, 0);
  Strevo::PortState port = api()->GetDevWebP2pPort("dev<1>");
  ASSERT_GT(port.nLocalPort, 0);
  EXPECT_EQ(port.nDevicePort, 80);
  EXPECT_EQ(port.nState, 1);
  std::string page = httpGet(port.nLocalPort);
  // rfind with position 0 can match only at the start, so this tests that the answer begins with
  // the status line.
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
  EXPECT_NE(page.find("<h1>dev&lt;1&gt;</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find("Front door"), std::string::npos);

  ASSERT_EQ(api()->ClearDevWebPort("dev<1>"), 0);
  EXPECT_EQ(api()->GetDevWebP2pPort("dev<1>").nLocalPort, 0);
  // Uses the port number saved before the clear, proving that the server has really stopped
  // listening and not just been forgotten.
  EXPECT_EQ(httpGet(port.nLocalPort), "");

  for (const char* failing : {"noweb", "nobody"}) {
    // Taken before the request, so the wait cannot be satisfied by an answer to an earlier one.
    const size_t before = media.count();
    ASSERT_EQ(api()->GetWebP2pPort("tok", failing), 0);
    ASSERT_TRUE(nbtest::waitUntil([&] { return media.count() > before; }));
    // The request itself was accepted with 0; a result of 0 or below in the event is what marks
    // the failure.
    EXPECT_LE(media.events().back().nResult, 0) << failing;
    EXPECT_EQ(api()->GetDevWebP2pPort(failing).nLocalPort, 0);
  }
  api()->removeObserver(&media);
}

TEST_F(StrevoServices, PtzMovesAndPlayerCallsAreLoggedWithTokensHidden) {
  Strevo::Testing::setDevice(device("dev1"));
  // The whole log is compared at the end, so anything recorded during set-up has to go first.
  Strevo::Testing::clearCallLog();
  {
    Strevo::PtzControlDll ptz;
    Strevo::PtzMoveParam move;
    move.szDeviceId = "dev1";
    move.szToken = "tok-secret";
    move.nChannel = 1;
    move.nTimeout = 600000;
    move.nDirection = 3;
    EXPECT_EQ(ptz.PtzMoveControl(move), 0);
    move.nDirection = 10;
    EXPECT_EQ(ptz.PtzMoveControl(move), 0);
    // Refused calls must be logged too, so this one has its own line in the expected list.
    move.szDeviceId = "nobody";
    EXPECT_EQ(ptz.PtzMoveControl(move), Strevo::STREVO_ERR_DEVICE);
  }
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  p->StartRealPlay("tok-secret", "dev1", 1, 1, false);
  p->StopPlay();
  auto log = Strevo::Testing::callLog();
  // Order matters as well as content. Tokens appear as ***, the false flag as 0, and the window
  // handle is left out of InitVideoPlay.
  const std::vector<std::string> expected = {"PtzMoveControl(dev1,***,1,600000,3)",
                                             "PtzMoveControl(dev1,***,1,600000,10)",
                                             "PtzMoveControl(nobody,***,1,600000,10)",
                                             "CreateVideoPlay(0)",
                                             "InitVideoPlay()",
                                             "StartRealPlay(***,dev1,1,1,0)",
                                             "StopPlay()"};
  EXPECT_EQ(log, expected);
  Strevo::Testing::clearCallLog();
  EXPECT_TRUE(Strevo::Testing::callLog().empty());
}

// UnitApi takes its count of living objects at the moment it is called. The player and the talk
// object can still be released afterwards, and that does not alter the count already taken.
TEST_F(StrevoServices, UnitApiRemembersWhatWasStillAlive) {
  auto* p = api()->CreateVideoPlay(Strevo::PLAY_MODE_REAL);
  api()->InitAudioTalk();
  api()->UnitApi();
  auto alive = Strevo::Testing::liveObjectsAtLastUnitApi();
  EXPECT_EQ(alive.players, 1);
  EXPECT_TRUE(alive.talkAlive);
  api()->DestroyVideoPlay(p);
  api()->UnitAudioTalk();
  // Brings the API up again so that a second UnitApi takes a new count, this time with nothing
  // left alive.
  api()->InitApi("127.0.0.1", 18443, "", true);
  api()->UnitApi();
  alive = Strevo::Testing::liveObjectsAtLastUnitApi();
  EXPECT_EQ(alive.players, 0);
  EXPECT_FALSE(alive.talkAlive);
}

}  // namespace
