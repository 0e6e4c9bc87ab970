#pragma once
// Logging through the base library with the source path relative to the program's source root,
// an empty module and the caller's qualified function name.
#include <cstring>

#include "ovk/DPrintLog.h"

namespace Common {

constexpr const char* sourceRelative(const char* file) {
#ifdef NB_SOURCE_ROOT
  const char* root = NB_SOURCE_ROOT;
  const char* f = file;
  while (*root && *f == *root) ++root, ++f;
  return *root ? file : f;
#else
  return file;
#endif
}

}  // namespace Common

// Levels: 4 warnings and traces, 6 errors.
#define NB_LOG(level, func, ...) \
  ::ovk::DPrintLog::instance()->Log(::Common::sourceRelative(__FILE__), __LINE__, func, "", level, __VA_ARGS__)
