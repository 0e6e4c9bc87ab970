#pragma once
// Code-page conversion of the base library.
#include <cstddef>
#include <string>

namespace ovk {

class DCharsetConv {
 public:
  // Code pages. UTF-16 is in the machine's byte order, as Windows' wide strings.
  enum CodePage { CP_UNSET = 0, CP_UTF8 = 1, CP_UTF16 = 2, CP_GB18030 = 3, CP_LATIN1 = 4 };

  DCharsetConv();
  ~DCharsetConv();
  DCharsetConv(const DCharsetConv&) = delete;
  DCharsetConv& operator=(const DCharsetConv&) = delete;

  // false for an unknown code page.
  bool SetCP(int from, int to);
  // Converts len bytes of src into buf (bufSize bytes) and always ends it with a zero character
  // of the target code page. Text that does not fit is cut at a whole character. Returns the
  // bytes written without the terminating zero, or -1 (no code pages set, bad arguments, or an
  // invalid sequence in src; buf then holds what converted before it).
  int Conv(const char* src, size_t len, char* buf, size_t bufSize);

 private:
  void* m_cd;
  int m_to = CP_UNSET;
};

}  // namespace ovk
