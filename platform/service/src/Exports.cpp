/*
 * Turns a description of a downloadable file into a streamed reply. The body is either bytes held
 * in memory (given content or a Base64 envelope) or a repeating pattern computed as it is read, so
 * a large plain file needs no buffer of its own size. Headers and the points where the transfer
 * stalls or closes are taken from the description, which comes from the built-in list or from
 * JSON.
 */
#include "nbservice/Exports.h"

#include <QJsonDocument>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "nbservice/GatewayServer.h"

namespace nbservice {
namespace {

constexpr int kPatternBytes = 1 << 20;
constexpr qint64 kLargeExportBytes = 64ll << 20;

// Built once, on first use. The fixed seed and the standard's exact definition of mt19937 give the
// same bytes in each run, so a test can compute what it expects.
const std::vector<char>& pattern() {
  static const std::vector<char> block = [] {
    std::vector<char> b(kPatternBytes);
    std::mt19937 random(20261218);
    for (char& c : b) c = char(random());
    return b;
  }();
  return block;
}

const QByteArray kAlarmRecords =
    "time,device,channel,event\n"
    "2026-12-18 08:01:12,ZV0001DEMO,1,motion\n"
    "2026-12-18 09:44:03,ZV0002DEMO,1,door opened\n"
    "2026-12-18 12:30:55,ZV0001DEMO,1,motion\n";

QByteArray jsonBytes(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isString() ? v.toString().toUtf8() : QByteArray();
}

// Missing or non-numeric values yield the fallback. JSON numbers pass through a double, which is
// exact for whole numbers up to 2^53.
qint64 jsonNumber(const QJsonObject& o, const char* key, qint64 fallback) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isDouble() ? qint64(v.toDouble()) : fallback;
}

// What goes over the wire: the file itself, or its envelope (small files only).
struct Body {
  QByteArray bytes;  // the envelope, or the given content; empty for a pattern file
  qint64 size = 0;
};

Body bodyOf(const ExportFile& file) {
  Body b;
  if (file.base64) {
    b.bytes = QJsonDocument(QJsonObject{{"success", true},
                                        {"errMsg", ""},
                                        {"data", QString::fromLatin1(exportFileBytes(file).toBase64())}})
                  .toJson(QJsonDocument::Compact);
  } else {
    b.bytes = file.content;
  }
  // Without bytes in memory the length comes from the description: the large export has an empty
  // buffer and a size of 67108864.
  b.size = b.bytes.isEmpty() ? file.fileSize() : b.bytes.size();
  return b;
}

}  // namespace

// Any non-negative offset works, and equal offsets give equal bytes however the reads are split.
// At offset 1048570 with n = 10, the first pass copies the 6 bytes left in the block and the
// second copies 4 from its start.
void fillExportPattern(qint64 offset, char* out, int n) {
  const std::vector<char>& block = pattern();
  while (n > 0) {
    const int at = int(offset % kPatternBytes);
    const int take = std::min(n, kPatternBytes - at);
    memcpy(out, block.data() + at, size_t(take));
    out += take;
    offset += take;
    n -= take;
  }
}

QByteArray exportPattern(qint64 offset, int n) {
  QByteArray bytes(n, Qt::Uninitialized);
  fillExportPattern(offset, bytes.data(), n);
  return bytes;
}

// Builds the whole file in memory with an int length, so it suits small files only; given content
// takes precedence over size.
QByteArray exportFileBytes(const ExportFile& file) {
  return file.content.isEmpty() ? exportPattern(0, int(file.size)) : file.content;
}

ExportFile ExportFile::fromJson(const QJsonObject& o) {
  ExportFile f;
  f.path = jsonBytes(o, "path");
  f.method = jsonBytes(o, "method");
  f.content = jsonBytes(o, "content");
  f.size = jsonNumber(o, "size", 0);
  // An absent name stays null, which exportReply takes as "send no header"; the two other optional
  // headers use null to mean "work out the value".
  if (o.value("name").isString()) f.name = jsonBytes(o, "name");
  f.sendSize = o.value("sendSize").toBool(true);
  if (o.value("sizeHeader").isString()) f.sizeHeader = jsonBytes(o, "sizeHeader");
  f.base64 = o.value("base64").toBool(false);
  if (o.value("isBase64Header").isString()) f.isBase64Header = jsonBytes(o, "isBase64Header");
  f.status = int(jsonNumber(o, "status", 200));
  f.stallAfterBytes = jsonNumber(o, "stallAfterBytes", -1);
  f.closeAfterBytes = jsonNumber(o, "closeAfterBytes", -1);
  return f;
}

QList<ExportFile> defaultExports() {
  ExportFile plain;
  plain.path = "/gateway/export/alarmRecords";
  plain.content = kAlarmRecords;
  plain.name = "alarm-records.csv";
  ExportFile base64 = plain;
  base64.path = "/gateway/export/alarmRecordsBase64";
  base64.base64 = true;
  ExportFile large;
  large.path = "/gateway/export/large";
  large.size = kLargeExportBytes;
  large.name = "large.bin";
  return {plain, base64, large};
}

HttpReply exportReply(const ExportFile& file) {
  // Shared, because the stream function outlives this call and copies of the reply must refer to
  // the same bytes.
  auto body = std::make_shared<Body>(bodyOf(file));
  HttpReply reply;
  reply.status = file.status;
  const auto header = [&](const char* name, const QByteArray& value) { reply.headers.append(qMakePair(QByteArray(name), value)); };
  header("Content-Type", file.base64 ? "application/json;charset=utf-8" : "application/octet-stream");
  // The true value is the length of what is sent, so for Base64 it counts the envelope, not the
  // file. A given sizeHeader is sent as it stands and does not alter the streamed length.
  if (file.sendSize) header("size", file.sizeHeader.isNull() ? QByteArray::number(body->size) : file.sizeHeader);
  if (!file.name.isNull()) header("name", file.name);
  // A given value wins, even for a plain file; otherwise Base64 yields "1" and a plain file null,
  // which leaves the header out.
  const QByteArray isBase64 = !file.isBase64Header.isNull() ? file.isBase64Header : file.base64 ? "1" : QByteArray();
  if (!isBase64.isNull()) header("isBase64", isBase64);
  reply.streamSize = body->size;
  reply.stallAfterBytes = file.stallAfterBytes;
  reply.closeAfterBytes = file.closeAfterBytes;
  // The caller must keep offset + n within streamSize, as the copy from memory does no bounds
  // check.
  reply.stream = [body](qint64 offset, char* out, int n) {
    if (body->bytes.isEmpty()) {
      fillExportPattern(offset, out, n);
    } else {
      memcpy(out, body->bytes.constData() + offset, size_t(n));
    }
  };
  return reply;
}

}  // namespace nbservice
