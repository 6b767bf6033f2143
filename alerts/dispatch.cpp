// MainWindow: incoming alerts and the history window.
#include "core/log.h"
#include "session/MainWindow.h"

void MainWindow::incomingAlert(alert_info newalert, bool Mini)
{
    jlog() << "Incoming alert" << newalert.initid << (Mini ? "mini" : "full");
}

void MainWindow::showHistory() { }
