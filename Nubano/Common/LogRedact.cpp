/*
 * Makes log-ready forms of secrets and replies. redactText masks in three passes, each working on
 * the result of the one before, and cuts last: cutting first could shorten a secret below the 16
 * characters the last pass needs and leave its start readable.
 */
#include "Common/LogRedact.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace Common {

QString redactSecret(const QString& secret) {
  if (secret.isEmpty()) return QString();
  const QByteArray digest = QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex().left(6);
  return QStringLiteral("<%1 chars #%2>").arg(secret.size()).arg(QString::fromLatin1(digest));
}

QString redactText(const QString& text, int maxChars) {
  // The closing quote is optional, so a string value broken off midway is masked too; unquoted
  // values end at a comma, bracket, brace or space.
  static const QRegularExpression secretValue(
      QStringLiteral("(\"[A-Za-z_]*(?:token|salt|password|secret|authorization)[A-Za-z_]*\"\\s*:\\s*)"
                     "(\"(?:[^\"\\\\]|\\\\.)*\"?|[^,}\\]\\s]+)"),
      QRegularExpression::CaseInsensitiveOption);
  QString masked = text;
  masked.replace(secretValue, QStringLiteral("\\1\"***\""));
  // Replies that are not JSON may still carry a bearer value.
  static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)\\S+"), QRegularExpression::CaseInsensitiveOption);
  masked.replace(bearer, QStringLiteral("\\1***"));
  // Long opaque runs of letters and digits (tokens, keys, signatures) wherever they stand.
  static const QRegularExpression opaque(QStringLiteral("[A-Za-z0-9_+/=.\\-]{16,}"));
  static const QRegularExpression digit(QStringLiteral("[0-9]"));
  static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
  QString out;
  int last = 0;
  for (auto it = opaque.globalMatch(masked); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString run = m.captured();
    // Runs of only letters or only digits stay; last does not move, so the next piece copies them.
    if (!run.contains(digit) || !run.contains(letter)) continue;
    out += masked.midRef(last, m.capturedStart() - last) + QStringLiteral("***");
    last = m.capturedEnd();
  }
  masked = out + masked.midRef(last);
  // A negative maxChars means no cut; 100 characters at 96 end in "...(+4 chars)".
  if (maxChars >= 0 && masked.size() > maxChars)
    masked = masked.left(maxChars) + QStringLiteral("...(+%1 chars)").arg(masked.size() - maxChars);
  return masked;
}

}  // namespace Common
