// MainWindow: the tray menu opened from the bar itself.
#include "session/MainWindow.h"
#include <QContextMenuEvent>
#include <QKeyEvent>

void MainWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // A right press on the grip has started a drag; the menu takes the
    // release, so the drag ends here.
    dragging = false;
    if (event->reason() == QContextMenuEvent::Keyboard)
        openBarMenuBesideBar();
    else
        openBarMenu(event->globalPos());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->btnLocation || event->type() != QEvent::ContextMenu)
        return QMainWindow::eventFilter(watched, event);
    contextMenuEvent(static_cast<QContextMenuEvent *>(event));
    return true;
}

// Some platforms send the menu key as a key press only, others as a key
// press followed by a context menu event: whichever comes first opens it.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Menu)
        openBarMenuBesideBar();
    else
        QMainWindow::keyPressEvent(event);
}

void MainWindow::openBarMenuBesideBar()
{
    const QSize size = trayMenu->sizeHint();
    openBarMenu(positionRelative(size.width(), size.height()));
}

void MainWindow::openBarMenu(const QPoint &at)
{
    if (!trayMenu->isVisible())
        trayMenu->popup(at);
}
