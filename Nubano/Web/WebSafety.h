#pragma once
// Checks on what crosses the page bridge: which pages may call and which links leave for the
// browser.
#include <QString>
#include <QUrl>

namespace Web {

// Scheme, host and port (the scheme's default port when none is given) of both URLs match.
bool isSameOrigin(const QUrl& page, const QUrl& allowed);

// An absolute http or https URL with a host: the only links handed to the system browser.
bool isBrowserUrl(const QUrl& url);


}  // namespace Web
