#pragma once
#include <QByteArray>
#include <QJsonDocument>

// JSON read from bytes that should be UTF-8 but may hold a byte that is not
// (a Latin-1 letter, a cut sequence): every invalid sequence reads as the
// replacement character U+FFFD instead of making the whole document
// unreadable.
namespace lenientjson {

// The document the bytes hold; null when they hold none. `repaired` tells
// whether bytes had to be replaced.
QJsonDocument parse(const QByteArray &bytes, bool *repaired = nullptr);

} // namespace lenientjson
