#pragma once
// Record segments between the media library's form and the system's: the fields the system keeps
// travel back to the library unchanged.
#include "CommonUI/VideoWnd/VideoRecords.h"
#include "strevo/IStrevo.h"

namespace StrevoRecords {

RecordInfo_t fromLibrary(const Strevo::RecordInfo& r);
Strevo::RecordInfo toLibrary(const RecordInfo_t& r);
// The library's 8-bit texts, and back.
QString text(const std::string& s);
std::string bytes(const QString& s);

}  // namespace StrevoRecords
