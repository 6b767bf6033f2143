/*
 * Each position is derived from the last entry of the list, so every position taken needs one
 * matching release.
 */
#include "alerts/alertcascade.h"

QPoint AlertCascade::next(const QSize &popup, const Screens &screens)
{
    const int w = popup.width();
    const int h = popup.height();
    QPoint position;
    if (taken.isEmpty()) {
        const QRect &p = screens.primary;
        position = QPoint(int((p.left() + p.right()) / 2 - w * 0.5),
                          int((p.top() + p.bottom()) / 2 - h * 0.5));
    } else {
        // With a step of 25 and the last popup at (700, 500), a 400 by 230 popup is tried at (725,
        // 525) and needs an area of at least 1125 by 755.
        const QPoint candidate = taken.last() + QPoint(step, step);
        // Against the area's width and height, not its right and bottom edges.
        const bool fits = candidate.x() + w <= screens.available.width()
                          && candidate.y() + h <= screens.available.height();
        position = fits ? candidate : QPoint(0, 0);
    }
    taken.append(position);
    return position;
}

void AlertCascade::release()
{
    if (!taken.isEmpty())
        taken.removeLast();
}
