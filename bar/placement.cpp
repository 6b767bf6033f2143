// MainWindow: placement of the bar and of the windows opened beside it,
// dragging by the grip, and the busy indicator.
#include "bar/barcorner.h"
#include "bar/besidebar.h"
#include "core/log.h"
#include "core/svar.h"
#include "session/MainWindow.h"
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace {

constexpr int GripWidth = 15;

} // namespace

static QScreen *screenOf(const QWidget *w)
{
    // screenAt() gives null when the window's centre lies on no screen, for instance when dragged
    // partly outside; the primary screen then stands in.
    QScreen *s = QGuiApplication::screenAt(w->geometry().center());
    return s ? s : QGuiApplication::primaryScreen();
}

QPoint MainWindow::positionCenter(int width, int height)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint centre = besidebar::centre(screen);
    return QPoint(int(centre.x() - width * 0.5), int(centre.y() - height * 0.5));
}

QPoint MainWindow::positionRelative(int width, int height)
{
    // One size in gives one corner out, so first() never meets an empty list.
    return stackBesideBar({QSize(width, height)}).first();
}

QList<QPoint> MainWindow::stackBesideBar(const QList<QSize> &sizes) const
{
    return besidebar::stack(QRect(pos(), size()), screenOf(this)->geometry(), sizes);
}

// Uses the bar's present size, so the width must be set before this is called, as buildBar does.
void MainWindow::resetPosition()
{
    const QRect area = screenOf(this)->availableGeometry();
    jlog() << "Screen dimensions" << area.width() << area.height();
    jlog() << "Window dimensions" << width() << height();
    move(cornerOf(area));
    jlog() << "Moved to" << x() << y();
}

QPoint MainWindow::cornerOf(const QRect &area) const
{
    const QString preference = svar::np_us.text(uset::barCorner);
    bool known = true;
    const barcorner::Corner corner = barcorner::parse(preference, &known);
    if (!known)
        jwarn() << "Bar corner not understood, the bar goes bottom right:" << preference;
    return barcorner::place(area, size(), corner);
}

// Pulls the bar back inside the available area. With a bottom() of 1039 and a height of 35, a bar
// at y 1010 would reach 1045 and moves to 1004. The top and left edges are tested first, so a bar
// already beyond them is aligned there.
void MainWindow::checkWindowPosition()
{
    const QRect a = screenOf(this)->availableGeometry();
    int newY = y();
    if (y() < a.top())
        newY = a.top();
    else if (y() + height() > a.bottom())
        newY = a.bottom() - height();
    int newX = x();
    if (x() < a.left())
        newX = a.left();
    else if (x() + width() > a.right())
        newX = a.right() - width();
    move(newX, newY);
}

void MainWindow::setLoadIcon(bool state)
{
    // A count rather than a flag, because downloads can overlap when one build starts during
    // another's wait: the indicator stops only when the last one ends. A surplus false is held at
    // zero and cannot cancel a later true.
    busyCount = state ? busyCount + 1 : qMax(0, busyCount - 1);
    jlog() << "Load Icon -->" << busyCount << (state ? "true" : "false");
    if (busyCount < 1) {
        ui->loadLabel->hide();
        loadingMovie->stop();
    } else {
        ui->loadLabel->show();
        loadingMovie->start();
    }
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->localPos().toPoint().x() > GripWidth)
        return;
    dragging = true;
    // The grabbed point inside the bar is kept, so that subtracting it from the pointer's global
    // position keeps the same spot under the pointer throughout the drag.
    dragX = event->localPos().toPoint().x();
    dragY = event->localPos().toPoint().y();
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging)
        move(event->globalPos() - QPoint(dragX, dragY));
}

void MainWindow::mouseReleaseEvent(QMouseEvent *)
{
    // The bar may be dragged past the screen's edge; only the release brings it back.
    checkWindowPosition();
    dragging = false;
}
