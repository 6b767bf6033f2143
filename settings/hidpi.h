#pragma once
#include <QPixmap>
#include <QString>

class QSize;

// Screens with a device pixel ratio of 2. Every image of the resources has
// a twin of twice its size, NAME@2x next to NAME. Qt takes that twin itself
// for an icon made from the file's name (QIcon), but not for a pixmap or a
// movie loaded by name: those go through these helpers.
namespace hidpi {

// Lets the windows follow the screens' device pixel ratio and icons draw
// from their larger images there. Runs before the application object is
// made.
void enable();

// `file`, or its @2x twin when the screens' device pixel ratio is above 1
// and the twin exists.
QString file(const QString &file);

// The image of `file` as a pixmap: its @2x twin (with a device pixel ratio
// of 2, so it covers the same place) where `file()` picks that.
QPixmap pixmap(const QString &file);

// The image of `file` scaled to fit `size` (logical pixels, aspect ratio
// kept) at the resolution of the screens' device pixel ratio.
QPixmap pixmap(const QString &file, const QSize &size);

} // namespace hidpi
