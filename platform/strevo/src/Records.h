#pragma once
// Record segments as the simulated devices and the cloud keep them, and the library's answers
// built from them: record queries in parts, month bitmaps, the records a playback walks through.
#include <cstdint>
#include <string>
#include <vector>

#include "strevo/IStrevo.h"
#include "strevo/Testing.h"

namespace Strevo {
namespace sim {

// "yyyy-MM-dd HH:mm:ss" in local time <-> seconds since 1970.
bool parseTimeText(const std::string& text, std::int64_t* seconds);
std::string timeText(std::int64_t seconds);

// A device's sample records for the given number of days up to now: every hour a regular segment
// of 50 minutes, every third hour followed by a 5-minute alarm segment.
std::vector<Testing::Segment> sampleRecords(std::int64_t now, int days);

// The segments that overlap [begin, end), by begin time; alarmOnly keeps alarm segments.
std::vector<Testing::Segment> segmentsIn(const std::vector<Testing::Segment>& all, std::int64_t begin, std::int64_t end,
                                         bool alarmOnly);

// The library's record of a segment. Its identifier names device, channel, source and begin, so that
// a record handed back for playback by file finds its channel again.
RecordInfo recordInfo(const Testing::Segment& segment, const std::string& deviceId, int channel, int source, int index);
// The channel named in a record identifier made by recordInfo; -1 when it names none.
int channelOfRecordId(const std::string& recordId);

// The answers to one record query: segments in parts of perAnswer (0: one part), or one answer
// carrying result when it is not positive (0 no records, < 0 failure).
std::vector<MediaEvent> recordAnswers(const RecordParam& param, int result,
                                      const std::vector<Testing::Segment>& segments, int perAnswer);

// One character per day of the month: '1' when a segment touches that local day.
std::string monthBitmap(const std::vector<Testing::Segment>& segments, int year, int month);

}  // namespace sim
}  // namespace Strevo
