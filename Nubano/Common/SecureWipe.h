#pragma once
// Overwrites a buffer that held a secret (device logins, tokens) before it is released; unlike a
// memset the compiler cannot drop it.
#include <QByteArray>
#include <QString>
#include <string.h>

namespace Common {

inline void wipe(QByteArray& bytes) {
  if (!bytes.isEmpty()) explicit_bzero(bytes.data(), size_t(bytes.size()));  // data() detaches first
  bytes.clear();
}

inline void wipe(QString& text) {
  if (!text.isEmpty()) explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
  text.clear();
}

}  // namespace Common
