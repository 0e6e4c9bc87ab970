#pragma once
// Files that the stand-in gateway exports, as the page's "CommonExportFile" calls fetch them
// (bearer checked; a POST also needs its signature):
//   plain     the file's bytes, with the reply headers "size" (its length) and "name"
//   base64    {"success": true, "errMsg": "", "data": "<the file in Base64>"} with "isBase64: 1"
//             and "size" (the envelope's length)
// Bodies are streamed as the client reads them, so a file of any size keeps the server's memory
// flat. A test can make the transfer stall or break after so many body bytes, change or leave out
// each header, or answer with another status.
//
// Built in (reset brings them back):
//   /gateway/export/alarmRecords        plain, "alarm-records.csv", a few lines of CSV
//   /gateway/export/alarmRecordsBase64  base64, "alarm-records.csv"
//   /gateway/export/large               plain, "large.bin", 64 MiB of the pattern
// Control: POST /_control/export with the fields of ExportFile as JSON ("path", "method",
// "content", "size", "name", "sizeHeader", "sendSize", "base64", "isBase64Header", "status",
// "stallAfterBytes", "closeAfterBytes"); POST /_control/export/clear.
#include <QByteArray>
#include <QJsonObject>
#include <QList>

namespace nbservice {

struct HttpReply;

struct ExportFile {
  QByteArray path;
  QByteArray method;          // "GET" or "POST"; empty: both
  QByteArray content;         // the file; when empty, `size` bytes of the export pattern
  qint64 size = 0;
  QByteArray name;            // the "name" header; null: none is sent
  bool sendSize = true;       // the "size" header
  QByteArray sizeHeader;      // its value; null: the body's real length
  bool base64 = false;        // the JSON envelope
  QByteArray isBase64Header;  // the "isBase64" value; null: "1" for base64, none otherwise
  int status = 200;
  qint64 stallAfterBytes = -1;  // that many body bytes, then silence with the connection open
  qint64 closeAfterBytes = -1;  // that many body bytes, then the connection is closed

  qint64 fileSize() const { return content.isEmpty() ? size : content.size(); }
  static ExportFile fromJson(const QJsonObject& o);
};

// The export pattern: a fixed pseudo-random megabyte, repeated. Tests compare files with it.
void fillExportPattern(qint64 offset, char* out, int n);
QByteArray exportPattern(qint64 offset, int n);
// The bytes of the file itself (not the envelope); for small files.
QByteArray exportFileBytes(const ExportFile& file);

QList<ExportFile> defaultExports();
// The streamed reply for one export.
HttpReply exportReply(const ExportFile& file);

}  // namespace nbservice
