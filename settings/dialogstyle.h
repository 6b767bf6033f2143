#pragma once
#include <QString>

class QIcon;
class QPushButton;
class QRect;
class QStackedWidget;
class QWidget;

// The look every settings window shares: Arial text in #444444 on a frame
// with a 1-pixel #aaaaaa border and a white-to-grey vertical gradient, flat
// action buttons in #538cc6 (#cccccc when disabled).
namespace dialogstyle {

// Style sheet of the window itself (font family and text colour).
QString windowSheet();
// Style sheet of the inner frame and the buttons on it.
QString frameSheet();
// Frameless, always-on-top window with a translucent background around its
// frame, drawn opaque where no compositing manager runs (FrameLook). Call it
// before the window gets its children: a widget that becomes a window works
// out the style sheets of everything on it again.
void makeFloating(QWidget *window);
// A flat action button named `name`. It is never a default button: Return
// in a line edit must reach only that field's own handler.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QRect &rect);
// The close buttons' image. One icon for every window: each icon object
// keeps its renderings in Qt's pixmap cache under keys of its own, so an
// icon per window would fill the cache with the buttons of windows long gone.
const QIcon &closeIcon();
// The product's icon, read once: its image is much larger than any place it
// is shown in.
const QIcon &productIcon();
// A page named `name` with a transparent background, added to `stack`.
QWidget *addPage(QStackedWidget *stack, const char *name);

} // namespace dialogstyle
