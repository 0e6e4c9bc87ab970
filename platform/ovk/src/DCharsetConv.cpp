/*
 * Converts text between code pages through iconv. SetCP opens a descriptor for one direction and
 * Conv uses it for any number of texts, so SetCP must succeed first. The object owns the
 * descriptor and closes it on the next SetCP or on destruction.
 */
#include "ovk/DCharsetConv.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace ovk {
namespace {
// iconv_open reports failure with this value, so it also serves as the "no code pages set" mark.
const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

const char* iconvName(int cp) {
  switch (cp) {
    case DCharsetConv::CP_UTF8: return "UTF-8";
    case DCharsetConv::CP_UTF16:
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      return "UTF-16LE";
#else
      return "UTF-16BE";
#endif
    case DCharsetConv::CP_GB18030: return "GB18030";
    case DCharsetConv::CP_LATIN1: return "ISO-8859-1";
    default: return nullptr;
  }
}

size_t zeroSize(int cp) { return cp == DCharsetConv::CP_UTF16 ? 2 : 1; }
}  // namespace

DCharsetConv::DCharsetConv() : m_cd(kNone) {}

DCharsetConv::~DCharsetConv() {
  if (m_cd != kNone) iconv_close(static_cast<iconv_t>(m_cd));
}

bool DCharsetConv::SetCP(int from, int to) {
  // The old pair goes first, so after a failed call Conv returns -1 instead of using the former
  // code pages.
  if (m_cd != kNone) iconv_close(static_cast<iconv_t>(m_cd));
  m_cd = kNone;
  m_to = CP_UNSET;
  const char* f = iconvName(from);
  const char* t = iconvName(to);
  if (!f || !t) return false;
  m_cd = iconv_open(t, f);
  if (m_cd == kNone) return false;
  m_to = to;
  return true;
}

int DCharsetConv::Conv(const char* src, size_t len, char* buf, size_t bufSize) {
  if (m_cd == kNone || !buf) return -1;
  const size_t zero = zeroSize(m_to);
  if (bufSize < zero) return -1;
  // Ends the buffer early, so the later error return for a null src leaves an empty text.
  std::memset(buf, 0, zero);
  if (!src && len) return -1;
  iconv(static_cast<iconv_t>(m_cd), nullptr, nullptr, nullptr, nullptr);  // fresh state
  char* in = const_cast<char*>(src);
  size_t inLeft = len;
  char* out = buf;
  size_t outLeft = bufSize - zero;  // room kept for the terminator
  int result = 0;
  // iconv moves out past what it wrote, even on failure. With a UTF-16 target and bufSize 7,
  // outLeft is 5: two 2-byte units fit, written is 4 and the terminator takes bytes 4 and 5.
  if (iconv(static_cast<iconv_t>(m_cd), &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
    // E2BIG: cut at the last whole character; EILSEQ / EINVAL: bad input.
    if (errno != E2BIG) result = -1;
  }
  const size_t written = static_cast<size_t>(out - buf);
  std::memset(out, 0, zero);
  return result < 0 ? -1 : static_cast<int>(written);
}

}  // namespace ovk
