// MainWindow: placement of the bar and of the windows opened beside it,
// dragging by the grip, and the busy indicator.
#include "core/log.h"
#include "session/MainWindow.h"
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace {

int centreX(const QRect &r)
{
    return (r.left() + r.left() + r.width() - 1) / 2;
}
int centreY(const QRect &r)
{
    return (r.top() + r.top() + r.height() - 1) / 2;
}

constexpr int GripWidth = 15;

} // namespace

static QScreen *screenOf(const QWidget *w)
{
    QScreen *s = QGuiApplication::screenAt(w->geometry().center());
    return s ? s : QGuiApplication::primaryScreen();
}

QPoint MainWindow::positionCenter(int width, int height)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QPoint(int(centreX(screen) - width * 0.5), int(centreY(screen) - height * 0.5));
}

QPoint MainWindow::positionRelative(int width, int height)
{
    const QRect screen = screenOf(this)->geometry();
    const int X = x() < centreX(screen) ? x() : x() + this->width() - width;
    const int Y = y() < centreY(screen) ? y() + this->height() : y() - height;
    return QPoint(X, Y);
}

void MainWindow::resetPosition()
{
    const QRect area = screenOf(this)->availableGeometry();
    jlog() << "Screen dimensions" << area.width() << area.height();
    jlog() << "Window dimensions" << width() << height();
    move(area.width() - width(), area.height() - height());
    jlog() << "Moved to" << x() << y();
}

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
    checkWindowPosition();
    dragging = false;
}
