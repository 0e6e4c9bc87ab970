// What the panes write: snapshots (decoded back), recordings (read back by ffprobe), last-frame
// pictures in ./tmp, and the desktop notices about them (from a notification program of the test's
// own, which logs what it is asked to show).
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <memory>

#include "CommonUI/VideoWnd/MediaFiles.h"
#include "videownd_support.h"
#include "window_notifier.h"

using namespace VideoTest;

namespace {

const auto* const g_folder = ::testing::AddGlobalTestEnvironment(new ProgramFolder);

// The test's own notification program, for the whole run.
class NotifierEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_process = std::make_unique<WindowTest::NotifierProcess>(m_dir.filePath("notify.log"), false);
    m_process->waitListening();
  }
  void TearDown() override { m_process.reset(); }
  static WindowTest::NotifierProcess& process() { return *s_instance->m_process; }
  NotifierEnvironment() { s_instance = this; }

 private:
  static NotifierEnvironment* s_instance;
  QTemporaryDir m_dir;
  std::unique_ptr<WindowTest::NotifierProcess> m_process;
};
NotifierEnvironment* NotifierEnvironment::s_instance = nullptr;
const auto* const g_notifier = ::testing::AddGlobalTestEnvironment(new NotifierEnvironment);

WindowTest::NotifierProcess& notifier() { return NotifierEnvironment::process(); }

// ffprobe's reading of a media file: "codec,width,height" of the video stream and the duration.
struct Probe {
  QString stream;
  double seconds = 0;
};
Probe probe(const QString& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
                      "-show_entries", "format=duration", "-of", "csv=p=0", file});
  p.waitForFinished(15000);
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  Probe out;
  if (lines.size() >= 2) {
    out.stream = lines[0].trimmed();
    out.seconds = lines[1].toDouble();
  }
  return out;
}

bool under(const QString& file, const QString& folder) {
  const QString canonical = QFileInfo(file).canonicalFilePath();
  return !canonical.isEmpty() && canonical.startsWith(QFileInfo(folder).canonicalFilePath() + "/");
}

class PaneFiles : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    notifier().restartIfGone();
    m_frame = std::make_unique<QVideoFrame>(1);
    m_frame->resize(803, 604);
    m_frame->createWnds(4);
    m_frame->setSplitCount(4);
    m_frame->show();
  }
  void TearDown() override {
    m_frame.reset();
    LibraryTest::TearDown();
  }
  QVideoWnd* open(int window, const ChannelInfo_t& c) {
    m_frame->selectWnd(window);
    m_frame->openVideo({c});
    QVideoWnd* w = m_frame->model()->getWnd(window);
    EXPECT_TRUE(waitPlaying(w));
    m_frame->selectWnd(window);
    return w;
  }
  // The notices of one kind for one file, once the notification program has them.
  bool noticed(const char* op, const QString& file) {
    return nbtest::waitUntil(
        [&] {
          for (const QJsonObject& o : notifier().logged(op))
            if (o.value("file").toString() == file || o.value("path").toString() == file) return true;
          return false;
        },
        5000);
  }

  std::unique_ptr<QVideoFrame> m_frame;
};

}  // namespace

TEST_F(PaneFiles, SnapshotsAndRecordingsStayUnderTheConfiguredFolders) {
  Strevo::Testing::setDevice(device("CAM"));
  ChannelInfo_t c = channel("CAM");
  c.shopName = "../../outside";
  c.channelName = "a/../b";
  QVideoWnd* w = open(0, c);
  ASSERT_EQ(m_frame->snapshotVideo(), 0);
  const QString picture = w->getVideoWndInfo().snapshotFilePath;
  EXPECT_TRUE(under(picture, ProgramFolder::pictureFolder())) << picture.toStdString();
  EXPECT_EQ(QFileInfo(picture).dir().dirName(), "a_.._b");
  EXPECT_EQ(QImage(picture).size(), QSize(640, 360));
  EXPECT_TRUE(noticed("file", picture));

  ASSERT_EQ(m_frame->recordVideo(true), 0);
  const QString movie = w->getVideoWndInfo().recordFilePath;
  EXPECT_TRUE(under(movie, ProgramFolder::recordFolder())) << movie.toStdString();
  EXPECT_TRUE(movie.endsWith(".mp4"));
  nbtest::spin(2000);
  ASSERT_EQ(m_frame->recordVideo(false), 0);
  const Probe p = probe(movie);
  EXPECT_EQ(p.stream, "h264,640,360");
  EXPECT_GT(p.seconds, 1.5);
  EXPECT_LT(p.seconds, 3.5);
  EXPECT_TRUE(noticed("record", movie));
  // The thumbnails of both went to the program's tmp.
  EXPECT_TRUE(MediaFiles::isLastFramePicture(w->getVideoWndInfo().thumbnailPath));
}

TEST_F(PaneFiles, ClosingAPaneWhosePlayerStoppedFinishesItsRecording) {
  Strevo::Testing::setDevice(device("DROPS"));
  QVideoWnd* w = open(0, channel("DROPS"));
  ASSERT_EQ(m_frame->recordVideo(true), 0);
  const QString movie = w->getVideoWndInfo().recordFilePath;
  nbtest::spin(1500);
  // The device goes: the player stops on its own, then the pane is closed.
  Strevo::Testing::removeDevice("DROPS");
  ASSERT_TRUE(nbtest::waitUntil([w] { return !w->getVideoWndInfo().recording; }, 10000));
  EXPECT_TRUE(noticed("record", movie));
  const Probe p = probe(movie);
  EXPECT_EQ(p.stream, "h264,640,360");
  EXPECT_GT(p.seconds, 0.5);
}

TEST_F(PaneFiles, OnlyPicturesInTmpAreDeletedBeforeANewOne) {
  Strevo::Testing::setDevice(device("THUMB"));
  QVideoWnd* w = open(0, channel("THUMB"));
  // A window record whose picture names a file of the user's.
  QTemporaryDir elsewhere;
  const QString precious = elsewhere.filePath("precious.jpg");
  {
    QFile f(precious);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  VideoWndInfo_t info = w->getVideoWndInfo();
  info.thumbnailPath = precious;
  w->controller()->setVideoWndInfo(info);
  ASSERT_EQ(m_frame->snapshotVideo(), 0);
  EXPECT_TRUE(QFile::exists(precious));
  const QString first = w->getVideoWndInfo().thumbnailPath;
  EXPECT_TRUE(MediaFiles::isLastFramePicture(first));
  ASSERT_EQ(m_frame->snapshotVideo(), 0);
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_TRUE(MediaFiles::isLastFramePicture(w->getVideoWndInfo().thumbnailPath));
  // The picture the grid takes for the next channel is a decodable still of this one.
  const QString still = w->captureLastFrame();
  EXPECT_TRUE(MediaFiles::isLastFramePicture(still));
  EXPECT_FALSE(QImage(still).isNull());
}

TEST_F(PaneFiles, FilesMadeInOneSecondByDifferentPanesAreKept) {
  // Two devices whose channels carry the same names: their files meet in one folder.
  for (const char* id : {"TWIN1", "TWIN2"}) Strevo::Testing::setDevice(device(id));
  ChannelInfo_t a = channel("TWIN1");
  ChannelInfo_t b = channel("TWIN2");
  a.channelName = b.channelName = "Gate";
  QVideoWnd* first = open(0, a);
  QVideoWnd* second = open(1, b);
  QSet<QString> snapshots, stills;
  for (QVideoWnd* w : {first, second}) {
    ASSERT_EQ(w->snapshotVideo(), 0);
    snapshots.insert(w->getVideoWndInfo().snapshotFilePath);
    stills.insert(w->captureLastFrame());
  }
  EXPECT_EQ(snapshots.size(), 2);
  EXPECT_EQ(stills.size(), 2);
  for (const QString& f : snapshots + stills) EXPECT_FALSE(QImage(f).isNull()) << f.toStdString();
  ASSERT_EQ(first->recordVideo(true), 0);
  ASSERT_EQ(second->recordVideo(true), 0);
  EXPECT_NE(first->getVideoWndInfo().recordFilePath, second->getVideoWndInfo().recordFilePath);
  nbtest::spin(1200);
  ASSERT_EQ(first->recordVideo(false), 0);
  ASSERT_EQ(second->recordVideo(false), 0);
  for (QVideoWnd* w : {first, second}) EXPECT_EQ(probe(w->getVideoWndInfo().recordFilePath).stream, "h264,640,360");
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
