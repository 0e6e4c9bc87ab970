/*
 * Copies record segments field by field between the library's struct and the Qt one, with no state
 * and no checks.
 */
#include "CommonUI/VideoWnd/StrevoRecords.h"

namespace StrevoRecords {

// Decodes the text as UTF-8, and bytes encodes it as UTF-8 again.
QString text(const std::string& s) { return QString::fromStdString(s); }

std::string bytes(const QString& s) { return s.toStdString(); }

// A field added here needs its counterpart in toLibrary, or it is lost on the way back.
RecordInfo_t fromLibrary(const Strevo::RecordInfo& r) {
  RecordInfo_t out;
  out.recordId = text(r.szRecordId);
  out.beginTime = text(r.szBeginTime);
  out.endTime = text(r.szEndTime);
  out.extraText1 = text(r.szExtra1);
  out.extraText2 = text(r.szExtra2);
  out.extraValue = r.llSize;
  out.index = r.nIndex;
  out.extraFlag = r.nFlag;
  return out;
}

Strevo::RecordInfo toLibrary(const RecordInfo_t& r) {
  Strevo::RecordInfo out;
  out.szRecordId = bytes(r.recordId);
  out.szBeginTime = bytes(r.beginTime);
  out.szEndTime = bytes(r.endTime);
  out.szExtra1 = bytes(r.extraText1);
  out.szExtra2 = bytes(r.extraText2);
  out.llSize = r.extraValue;
  out.nIndex = r.index;
  out.nFlag = r.extraFlag;
  return out;
}

}  // namespace StrevoRecords
