/*
 * Turns the text of a preference into a corner, and a corner into the point for the bar's
 * top-left. The text is compared without regard to case or surrounding spaces.
 */
#include "bar/barcorner.h"

namespace barcorner {

Corner parse(const QString &text, bool *known)
{
    const QString name = text.trimmed().toLower();
    Corner corner = Corner::BottomRight;
    bool understood = true;
    if (name == QLatin1String("bottom-left"))
        corner = Corner::BottomLeft;
    else if (name == QLatin1String("top-right"))
        corner = Corner::TopRight;
    else if (name == QLatin1String("top-left"))
        corner = Corner::TopLeft;
    else
        understood = name.isEmpty() || name == QLatin1String("bottom-right");
    if (known)
        *known = understood;
    return corner;
}

QPoint place(const QRect &area, const QSize &bar, Corner corner)
{
    const bool left = corner == Corner::BottomLeft || corner == Corner::TopLeft;
    const bool top = corner == Corner::TopRight || corner == Corner::TopLeft;
    // On an area of 1920 by 1040 at the origin, a bar of 143 by 35 goes to (1777, 1005) for bottom
    // right.
    return QPoint(left ? area.left() : area.width() - bar.width(),
                  top ? area.top() : area.height() - bar.height());
}

} // namespace barcorner
