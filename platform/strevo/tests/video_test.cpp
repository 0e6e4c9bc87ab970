// Real video: live streams encoded once per device, channel and definition while watched; the
// players' decoded pictures; recordings as MP4 files that ffprobe reads.
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>

#include "StrevoTestSupport.h"

namespace {

using namespace strevotest;
using Clock = std::chrono::steady_clock;

// No window is created here for these handles. Drawn frames are looked up by handle, so players
// that run together need different values.
constexpr HWND kWindow = 0x5401;
constexpr HWND kOther = 0x5402;
constexpr HWND kThird = 0x5403;

// The defaults describe a failed probe: ok stays false unless a video codec was read.
struct Probe {
  bool ok = false;
  std::string codec;
  int width = 0;
  int height = 0;
  double duration = 0;
  std::string firstPictureType;
};

// What ffprobe reads in the file: the video stream's codec, size, duration and first picture.
Probe probe(const QString& file) {
  Probe out;
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,width,height:format=duration", "-of", "default=noprint_wrappers=1", file});
  // A run that fails to start, takes over 20 seconds or exits with an error leaves ok false, so
  // callers assert ok before they trust the other fields.
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return out;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    // Splits at the first equals sign: "width=640" gives the key "width" and the value "640". A
    // line without one gives an empty value and matches no key below.
    const QString key = line.section('=', 0, 0);
    const QString value = line.section('=', 1);
    if (key == "codec_name") out.codec = value.toStdString();
    if (key == "width") out.width = value.toInt();
    if (key == "height") out.height = value.toInt();
    if (key == "duration") out.duration = value.toDouble();
  }
  // A second run reads a single packet from the start of the file, so the output is the type of
  // the first picture, such as "I".
  QProcess frames;
  frames.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1", "-show_entries",
                           "frame=pict_type", "-of", "csv=p=0", file});
  if (frames.waitForFinished(20000))
    out.firstPictureType = QString::fromUtf8(frames.readAllStandardOutput()).trimmed().toStdString();
  // A file with a duration but no video stream prints no codec name and so counts as not readable.
  out.ok = !out.codec.empty();
  return out;
}

// Uses the steady clock, so a change of the system time during a recording does not disturb the
// measured length.
double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class StrevoVideo : public StrevoTest {};

// Follows the encoder count through the players' lives: two players on the same stream give 1, a
// third on another stream makes it 2, stopping one of each leaves 1, and stopping the last gives
// 0.
TEST_F(StrevoVideo, OneEncoderPerWatchedStreamSharedByItsPlayers) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& a = recorder();
  VideoEvents& b = recorder();
  VideoEvents& c = recorder();
  auto* pa = player(Strevo::PLAY_MODE_REAL, &a, kWindow);
  auto* pb = player(Strevo::PLAY_MODE_REAL, &b, kOther);
  auto* pc = player(Strevo::PLAY_MODE_REAL, &c, kThird);
  ASSERT_EQ(pa->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_EQ(pb->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(a.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  ASSERT_TRUE(b.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  EXPECT_EQ(Strevo::Testing::liveObjects().liveEncoders, 1);
  ASSERT_EQ(pc->StartRealPlay("tok", "dev1", 1, 0, false), 0);  // the sub stream is another
  ASSERT_TRUE(c.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  EXPECT_EQ(Strevo::Testing::liveObjects().liveEncoders, 2);
  // Both players of the shared stream keep drawing.
  const auto drawnA = Strevo::Testing::drawnFrameCount(kWindow);
  // Baselines are taken after the second encoder has started, so the six or more new frames per
  // window show that it did not stall the shared stream.
  const auto drawnB = Strevo::Testing::drawnFrameCount(kOther);
  ASSERT_TRUE(nbtest::waitUntil([&] {
    return Strevo::Testing::drawnFrameCount(kWindow) > drawnA + 5 &&
           Strevo::Testing::drawnFrameCount(kOther) > drawnB + 5;
  }));
  pa->StopPlay();
  pc->StopPlay();
  // The count is read without waiting, so StopPlay must have released an unwatched encoder by the
  // time it returns. Here pb still holds the shared one.
  EXPECT_EQ(Strevo::Testing::liveObjects().liveEncoders, 1);
  pb->StopPlay();
  EXPECT_EQ(Strevo::Testing::liveObjects().liveEncoders, 0);  // nobody watches: nothing is encoded
}

TEST_F(StrevoVideo, DecodedPicturesMoveAndTheRateIsTheStreamsBitRate) {
  Strevo::Testing::setDevice(device("dev1"));
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  QImage first = Strevo::Testing::lastDrawnFrame(kWindow);
  ASSERT_EQ(first.size(), QSize(640, 360));
  // The colour bars survive the encoder and decoder: the first bar is grey, the last blue.
  const QColor grey = first.pixelColor(20, 20);
  const QColor blue = first.pixelColor(630, 200);
  // The codec is lossy, so the grey may lie anywhere from 168 to 216 instead of matching 192
  // exactly.
  EXPECT_NEAR(grey.red(), 192, 24);
  EXPECT_NEAR(grey.blue(), 192, 24);
  EXPECT_LT(blue.red(), 40);
  EXPECT_GT(blue.blue(), 150);
  ASSERT_TRUE(nbtest::waitUntil([&] { return Strevo::Testing::lastDrawnFrame(kWindow) != first; }));
  // Waits for a rate above zero first; otherwise a rate not yet measured would pass the upper
  // bound below.
  ASSERT_TRUE(nbtest::waitUntil([&] { return p->GetFrameRate() > 0; }));
  EXPECT_LT(p->GetFrameRate(), 1500.0);  // kbit/s: within the camera's cap
}

TEST_F(StrevoVideo, LiveRecordingIsAnMp4ThatGrowsAndEndsWithItsDuration) {
  Strevo::Testing::setDevice(device("dev1"));
  QTemporaryDir dir;
  const QString file = dir.filePath("live.mp4");
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_REAL, &events, kWindow);
  ASSERT_EQ(p->StartRealPlay("tok", "dev1", 1, 1, false), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_REAL_STATE, Strevo::VIDEO_STATE_PLAYING));
  nbtest::spin(300);  // away from the stream's first key picture: the recording asks for its own
  // Taken before StartRecord, so the measured time also covers the wait for the first key picture,
  // which the file itself does not contain.
  const Clock::time_point started = Clock::now();
  ASSERT_EQ(p->StartRecord(file.toLocal8Bit().constData()), 0);
  EXPECT_TRUE(QFileInfo::exists(file));
  ASSERT_TRUE(nbtest::waitUntil([&] { return QFileInfo(file).size() > 0; }));
  const qint64 early = QFileInfo(file).size();
  // Growth is checked while the recording still runs, which shows that data reaches the disk
  // before StopRecord.
  ASSERT_TRUE(nbtest::waitUntil([&] { return QFileInfo(file).size() > early; }, 8000));  // it grows
  nbtest::spin(1500);
  ASSERT_EQ(p->StopRecord(), 0);
  const double recorded = secondsSince(started);
  Probe mp4 = probe(file);
  ASSERT_TRUE(mp4.ok);
  EXPECT_EQ(mp4.codec, "h264");
  EXPECT_EQ(mp4.width, 640);
  EXPECT_EQ(mp4.height, 360);
  EXPECT_EQ(mp4.firstPictureType, "I");
  // The file may be up to 0.6 s shorter than the measured time but only 0.2 s longer: for 3.0 s
  // measured, 2.4 to 3.2 s passes.
  EXPECT_GT(mp4.duration, recorded - 0.6);
  EXPECT_LT(mp4.duration, recorded + 0.2);
}

TEST_F(StrevoVideo, StoppingThePlayFinishesItsRecording) {
  // The record spans 3600 seconds, and the playback below asks for exactly that range.
  Strevo::Testing::setDevice(device("dev1", {{1773136800, 1773140400, 0}}));
  QTemporaryDir dir;
  const QString file = dir.filePath("playback.mp4");
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_PLAYBACK, &events, kWindow);
  ASSERT_EQ(p->StartPlaybackByTime(0, "tok", "dev1", 1, 1773136800, 1773140400), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_PLAYBACK_STATE, Strevo::VIDEO_STATE_PLAYING));
  ASSERT_EQ(p->StartRecord(file.toLocal8Bit().constData()), 0);
  nbtest::spin(1000);
  // StopRecord is deliberately not called before this: the file is probed straight after, so
  // StopPlay has to complete it before returning.
  ASSERT_EQ(p->StopPlay(), 0);
  Probe mp4 = probe(file);
  ASSERT_TRUE(mp4.ok);
  EXPECT_EQ(mp4.codec, "h264");
  EXPECT_EQ(mp4.firstPictureType, "I");
  EXPECT_GT(mp4.duration, 0.5);
  EXPECT_EQ(p->StopRecord(), Strevo::STREVO_ERR_STATE);  // already finished
}

// Takes one snapshot near the start of an hour's record and one half an hour later, then compares
// the strip that holds the time text.
TEST_F(StrevoVideo, SnapshotsOfTwoRecordTimesDiffer) {
  const std::int64_t begin = QDateTime(QDate(2026, 3, 10), QTime(10, 0)).toSecsSinceEpoch();
  Strevo::Testing::setDevice(device("dev1", {{begin, begin + 3600, 0}}));
  QTemporaryDir dir;
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_PLAYBACK, &events, kWindow);
  ASSERT_EQ(
      p->StartPlaybackByTime(0, "tok", "dev1", 1, static_cast<unsigned>(begin), static_cast<unsigned>(begin + 3600)),
      0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_PLAYBACK_STATE, Strevo::VIDEO_STATE_PLAYING));
  ASSERT_EQ(p->Pause(), 0);
  nbtest::spin(100);
  const std::string one = dir.filePath("one.jpg").toStdString();
  ASSERT_EQ(p->SnapShot(one.c_str(), Strevo::PIC_FORMAT_JPEG), 0);
  ASSERT_EQ(p->Resume(), 0);
  // Seek counts seconds from the start of the playback, while GetFrameTime gives epoch seconds:
  // 1801 is 10:30:01 for a record that begins at 10:00. Waiting for that time keeps the second
  // snapshot from showing a picture from before the seek.
  ASSERT_EQ(p->Seek(1801), 0);  // half an hour on: another time text, another box place
  ASSERT_TRUE(nbtest::waitUntil([&] { return p->GetFrameTime() >= begin + 1801; }));
  ASSERT_EQ(p->Pause(), 0);
  nbtest::spin(100);
  const std::string two = dir.filePath("two.jpg").toStdString();
  ASSERT_EQ(p->SnapShot(two.c_str(), Strevo::PIC_FORMAT_JPEG), 0);
  QImage a(QString::fromStdString(one));
  QImage b(QString::fromStdString(two));
  ASSERT_EQ(a.size(), QSize(640, 360));
  ASSERT_EQ(b.size(), QSize(640, 360));
  // The time line at the bottom differs between the two pictures.
  int differing = 0;
  // Samples every second pixel in both directions, 320 columns by 20 rows or 6400 points. A point
  // counts when its grey level differs by more than 60, which leaves out small JPEG differences;
  // at least 21 such points are needed.
  for (int x = 0; x < 640; x += 2) {
    for (int y = 310; y < 350; y += 2) differing += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 60;
  }
  EXPECT_GT(differing, 20);
}

}  // namespace
