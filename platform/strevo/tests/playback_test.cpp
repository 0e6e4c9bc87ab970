// Record queries, month bitmaps and playback by time and by file.
#include <QDate>
#include <QDateTime>

#include "StrevoTestSupport.h"

namespace {

using namespace strevotest;
using Strevo::Testing::Segment;

constexpr HWND kWindow = 0x5201;

// Reads the text as local time, so the seconds depend on the machine's time zone; tests compare
// against at() and not against fixed numbers.
std::int64_t at(const char* text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss").toSecsSinceEpoch(); }

// Three records of 2026-03-10: 10:00-11:00 (regular), 12:00-12:10 (alarm), 13:00-13:30 (regular),
// and one of the 11th.
std::vector<Segment> records() {
  return {{at("2026-03-10 10:00:00"), at("2026-03-10 11:00:00"), 0},
          {at("2026-03-10 12:00:00"), at("2026-03-10 12:10:00"), 1},
          {at("2026-03-10 13:00:00"), at("2026-03-10 13:30:00"), 0},
          {at("2026-03-11 08:00:00"), at("2026-03-11 08:30:00"), 0}};
}

// A query for one whole day on channel 1, from 00:00:00 to 23:59:59, which leaves the record of
// the 11th out when the day is the 10th. Window 3, purpose 7 and requester 1 are handed in so that
// the answers can be checked for them.
Strevo::RecordParam dayQuery(const char* day, int cloud = 0) {
  Strevo::RecordParam p;
  p.nWndIndex = 3;
  p.nCloud = cloud;
  p.szDeviceId = "dev1";
  p.szBeginTime = std::string(day) + " 00:00:00";
  p.szEndTime = std::string(day) + " 23:59:59";
  p.szToken = "tok";
  p.nChannel = 1;
  p.nPurpose = 7;
  p.nQueryTime = static_cast<int>(at((std::string(day) + " 00:00:00").c_str()));
  p.nRequesterId = 1;
  return p;
}

// Adds an observer that collects what the library reports. It is attached after the base set-up,
// which resets the world, and detached before the fixture destroys it.
class StrevoRecords : public StrevoTest {
 protected:
  void SetUp() override {
    StrevoTest::SetUp();
    api()->addObserver(&media);
  }
  void TearDown() override {
    api()->removeObserver(&media);
    StrevoTest::TearDown();
  }
  MediaEvents media;
};

// The 10th has three records, and at two per answer they come as 2 and then 1. nResult holds the
// number of records in that answer, and the second answer is the one marked as last.
TEST_F(StrevoRecords, QueryAnswersInPartsWithTheCallersValues) {
  Strevo::Testing::Device d = device("dev1", records());
  d.segmentsPerAnswer = 2;
  Strevo::Testing::setDevice(d);
  ASSERT_EQ(api()->QueryRecord(dayQuery("2026-03-10")), 0);
  ASSERT_TRUE(media.waitForLast());
  auto answers = media.events();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].nResult, 2);
  EXPECT_EQ(answers[0].nAnswerNo, 1);
  EXPECT_FALSE(answers[0].bLastAnswer);
  EXPECT_EQ(answers[1].nResult, 1);
  EXPECT_EQ(answers[1].nAnswerNo, 2);
  EXPECT_TRUE(answers[1].bLastAnswer);
  // Both parts must repeat the query's own values, so a caller can match an answer to what it
  // asked.
  for (const auto& a : answers) {
    EXPECT_EQ(a.nKind, Strevo::MEDIA_EVENT_RECORD_QUERY);
    EXPECT_EQ(a.szDeviceId, "dev1");
    EXPECT_EQ(a.nChannel, 1);
    EXPECT_EQ(a.nWndIndex, 3);
    EXPECT_EQ(a.nRequesterId, 1);
    EXPECT_EQ(a.nPurpose, 7);
    EXPECT_EQ(a.nQueryTime, dayQuery("2026-03-10").nQueryTime);
    EXPECT_EQ(a.nRecordSource, Strevo::RECORD_SRC_DEVICE);
    EXPECT_EQ(a.szBeginTime, "2026-03-10 00:00:00");
  }
  EXPECT_EQ(answers[0].records[0].szBeginTime, "2026-03-10 10:00:00");
  EXPECT_EQ(answers[0].records[0].szEndTime, "2026-03-10 11:00:00");
  EXPECT_EQ(answers[0].records[1].nType, 1);
  EXPECT_EQ(answers[1].records[0].szBeginTime, "2026-03-10 13:00:00");
  EXPECT_EQ(answers[1].records[0].nIndex, 2);  // numbered across the parts
  // 30 minutes are 1800 seconds, at 64 KiB for each second: 117964800 bytes.
  EXPECT_EQ(answers[1].records[0].llSize, 30 * 60 * 64 * 1024);
}

// Each case edits an otherwise good day query and lists the nResult of the answers in order. A
// failure found while answering, such as an unknown device, comes as nResult of a single answer,
// while QueryRecord() itself still returns 0.
TEST_F(StrevoRecords, CallersPartSizeAlarmFilterAndFailures) {
  Strevo::Testing::setDevice(device("dev1", records()));
  struct Case {
    const char* name;
    void (*edit)(Strevo::RecordParam&);
    std::vector<int> results;  // nResult of each answer
  };
  const Case cases[] = {
      {"one answer", [](Strevo::RecordParam&) {}, {3}},
      {"parts of one", [](Strevo::RecordParam& p) { p.nMaxPerAnswer = 1; }, {1, 1, 1}},
      {"alarm only", [](Strevo::RecordParam& p) { p.nRecordType = 1; }, {1}},
      {"day without records",
       [](Strevo::RecordParam& p) {
         p.szBeginTime = "2026-03-12 00:00:00";
         p.szEndTime = "2026-03-12 23:59:59";
       },
       {0}},
      {"unknown device", [](Strevo::RecordParam& p) { p.szDeviceId = "nobody"; }, {Strevo::STREVO_ERR_DEVICE}},
      {"cloud without token",
       [](Strevo::RecordParam& p) {
         p.nCloud = 1;
         p.szToken.clear();
       },
       {Strevo::STREVO_ERR_PARAM}},
      {"cloud", [](Strevo::RecordParam& p) { p.nCloud = 1; }, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so answers of earlier cases can't mix into the comparison. It is a local
    // object, so it has to be removed as an observer before the loop body ends.
    MediaEvents answers;
    api()->addObserver(&answers);
    Strevo::RecordParam p = dayQuery("2026-03-10");
    c.edit(p);
    ASSERT_EQ(api()->QueryRecord(p), 0);
    ASSERT_TRUE(answers.waitForLast());
    std::vector<int> results;
    for (const auto& a : answers.events()) results.push_back(a.nResult);
    EXPECT_EQ(results, c.results);
    api()->removeObserver(&answers);
  }
}

// A text that is no time, a span whose end is before its begin, and a closed library are refused
// by the return value, in contrast to the failures that come as answers.
TEST_F(StrevoRecords, BadQueriesAreRefusedAtOnce) {
  Strevo::RecordParam p = dayQuery("2026-03-10");
  p.szBeginTime = "10 March";
  EXPECT_EQ(api()->QueryRecord(p), Strevo::STREVO_ERR_PARAM);
  p = dayQuery("2026-03-10");
  std::swap(p.szBeginTime, p.szEndTime);
  EXPECT_EQ(api()->QueryRecord(p), Strevo::STREVO_ERR_PARAM);
  api()->UnitApi();
  EXPECT_EQ(api()->QueryRecord(dayQuery("2026-03-10")), Strevo::STREVO_ERR_NOT_INIT);
  nbtest::spin(50);
  EXPECT_EQ(media.count(), 0u);
}

// The bitmap has one character per day, with day 1 at index 0. Records on the 10th and 11th give
// nine zeros, two ones and twenty zeros, 31 in all, and nResult counts the two marked days.
TEST_F(StrevoRecords, MonthBitmapMarksRecordDaysAndNamesTheLastQuerysWindow) {
  Strevo::Testing::setDevice(device("dev1", records()));
  ASSERT_EQ(api()->QueryRecordBitmap(0, "tok", "dev1", 1, 2026, 3), 0);
  ASSERT_TRUE(media.waitForLast());
  auto month = media.events().back();
  EXPECT_EQ(month.nKind, Strevo::MEDIA_EVENT_RECORD_BITMAP);
  ASSERT_EQ(month.szBitmap.size(), 31u);
  EXPECT_EQ(month.szBitmap, std::string(9, '0') + "11" + std::string(20, '0'));
  EXPECT_EQ(month.nResult, 2);
  EXPECT_EQ(month.nYear, 2026);
  EXPECT_EQ(month.nMonth, 3);
  EXPECT_EQ(month.nWndIndex, -1);  // no record query yet

  ASSERT_EQ(api()->QueryRecord(dayQuery("2026-03-10")), 0);
  ASSERT_EQ(api()->QueryRecordBitmap(0, "tok", "dev1", 1, 2026, 2), 0);
  // waitForLast() could return at once here, since the March bitmap already counts as a last
  // event. Waiting for the third event also covers the day query, whose three records fit in one
  // answer.
  ASSERT_TRUE(nbtest::waitUntil([&] { return media.count() == 3; }));  // bitmap, day answer, bitmap
  month = media.events().back();
  EXPECT_EQ(month.nKind, Strevo::MEDIA_EVENT_RECORD_BITMAP);
  EXPECT_EQ(month.szBitmap, std::string(28, '0'));
  EXPECT_EQ(month.nResult, 0);
  // Taken from the day query in between, since the bitmap call has no window argument.
  EXPECT_EQ(month.nWndIndex, 3);
  EXPECT_EQ(month.nRequesterId, 1);
  EXPECT_EQ(api()->QueryRecordBitmap(0, "tok", "dev1", 1, 2026, 13), Strevo::STREVO_ERR_PARAM);
}

class StrevoPlayback : public StrevoTest {};

// Plays 09:00 to 14:00 by time, where records cover parts of the span. The start at 10:00, a seek
// into the gap before 12:00 and a seek behind 13:30 show how play moves to the next record or
// ends.
TEST_F(StrevoPlayback, ByTimeStartsAtTheFirstRecordSeeksAndSkipsGaps) {
  Strevo::Testing::setDevice(device("dev1", records()));
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_PLAYBACK, &events, kWindow);
  const auto begin = static_cast<unsigned>(at("2026-03-10 09:00:00"));
  const auto end = static_cast<unsigned>(at("2026-03-10 14:00:00"));
  ASSERT_EQ(p->StartPlaybackByTime(0, "tok", "dev1", 1, begin, end), 0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_PLAYBACK_STATE, Strevo::VIDEO_STATE_PLAYING));
  EXPECT_TRUE(p->IsPlayByTime());
  EXPECT_EQ(p->GetPlayMode(), Strevo::PLAY_MODE_PLAYBACK);
  // By time, this stays the begin of the requested span, 09:00, though the first record starts at
  // 10:00.
  EXPECT_EQ(p->GetRecordBeginTime(), static_cast<int>(begin));
  const std::int64_t first = at("2026-03-10 10:00:00");
  EXPECT_GE(p->GetFrameTime(), first);
  EXPECT_LE(p->GetFrameTime(), first + 2);
  EXPECT_EQ(p->GetCurrentRecordInfo().szBeginTime, "2026-03-10 10:00:00");

  // Seconds from the span's begin; 11:30 lies in a gap, so play goes on at 12:00.
  ASSERT_EQ(p->Seek(static_cast<int>(at("2026-03-10 11:30:00") - begin)), 0);
  ASSERT_TRUE(nbtest::waitUntil([&] { return p->GetFrameTime() >= at("2026-03-10 12:00:00"); }));
  EXPECT_LE(p->GetFrameTime(), at("2026-03-10 12:00:02"));
  EXPECT_EQ(p->GetCurrentRecordInfo().szBeginTime, "2026-03-10 12:00:00");
  EXPECT_EQ(p->GetCurrentRecordInfo().nType, 1);
  EXPECT_EQ(p->Seek(-1), Strevo::STREVO_ERR_PARAM);

  // Past the last record: the end of the play.
  ASSERT_EQ(p->Seek(static_cast<int>(at("2026-03-10 13:59:59") - begin)), 0);
  // 13:59:59 is inside the span but after the record that ends at 13:30, and nothing follows it
  // there.
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_PLAYBACK_END, Strevo::VIDEO_STATE_STOPPED));
  EXPECT_EQ(p->GetVideoState(), Strevo::VIDEO_STATE_STOPPED);
}

TEST_F(StrevoPlayback, SpeedPauseAndResume) {
  Strevo::Testing::setDevice(device("dev1", records()));
  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_PLAYBACK, &events, kWindow);
  ASSERT_EQ(p->StartPlaybackByTime(0, "tok", "dev1", 1, static_cast<unsigned>(at("2026-03-10 10:00:00")),
                                   static_cast<unsigned>(at("2026-03-10 11:00:00"))),
            0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_PLAYBACK_STATE, Strevo::VIDEO_STATE_PLAYING));
  for (float bad : {0.0f, -2.0f, 100.0f}) EXPECT_EQ(p->SetPlaySpeed(bad), Strevo::STREVO_ERR_PARAM);
  for (float good : {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 6.0f}) EXPECT_EQ(p->SetPlaySpeed(good), 0);
  ASSERT_EQ(p->SetPlaySpeed(8), 0);
  // At 8x, 24 record seconds pass long before 24 real seconds would.
  const std::int64_t from = p->GetFrameTime();
  // 24 record seconds take about 3 real seconds at 8x. The 15 second limit is shorter than the 24
  // that normal speed would need, so a speed that had no effect would fail here.
  EXPECT_TRUE(nbtest::waitUntil([&] { return p->GetFrameTime() >= from + 24; }, 15000));

  ASSERT_EQ(p->Pause(), 0);
  // Lets a frame already under way finish before the reference time is read.
  nbtest::spin(100);
  const std::int64_t still = p->GetFrameTime();
  nbtest::spin(500);
  EXPECT_EQ(p->GetFrameTime(), still);
  EXPECT_EQ(p->GetVideoState(), Strevo::VIDEO_STATE_PLAYING);  // paused is still playing
  const auto frames = Strevo::Testing::drawnFrameCount(kWindow);
  nbtest::spin(500);
  EXPECT_GT(Strevo::Testing::drawnFrameCount(kWindow), frames);  // the paused picture is redrawn
  ASSERT_EQ(p->Resume(), 0);
  EXPECT_TRUE(nbtest::waitUntil([&] { return p->GetFrameTime() > still; }));
}

TEST_F(StrevoPlayback, ByFileFindsTheChannelInTheRecordsAndSeeksInTheCurrentRecord) {
  // Channel 1 has no records, so play that fell back to it would find nothing.
  Strevo::Testing::Device d = device("dev1", {});
  Strevo::Testing::Channel other;
  other.channelId = 2;
  other.name = "Back yard";
  other.deviceRecords = records();
  d.channels.push_back(other);
  Strevo::Testing::setDevice(d);
  MediaEvents answers;
  api()->addObserver(&answers);
  Strevo::RecordParam q = dayQuery("2026-03-10");
  q.nChannel = 2;
  ASSERT_EQ(api()->QueryRecord(q), 0);
  ASSERT_TRUE(answers.waitForLast());
  api()->removeObserver(&answers);
  // What a pane hands back: the records without channel, device or file name.
  std::vector<Strevo::RecordInfo> list;
  const auto found = answers.events()[0].records;
  // The id, the two times and the index are kept; the channel isn't, and StartPlaybackByFile() has
  // no argument for it, so play has to find channel 2 through the records.
  for (const auto& r : found) {
    Strevo::RecordInfo back;
    back.szRecordId = r.szRecordId;
    back.szBeginTime = r.szBeginTime;
    back.szEndTime = r.szEndTime;
    back.nIndex = r.nIndex;
    list.push_back(back);
  }
  ASSERT_EQ(list.size(), 3u);
  list.erase(list.begin());  // play the second and third

  VideoEvents& events = recorder();
  auto* p = player(Strevo::PLAY_MODE_PLAYBACK, &events, kWindow);
  ASSERT_EQ(p->StartPlaybackByFile(0, "tok", "dev1", static_cast<unsigned>(at("2026-03-10 12:00:00")),
                                   static_cast<unsigned>(at("2026-03-10 23:00:00")), list),
            0);
  ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_PLAYBACK_STATE, Strevo::VIDEO_STATE_PLAYING));
  EXPECT_FALSE(p->IsPlayByTime());
  // Indexes come from the query, where the 12:00 record is number 1, and don't restart with the
  // shortened list.
  EXPECT_EQ(p->GetCurrentRecordInfo().nIndex, 1);
  // By file, this is the begin of the current record, and it moves to 13:00 with the next one.
  EXPECT_EQ(p->GetRecordBeginTime(), static_cast<int>(at("2026-03-10 12:00:00")));
  // By file, seek counts from the current record's begin.
  ASSERT_EQ(p->Seek(300), 0);
  ASSERT_TRUE(nbtest::waitUntil([&] { return p->GetFrameTime() >= at("2026-03-10 12:05:00"); }));
  EXPECT_LE(p->GetFrameTime(), at("2026-03-10 12:05:02"));
  ASSERT_EQ(p->Seek(601), 0);  // past the record's end: on into the next record
  // The 12:00 record lasts 600 seconds, so 601 is just beyond it.
  ASSERT_TRUE(nbtest::waitUntil([&] { return p->GetCurrentRecordInfo().nIndex == 2; }));
  EXPECT_EQ(p->GetRecordBeginTime(), static_cast<int>(at("2026-03-10 13:00:00")));
  EXPECT_GE(p->GetFrameTime(), at("2026-03-10 13:00:00"));
}

// Starting returns 0 in each case; a failure comes later as a stopped state with a message and
// code.
TEST_F(StrevoPlayback, FailuresCarryTheMessageAndCode) {
  Strevo::Testing::setDevice(device("dev1", records()));
  Strevo::Testing::Device off = device("off1", records());
  off.online = false;
  Strevo::Testing::setDevice(off);
  struct Case {
    const char* name;
    int source;
    const char* token;
    const char* deviceId;
    const char* begin;
    const char* message;
    int code;
  };
  const Case cases[] = {
      {"no records in span", 0, "tok", "dev1", "2026-03-12 00:00:00", "11", 1},
      {"cloud without token", 1, "", "dev1", "2026-03-10 00:00:00", "100", 0},
      {"device off line", 0, "tok", "off1", "2026-03-10 00:00:00", "open timeout", 0},
      {"cloud of a device off line plays", 1, "tok", "off1", "2026-03-10 00:00:00", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoEvents& events = recorder();
    auto* p = player(Strevo::PLAY_MODE_PLAYBACK, &events, kWindow);
    const auto begin = static_cast<unsigned>(at(c.begin));
    // Adding 86399 seconds to midnight gives 23:59:59, the day's last second.
    ASSERT_EQ(p->StartPlaybackByTime(c.source, c.token, c.deviceId, 1, begin, begin + 86399), 0);
    if (!c.message) {
      EXPECT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_PLAYBACK_STATE, Strevo::VIDEO_STATE_PLAYING));
    } else {
      ASSERT_TRUE(events.waitFor(Strevo::VIDEO_EVENT_PLAYBACK_STATE, Strevo::VIDEO_STATE_STOPPED));
      EXPECT_EQ(events.events().back().message, c.message);
      EXPECT_EQ(events.events().back().code, c.code);
    }
    // Gives up the window handle before the next case binds a player to it.
    destroy(p);
  }
}

}  // namespace
