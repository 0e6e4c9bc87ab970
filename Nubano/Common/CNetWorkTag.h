#pragma once
// Request tags of the device requests: the request's name, the device identifier and the
// channel joined with "_". Device identifiers may hold "_" themselves, so the name is taken
// before the first "_" and the channel after the last one.
#include <QString>

namespace Common {

struct RequestTag {
  QString name;
  QString deviceId;
  QString channel;
  bool valid = false;  // the text had a name, a device part and a channel part
};

QString joinRequestTag(const QString& name, const QString& deviceId, const QString& channel);
RequestTag splitRequestTag(const QString& tag);

}  // namespace Common
