// MainWindow: the connect script and the supervision of the link.
#include "core/log.h"
#include "session/MainWindow.h"

void MainWindow::c_connectScript(bool changeUser, bool isReconnect)
{
    Q_UNUSED(changeUser)
    Q_UNUSED(isReconnect)
    jlog() << "Login Loop start!";
}

void MainWindow::Ping()
{
}

void MainWindow::reconnectTimerOut()
{
}
