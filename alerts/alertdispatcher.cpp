/*
 * Turns each DispatchDecision into calls on the receivers and keeps the lists behind it current.
 * An incoming alert is decided from a snapshot of the settings and logged; unless it is a
 * duplicate, silent or of an unknown group, it is recorded before a popup opens. Full popups,
 * whether live, expanded from a mini popup or reopened, share one cascade and give their position
 * back through destroyed(). The server's answer replaces the active list and feeds the offline
 * notice, whose click leads to ShowOldAlerts.
 */
#include "alerts/alertdispatcher.h"
#include "alerts/alertreceivers.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/svar.h"
#include <QPointer>

using Outcome = DispatchDecision::Outcome;

AlertDispatcher::AlertDispatcher(AlertReceivers *receivers, ScreenAreas screens, QObject *parent,
                                 QString alertFile)
    : QObject(parent)
    , receivers(receivers)
    , screens(std::move(screens))
    , missed(std::move(alertFile))
{
}

QPoint AlertDispatcher::cascadeAlertPopup(QRect alert)
{
    return popups.next(alert.size(), screens());
}

void AlertDispatcher::incomingAlert(alert_info newalert, bool Mini)
{
    const DispatchDecision d = DispatchDecision::decide(newalert, Mini, inputs());
    logDecision(d);
    switch (d.outcome) {
    case Outcome::Duplicate:
    case Outcome::UnknownGroup: return;
    case Outcome::Silent:
        // Seen as it arrives: the next setup must not point it out.
        missed.markSeen({d.alert.initid});
        receivers->showSilentAlert();
        return;
    default: break;
    }
    if (!d.soundPath.isEmpty())
        receivers->playSound(d.soundPath);
    // Runs for every outcome that passes the switch, with or without a popup, so an alert that
    // opens none is still listed and marked as seen.
    record(d);
    if (d.outcome == Outcome::MiniPopup)
        showMini(d);
    else if (d.outcome == Outcome::FullPopup)
        openFullPopup(d);
}

void AlertDispatcher::HistoryLogQuery(const ActiveAlertsAnswer &history_events)
{
    jlog() << "Comparing alerts with history";
    if (!history_events.read) {
        jwarn() << "Active alerts not read: the active list is kept";
        return;
    }
    // Answers can arrive out of order: once request 7 is taken, an answer to 6 is dropped, while
    // another answer to 7 still passes.
    if (history_events.request < newestAnswer) {
        jwarn() << "Active alerts of request" << history_events.request
                << "came after those of request" << newestAnswer << "and are not used";
        return;
    }
    newestAnswer = history_events.request;
    const auto mayShow
        = [](const alert_info &alert) { return DispatchDecision::mayShow(alert, svar::groups); };
    QList<alert_info> shown;
    for (const alert_info &alert : history_events.alerts) {
        if (mayShow(alert))
            shown << alert;
    }
    active.replace(shown);
    if (missed.compare(history_events.alerts, mayShow) > 0)
        pointOutMissed();
}

void AlertDispatcher::ShowOldAlerts()
{
    for (const alert_info &alert : missed.takeNewest(OldPopupsAtATime))
        oldAlert(alert);
    // With 12 alerts waiting, one click opens 5 and the notice returns for the other 7.
    if (!missed.waiting().isEmpty())
        pointOutMissed();
}

void AlertDispatcher::oldAlert(alert_info oldalert)
{
    takePosition(receivers->showOldAlert(
        oldalert, [this](const QRect &size) { return cascadeAlertPopup(size); }));
}

void AlertDispatcher::incomingAlertClosed()
{
    jlog() << "Alert popup closed";
    popups.release();
}

DispatchDecision::Inputs AlertDispatcher::inputs() const
{
    DispatchDecision::Inputs in;
    // The lambda holds a plain `this`, so these inputs must not outlive the dispatcher.
    in.seen = [this](const QString &initid) { return missed.isSeen(initid); };
    in.groups = svar::groups;
    in.sites = svar::sites;
    in.locations = svar::locations;
    in.cacheDir = paths::cacheDirectory();
    in.isCached = paths::fileExists;
    in.muted = svar::np_us.flag(uset::muted);
    in.flashing = svar::np_us.flag(uset::flashing);
    in.floodModeOn = svar::FloodModeOn;
    in.floodNoPopup = svar::floodNoPopup;
    in.historyOpen = historyOpen;
    return in;
}

void AlertDispatcher::logDecision(const DispatchDecision &d) const
{
    if (d.outcome == Outcome::UnknownGroup)
        jlog() << "Invalid Alert Type" << d.alert.alertgroupid;
    else if (d.outcome == Outcome::Silent)
        jlog() << "Silent alert received" << d.alert.alertgroupname;
    for (const QString &name : d.refusedNames)
        jwarn() << "Refusing a file name that is not a plain file name:" << name;
}

void AlertDispatcher::record(const DispatchDecision &d)
{
    // Appended before the refresh, so the history is handed the list as it stands with this alert
    // taken in.
    active.append(d.alert);
    if (d.refreshHistory)
        receivers->refreshHistory(active.listed());
    missed.markSeen({d.alert.initid});
}

void AlertDispatcher::showMini(const DispatchDecision &d)
{
    // The click may come after the dispatcher is gone; the guarded pointer is null by then and the
    // click does nothing.
    const QPointer<AlertDispatcher> self(this);
    receivers->showMiniPopup(d.alert, [self](const alert_info &alert) {
        if (self)
            self->miniClicked(alert);
    });
}

void AlertDispatcher::miniClicked(const alert_info &alert)
{
    // Decided anew with the settings at the click, not those at arrival. Nothing is recorded here,
    // since incomingAlert did that before the mini popup opened.
    const DispatchDecision d = DispatchDecision::expand(alert, inputs());
    if (!d.soundPath.isEmpty())
        receivers->playSound(d.soundPath);
    openFullPopup(d);
}

void AlertDispatcher::openFullPopup(const DispatchDecision &d)
{
    takePosition(
        receivers->showFullPopup(d.alert, d.iconPath, d.noFlash, d.killable,
                                 [this](const QRect &size) { return cascadeAlertPopup(size); }));
}

void AlertDispatcher::pointOutMissed()
{
    const QPointer<AlertDispatcher> self(this);
    receivers->showOfflineNotice(missed.waiting().size(), [self]() {
        if (self)
            self->ShowOldAlerts();
    });
}

void AlertDispatcher::takePosition(QObject *popup)
{
    // Null means no popup opened, so there is no destroyed() to wait for. With `this` as the
    // receiver the connection ends with the dispatcher, and a popup that outlives it calls
    // nothing.
    if (popup)
        connect(popup, &QObject::destroyed, this, &AlertDispatcher::incomingAlertClosed);
}
