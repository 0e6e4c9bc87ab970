#pragma once
// Checks on what crosses the page bridge: which pages may call, which links leave for the browser,
// and how page text may appear in the log.
#include <QString>
#include <QUrl>

namespace Web {

// Scheme, host and port (the scheme's default port when none is given) of both URLs match.
bool isSameOrigin(const QUrl& page, const QUrl& allowed);

// An absolute http or https URL with a host: the only links handed to the system browser.
bool isBrowserUrl(const QUrl& url);

// Page text fit for a log line: values of token, salt and password keys masked, and cut to
// maxChars characters with the full length noted.
QString redactForLog(const QString& text, int maxChars = 160);

}  // namespace Web
