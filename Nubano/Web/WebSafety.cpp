/*
 * Compares and classifies URLs by scheme, host and port, ignoring path and query.
 */
#include "Web/WebSafety.h"

namespace Web {
namespace {
int effectivePort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}
}  // namespace

bool isSameOrigin(const QUrl& page, const QUrl& allowed) {
  // The allowed host needs no check for emptiness, as it must equal a non-empty one.
  if (!page.isValid() || !allowed.isValid() || page.host().isEmpty()) return false;
  return page.scheme().compare(allowed.scheme(), Qt::CaseInsensitive) == 0 &&
         page.host().compare(allowed.host(), Qt::CaseInsensitive) == 0 &&
         effectivePort(page) == effectivePort(allowed);
}

bool isBrowserUrl(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace Web
