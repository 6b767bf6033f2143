/*
 * Accepts or refuses a file name without touching the disk. The name has to pass two tests: it is
 * a single path component free of control characters, and the text after its last dot is in the
 * list for its kind.
 */
#include "core/cachefilename.h"
#include <QStringList>

namespace cachefilename {

namespace {

const QStringList &extensionsOf(Kind kind)
{
    static const QStringList images {"png", "jpg", "jpeg", "gif", "bmp"};
    static const QStringList sounds {"wav", "mp3", "m4a", "aac", "aif", "aiff", "caf"};
    return kind == Kind::Icon ? images : sounds;
}

bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

bool isAllowed(const QString &name, Kind kind)
{
    // Only the last dot counts: "a.b.PNG" is judged by "PNG" and passes as an icon, while ".png"
    // (dot at 0) and "png" (dot at -1) fail.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return isPlainName(name) && dot > 0
           && extensionsOf(kind).contains(name.mid(dot + 1), Qt::CaseInsensitive);
}

} // namespace cachefilename
