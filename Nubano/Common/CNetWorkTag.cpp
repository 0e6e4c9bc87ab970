/*
 * Joins three parts into one tag and splits it again, which round-trips while name and channel
 * hold no "_".
 */
#include "Common/CNetWorkTag.h"

namespace Common {

QString joinRequestTag(const QString& name, const QString& deviceId, const QString& channel) {
  return name + QLatin1Char('_') + deviceId + QLatin1Char('_') + channel;
}

RequestTag splitRequestTag(const QString& tag) {
  RequestTag t;
  const int first = tag.indexOf(QLatin1Char('_'));
  const int last = tag.lastIndexOf(QLatin1Char('_'));
  if (first < 0 || last == first) {
    t.name = first < 0 ? tag : tag.left(first);
    return t;
  }
  // "light_a_b_2" has first 5 and last 9, giving "light", "a_b" and "2".
  t.name = tag.left(first);
  t.deviceId = tag.mid(first + 1, last - first - 1);
  t.channel = tag.mid(last + 1);
  t.valid = true;
  return t;
}

}  // namespace Common
