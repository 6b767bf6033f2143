#pragma once
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where windows go beside the bar. A window is placed against the bar on
// the side of the screen's centre: below it when the bar is in the upper
// half, above it otherwise; its left edge on the bar's when the bar is in
// the left half, its right edge on the bar's otherwise.
namespace besidebar {

// The centre of a screen as every placement counts it.
QPoint centre(const QRect &screen);

// Top-left corner for one window of `size` beside `bar` on `screen`.
QPoint place(const QRect &bar, const QRect &screen, const QSize &size);

// Top-left corners for windows stacked away from the bar in the order given:
// the first against the bar, each further one against the one before.
QList<QPoint> stack(const QRect &bar, const QRect &screen, const QList<QSize> &sizes);

} // namespace besidebar
