#pragma once
#include "alerts/alertcascade.h"
#include "alerts/dispatchdecision.h"
#include "core/alert_info.h"
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <functional>

class AlertReceivers;

// Receives every incoming alert: decides what it gets and has the receivers
// carry it out. Owns the active-alert list (the duplicate filter and the
// history's content) and the cascade of full popups.
class AlertDispatcher : public QObject
{
    Q_OBJECT
public:
    using ScreenAreas = std::function<AlertCascade::Screens()>;

    // The receivers and the screen source must outlive the dispatcher.
    AlertDispatcher(AlertReceivers *receivers, ScreenAreas screens, QObject *parent = nullptr);

    // The history's list: the first of the active alerts.
    const QList<alert_info> &activeAlerts() const { return active.listed(); }
    // The history query replaces the active alerts with the server's.
    void replaceActiveAlerts(const QList<alert_info> &alerts) { active.replace(alerts); }
    void setHistoryOpen(bool open) { historyOpen = open; }
    const AlertCascade &cascade() const { return popups; }

    // Top-left position for the next full popup of the rectangle's size.
    QPoint cascadeAlertPopup(QRect alert);

public slots:
    void incomingAlert(alert_info newalert, bool Mini);
    // A full popup has gone: its position is given back.
    void incomingAlertClosed();

private:
    DispatchDecision::Inputs inputs() const;
    void logDecision(const DispatchDecision &d) const;
    void record(const DispatchDecision &d);
    void openFullPopup(const DispatchDecision &d);

    AlertReceivers *receivers;
    ScreenAreas screens;
    ActiveAlerts active;
    bool historyOpen = false;
    AlertCascade popups;
};
