// MainWindow: incoming alerts, the alerts missed while offline, and the
// history window, each handed to the object that owns it.
#include "alerts/alertdispatcher.h"
#include "alerts/error_popup.h"
#include "alerts/historyopener.h"
#include "alerts/windowreceivers.h"
#include "bar/barnotices.h"
#include "core/log.h"
#include "session/MainWindow.h"

// Builds each object before those that lean on it: the history opener first, because the
// receivers' callback uses it, then the receivers, which the dispatcher and the bar notices are
// wired to. The signals are connected once both of their ends exist.
void MainWindow::buildAlertReceivers()
{
    auto besideBar = [this](int w, int h) { return positionRelative(w, h); };
    historyWindow = new HistoryOpener(this, besideBar);
    alertReceivers = new WindowReceivers(
        this, ui->blinkingDot, besideBar, cacheDir,
        [this](const QList<alert_info> &active) { historyWindow->refresh(active); });
    // The screens come through a callback, so each call gets what alertReceivers reports at that
    // moment.
    alertDispatcher = new AlertDispatcher(
        alertReceivers, [this] { return alertReceivers->screens(); }, this);
    barNotices
        = new BarNotices(this, [this](const QList<QSize> &sizes) { return stackBesideBar(sizes); });
    // errorPopup is read here and now; one created later would have to be tracked separately.
    barNotices->track(errorPopup);
    connect(alertReceivers, &WindowReceivers::noticeShown, barNotices, &BarNotices::track);
    connect(this, &MainWindow::KillPopups, alertReceivers, &WindowReceivers::KillPopups);
    connect(historyWindow, &HistoryOpener::oldAlert, this, &MainWindow::oldAlert);
    connect(historyWindow, &HistoryOpener::historyClosed, this, &MainWindow::historyClosed);
}

void MainWindow::incomingAlert(alert_info newalert, bool Mini)
{
    jlog() << "Incoming alert" << newalert.initid << (Mini ? "mini" : "full");
    alertDispatcher->incomingAlert(newalert, Mini);
}

QPoint MainWindow::cascadeAlertPopup(QRect alert)
{
    return alertDispatcher->cascadeAlertPopup(alert);
}
void MainWindow::incomingAlertClosed()
{
    alertDispatcher->incomingAlertClosed();
}

QStringList MainWindow::LoadAlerts()
{
    return alertDispatcher->missedAlerts().file().LoadAlerts();
}
void MainWindow::ShowOldAlerts()
{
    alertDispatcher->ShowOldAlerts();
}
void MainWindow::oldAlert(alert_info oldalert)
{
    alertDispatcher->oldAlert(oldalert);
}

// The server's active alerts, fetched at every completed setup: they become
// the history's list, and those never shown here are pointed out.
void MainWindow::HistoryLogQuery(ActiveAlertsAnswer history_events)
{
    alertDispatcher->HistoryLogQuery(history_events);
}

void MainWindow::showHistory()
{
    historyWindow->showHistory(alertDispatcher->activeAlerts());
    // showHistory may return without opening a window, so the dispatcher is told what isOpen()
    // says rather than a plain true.
    alertDispatcher->setHistoryOpen(historyWindow->isOpen());
}

void MainWindow::historyClosed()
{
    // Reached through the history window's destruction, the counterpart of the state set in
    // showHistory; without it the dispatcher would go on taking the window for open.
    alertDispatcher->setHistoryOpen(false);
}

void MainWindow::reportActiveAlerts(const ActiveAlertsAnswer &active)
{
    HistoryLogQuery(active);
}

void MainWindow::offerUpdate()
{
    AppUpdate();
}
