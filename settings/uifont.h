#pragma once
#include <QFont>
#include <QStringList>

// The fonts of the client's windows. Their layouts were drawn for Arial.
// Where Arial itself is missing, the platform's font configuration puts a
// face with Arial's metrics in its place (Liberation Sans on Debian), and
// only without one its plain sans-serif face, which runs wider (DejaVu Sans
// on a bare Debian): the layouts leave room for that fallback too.
namespace uifont {

// The family every window asks for, also in its style sheets.
QString family();
// The faces whose widths the layouts were drawn for: Arial and the faces
// made to its metrics.
QStringList arialMetricFaces();
// The windows' font at a size in pixels.
QFont arial(int pixels, bool bold = false);
// `font`, a pixel smaller at a time until `text` fits `width` but never
// below `smallest` pixels: keeps a large title whole in a wider face.
QFont fitted(QFont font, const QString &text, int width, int smallest);

} // namespace uifont
