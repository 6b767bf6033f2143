/*
 * Builds the client's window fonts, in one family and sized in pixels, and shrinks a font until
 * its text fits.
 */
#include "settings/uifont.h"
#include <QFontMetrics>

namespace uifont {

QString family()
{
    return QStringLiteral("Arial");
}

QStringList arialMetricFaces()
{
    return {family(), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};
}

QFont arial(int pixels, bool bold)
{
    QFont font(family());
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont fitted(QFont font, const QString &text, int width, int smallest)
{
    // The floor wins over the width, so a long text may still overflow at the smallest size.
    while (font.pixelSize() > smallest && QFontMetrics(font).size(0, text).width() > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

} // namespace uifont
