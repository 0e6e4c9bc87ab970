#pragma once
// Shortened, redacted forms of secrets and gateway replies for log lines: tokens, salts and
// passwords never reach the log in the clear.
#include <QString>

namespace Common {

// "" for an empty text, else its length and a short digest, e.g. "<32 chars #1a2b3c>".
QString redactSecret(const QString& secret);
// The text with the values of secret-looking JSON keys and every long opaque run masked,
// cut to maxChars.
QString redactText(const QString& text, int maxChars = 96);

}  // namespace Common
