/*
 * Turns a log call into one Tessel::logFilter record, with the path cut to its file name and the
 * function signature to its qualified name. It also holds the shared trace mask and sets the
 * not-implemented error.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "Tessel/Error.h"
#include "Tessel/Log.h"

namespace Velmora {
namespace Flowmere {
namespace {
// "int A::B::f(int)" -> "A::B::f"
std::string qualifiedName(const char* pretty) {
  const char* paren = strchr(pretty, '(');
  const char* end = paren ? paren : pretty + strlen(pretty);
  const char* begin = end;
  // Scanning backwards, '>' opens a template list, so the space in "A<int, int>::f" does not end
  // the name.
  int depth = 0;
  while (begin > pretty) {
    const char c = begin[-1];
    if (c == '>') ++depth;
    if (c == '<') --depth;
    if (c == ' ' && depth == 0) break;
    --begin;
  }
  return std::string(begin, end);
}
}  // namespace

std::atomic<int>& traceMask() {
  static std::atomic<int> mask{0x11};
  return mask;
}

void flmLog(int level, const char* file, const char* pretty, int line, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  // Longer messages are cut to 1023 characters.
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  const char* slash = strrchr(file, '/');
  Tessel::logFilter(level, "Unknown", slash ? slash + 1 : file, qualifiedName(pretty).c_str(), line, "Unknown", "%s",
                    buf);
}

void setNotImplemented() { Tessel::setLastError(kNotImplemented); }

}  // namespace Flowmere
}  // namespace Velmora
