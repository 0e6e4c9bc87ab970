#pragma once
// A copy of a text that shares no buffer with the original: what crosses between threads through
// a lock-guarded holder, so that no reference count is shared between the two threads.
#include <QString>

namespace Common {

inline QString detached(const QString& s) { return s.isNull() ? QString() : QString(s.constData(), s.size()); }

}  // namespace Common
