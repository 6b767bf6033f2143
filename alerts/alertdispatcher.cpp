#include "alerts/alertdispatcher.h"
#include "alerts/alertreceivers.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/svar.h"
#include <QPointer>

using Outcome = DispatchDecision::Outcome;

AlertDispatcher::AlertDispatcher(AlertReceivers *receivers, ScreenAreas screens, QObject *parent)
    : QObject(parent)
    , receivers(receivers)
    , screens(std::move(screens))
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
    case Outcome::Silent: receivers->showSilentAlert(); return;
    default: break;
    }
    if (!d.soundPath.isEmpty())
        receivers->playSound(d.soundPath);
    if (d.outcome == Outcome::MiniPopup) {
        const QPointer<AlertDispatcher> self(this);
        receivers->showMiniPopup(d.alert, [self](const alert_info &alert, bool mini) {
            if (self)
                self->incomingAlert(alert, mini);
        });
        return;
    }
    record(d);
    if (d.outcome == Outcome::FullPopup)
        openFullPopup(d);
}

void AlertDispatcher::incomingAlertClosed()
{
    jlog() << "Alert popup closed";
    popups.release();
}

DispatchDecision::Inputs AlertDispatcher::inputs() const
{
    DispatchDecision::Inputs in;
    in.active = active;
    in.groups = svar::groups;
    in.sites = svar::sites;
    in.locations = svar::locations;
    in.cacheDir = paths::cacheDirectory();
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
    active.append(d.alert);
    if (d.refreshHistory)
        receivers->refreshHistory(active.listed());
    receivers->fileAlerts(QStringList {d.alert.initid});
}

void AlertDispatcher::openFullPopup(const DispatchDecision &d)
{
    QObject *popup
        = receivers->showFullPopup(d.alert, d.iconPath, d.noFlash, d.killable,
                                   [this](const QRect &size) { return cascadeAlertPopup(size); });
    if (popup)
        connect(popup, &QObject::destroyed, this, &AlertDispatcher::incomingAlertClosed);
}
