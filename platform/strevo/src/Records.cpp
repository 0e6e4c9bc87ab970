/*
 * Builds record segments and turns them into what the library reports: record entries, numbered
 * partial answers and month bitmaps. Times are seconds since 1970 inside and local time text
 * outside. segmentsIn is the shared overlap filter, which monthBitmap applies once per day, and
 * recordAnswers calls recordInfo for each segment. The identifier recordInfo composes is the one
 * channelOfRecordId takes apart, so the two must change together.
 */
#include "Records.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>

namespace Strevo {
namespace sim {
namespace {

const char* const kTimeFormat = "yyyy-MM-dd HH:mm:ss";
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kRegularLength = 50 * 60;
constexpr std::int64_t kAlarmLength = 5 * 60;
constexpr int kAlarmEveryHours = 3;
// What a device reports as a record's size: about 512 kbit/s.
constexpr std::int64_t kRecordBytesPerSecond = 64 * 1024;
const char* const kSourceNames[] = {"device", "cloud"};

}  // namespace

bool parseTimeText(const std::string& text, std::int64_t* seconds) {
  QDateTime at = QDateTime::fromString(QString::fromStdString(text), kTimeFormat);
  // On text that does not parse, *seconds keeps its old value.
  if (!at.isValid()) return false;
  *seconds = at.toSecsSinceEpoch();
  return true;
}

std::string timeText(std::int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(kTimeFormat).toStdString();
}

// With days = 2 the list starts at yesterday's midnight. At 10:20 today it ends with 09:00-09:50,
// the alarm 09:50-09:55 (9 is divisible by 3) and 10:00-10:20, cut off at now.
std::vector<Testing::Segment> sampleRecords(std::int64_t now, int days) {
  std::vector<Testing::Segment> out;
  QDate today = QDateTime::fromSecsSinceEpoch(now).date();
  for (int d = days - 1; d >= 0; --d) {
    std::int64_t midnight = QDateTime(today.addDays(-d), QTime(0, 0)).toSecsSinceEpoch();
    for (int h = 0; h < 24; ++h) {
      std::int64_t start = midnight + h * kHour;
      if (start >= now) return out;
      out.push_back(Testing::Segment{start, std::min(now, start + kRegularLength), 0});
      std::int64_t alarm = start + kRegularLength;
      if (h % kAlarmEveryHours == 0 && alarm < now) {
        out.push_back(Testing::Segment{alarm, std::min(now, alarm + kAlarmLength), 1});
      }
    }
  }
  return out;
}

std::vector<Testing::Segment> segmentsIn(const std::vector<Testing::Segment>& all, std::int64_t begin, std::int64_t end,
                                         bool alarmOnly) {
  std::vector<Testing::Segment> out;
  for (const auto& s : all) {
    // Both comparisons are strict, so a segment that ends exactly at begin or starts exactly at
    // end is left out.
    if (s.end > begin && s.begin < end && (!alarmOnly || s.type == 1)) out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Testing::Segment& a, const Testing::Segment& b) { return a.begin < b.begin; });
  return out;
}

RecordInfo recordInfo(const Testing::Segment& segment, const std::string& deviceId, int channel, int source,
                      int index) {
  RecordInfo info;
  info.nType = segment.type;
  info.szRecordId =
      deviceId + "_" + std::to_string(channel) + "_" + std::to_string(source) + "_" + std::to_string(segment.begin);
  info.szBeginTime = timeText(segment.begin);
  info.szEndTime = timeText(segment.end);
  // Qt copies text in single quotes literally, which keeps the path's letters from being read as
  // date fields. For channel 2 a name looks like /mnt/sd/ch2/20240131_100000.mp4.
  info.szFileName = QDateTime::fromSecsSinceEpoch(segment.begin)
                        .toString(QString("'/mnt/sd/ch%1/'yyyyMMdd_HHmmss'.mp4'").arg(channel))
                        .toStdString();
  info.nChannel = channel;
  info.szDeviceId = deviceId;
  info.szExtra1 = kSourceNames[source == RECORD_SRC_CLOUD ? 1 : 0];
  // A full 50-minute segment gives 3000 * 65536 = 196608000 bytes.
  info.llSize = (segment.end - segment.begin) * kRecordBytesPerSecond;
  info.nIndex = index;
  return info;
}

int channelOfRecordId(const std::string& recordId) {
  // deviceId_channel_source_begin; the device identifier may itself hold "_".
  size_t last = recordId.rfind('_');
  // The search runs from the right: "cam_7_2_1_1700000000" yields channel 2. Position 0 is refused
  // because last - 1 would wrap around and search the whole text again; the same holds for source
  // below.
  if (last == std::string::npos || last == 0) return -1;
  size_t source = recordId.rfind('_', last - 1);
  if (source == std::string::npos || source == 0) return -1;
  size_t channel = recordId.rfind('_', source - 1);
  if (channel == std::string::npos) return -1;
  // std::stoi throws on text without a leading number and on overflow; both count as no channel.
  try {
    return std::stoi(recordId.substr(channel + 1, source - channel - 1));
  } catch (...) {
    return -1;
  }
}

std::vector<MediaEvent> recordAnswers(const RecordParam& param, int result,
                                      const std::vector<Testing::Segment>& segments, int perAnswer) {
  MediaEvent base;
  base.nKind = MEDIA_EVENT_RECORD_QUERY;
  base.szDeviceId = param.szDeviceId;
  base.nChannel = param.nChannel;
  base.nWndIndex = param.nWndIndex;
  base.nRecordSource = param.nCloud ? RECORD_SRC_CLOUD : RECORD_SRC_DEVICE;
  base.nRequesterId = param.nRequesterId;
  base.szBeginTime = param.szBeginTime;
  base.szEndTime = param.szEndTime;
  base.nPurpose = param.nPurpose;
  base.nQueryTime = param.nQueryTime;

  std::vector<MediaEvent> answers;
  // A failure code is passed on as it is, while a positive result without segments becomes 0.
  // Either way exactly one answer, marked as last, goes out.
  if (result <= 0 || segments.empty()) {
    MediaEvent only = base;
    only.nResult = result <= 0 ? result : 0;
    only.nAnswerNo = 1;
    only.bLastAnswer = true;
    answers.push_back(only);
    return answers;
  }
  // Seven segments with perAnswer 3 make answers 1, 2 and 3 with nResult 3, 3 and 1, the last one
  // flagged. The record index counts through the whole query, 0 to 6, and does not restart per
  // answer.
  size_t part = perAnswer > 0 ? static_cast<size_t>(perAnswer) : segments.size();
  for (size_t first = 0; first < segments.size(); first += part) {
    MediaEvent answer = base;
    size_t last = std::min(segments.size(), first + part);
    for (size_t i = first; i < last; ++i) {
      answer.records.push_back(
          recordInfo(segments[i], param.szDeviceId, param.nChannel, base.nRecordSource, static_cast<int>(i)));
    }
    answer.nResult = static_cast<int>(answer.records.size());
    answer.nAnswerNo = static_cast<int>(answers.size()) + 1;
    answer.bLastAnswer = last == segments.size();
    answers.push_back(std::move(answer));
  }
  return answers;
}

// An invalid month has no days in Qt and gives an empty text.
std::string monthBitmap(const std::vector<Testing::Segment>& segments, int year, int month) {
  QDate first(year, month, 1);
  std::string bitmap(static_cast<size_t>(first.daysInMonth()), '0');
  for (int day = 0; day < first.daysInMonth(); ++day) {
    std::int64_t begin = QDateTime(first.addDays(day), QTime(0, 0)).toSecsSinceEpoch();
    // The end is the next local midnight, not begin plus 24 hours, so days of 23 or 25 hours at a
    // clock change come out right. A segment from 23:50 to 00:10 marks both days.
    std::int64_t end = QDateTime(first.addDays(day + 1), QTime(0, 0)).toSecsSinceEpoch();
    if (!segmentsIn(segments, begin, end, false).empty()) bitmap[static_cast<size_t>(day)] = '1';
  }
  return bitmap;
}

}  // namespace sim
}  // namespace Strevo
