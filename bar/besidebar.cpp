#include "bar/besidebar.h"

namespace besidebar {

// (left + right) / 2 and (top + bottom) / 2, truncated toward zero.
QPoint centre(const QRect &screen)
{
    return QPoint((screen.left() + screen.left() + screen.width() - 1) / 2,
                  (screen.top() + screen.top() + screen.height() - 1) / 2);
}

namespace {

bool below(const QRect &bar, const QRect &screen)
{
    return bar.y() < centre(screen).y();
}

} // namespace

QPoint place(const QRect &bar, const QRect &screen, const QSize &size)
{
    const int x = bar.x() < centre(screen).x() ? bar.x() : bar.x() + bar.width() - size.width();
    const int y = below(bar, screen) ? bar.y() + bar.height() : bar.y() - size.height();
    return QPoint(x, y);
}

QList<QPoint> stack(const QRect &bar, const QRect &screen, const QList<QSize> &sizes)
{
    QList<QPoint> corners;
    const int away = below(bar, screen) ? 1 : -1;
    int before = 0; // height of the windows between the bar and the next one
    for (const QSize &size : sizes) {
        corners.append(place(bar, screen, size) + QPoint(0, away * before));
        before += size.height();
    }
    return corners;
}

} // namespace besidebar
