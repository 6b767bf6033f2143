#pragma once
#include <QUrl>

// Asks the web server whether it holds the file at `url`: one HEAD request
// made like the file's download (the URL's own scheme and port, verified
// TLS, no redirects followed). Only the status 200 counts as found; an
// error, any other status or no answer within `timeoutMs` counts as not
// found. The event loop keeps running meanwhile.
bool webFileExists(const QUrl &url, int timeoutMs);
