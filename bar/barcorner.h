#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// The corner of the screen the bar is placed in at the first login and by
// "Reset button bar location": the user preference "u_barcorner", one of
// "bottom-right" (the default), "bottom-left", "top-right" and "top-left".
namespace barcorner {

enum class Corner { BottomRight, BottomLeft, TopRight, TopLeft };

// The corner a preference names; bottom-right for an empty one, and for one
// not understood (`known` false then).
Corner parse(const QString &text, bool *known = nullptr);

// Top-left point for a bar of `bar`'s size in that corner of the available
// area: its right and bottom edges count from the virtual desktop's origin,
// its left and top edges are the area's.
QPoint place(const QRect &area, const QSize &bar, Corner corner);

} // namespace barcorner
