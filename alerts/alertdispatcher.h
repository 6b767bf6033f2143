#pragma once
#include "alerts/activealerts.h"
#include "alerts/alertcascade.h"
#include "alerts/dispatchdecision.h"
#include "alerts/missedalerts.h"
#include "core/activealertsanswer.h"
#include "core/alert_info.h"
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <functional>

class AlertReceivers;

// Every alert on its way to the screen: decides what an incoming alert gets
// and has the receivers carry it out, takes the server's active alerts at
// each setup and points out those missed meanwhile, five at a time. Owns
// the active-alert list (the history's content), the alerts seen (the
// duplicate filter) and missed, and the cascade of full popups.
class AlertDispatcher : public QObject
{
    Q_OBJECT
public:
    using ScreenAreas = std::function<AlertCascade::Screens()>;
    // How many missed alerts one click on the offline notice opens.
    static constexpr int OldPopupsAtATime = 5;

    // The receivers and the screen source must outlive the dispatcher; the
    // alert file is at `alertFile`.
    AlertDispatcher(AlertReceivers *receivers, ScreenAreas screens, QObject *parent = nullptr,
                    QString alertFile = AlertFile::defaultPath());

    // The history's list: the first of the active alerts.
    const QList<alert_info> &activeAlerts() const { return active.listed(); }
    MissedAlerts &missedAlerts() { return missed; }
    void setHistoryOpen(bool open) { historyOpen = open; }
    const AlertCascade &cascade() const { return popups; }

    // Top-left position for the next full popup of the rectangle's size.
    QPoint cascadeAlertPopup(QRect alert);

public slots:
    void incomingAlert(alert_info newalert, bool Mini);
    // The answer of a setup's request for the active alerts. Those that may
    // be shown here become the active list and those never seen are pointed
    // out. An answer not read, or older than one already taken, changes
    // nothing.
    void HistoryLogQuery(const ActiveAlertsAnswer &history_events);
    // The offline notice was clicked: the newest missed alerts open, at most
    // OldPopupsAtATime; the notice comes back for the rest.
    void ShowOldAlerts();
    // Opens one alert again in a full popup, as having happened earlier.
    void oldAlert(alert_info oldalert);
    // A full popup has gone: its position is given back.
    void incomingAlertClosed();

private:
    DispatchDecision::Inputs inputs() const;
    void logDecision(const DispatchDecision &d) const;
    void record(const DispatchDecision &d);
    void showMini(const DispatchDecision &d);
    void miniClicked(const alert_info &alert);
    void openFullPopup(const DispatchDecision &d);
    void pointOutMissed();
    void takePosition(QObject *popup);

    AlertReceivers *receivers;
    ScreenAreas screens;
    ActiveAlerts active;
    MissedAlerts missed;
    quint64 newestAnswer = 0; // the request of the newest answer taken
    bool historyOpen = false;
    AlertCascade popups;
};
