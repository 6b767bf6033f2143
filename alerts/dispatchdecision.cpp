/*
 * Turns one alert into a finished decision by a chain of early returns: seen before, group
 * unknown, group silent, mini, flood mode without popups, and last the full popup. Fields are
 * filled in between these tests, so their order is part of the result. A mini popup's click takes
 * expand instead, which skips the chain but shares the icon, sound and flash rules.
 */
#include "alerts/dispatchdecision.h"
#include "alerts/idmatch.h"

namespace {

// A server-given name must name a file directly in the cache directory.
bool isPlainFileName(const QString &name)
{
    // An empty name passes; the callers test for that before they come to cachedFile.
    return name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(0));
}

} // namespace

DispatchDecision DispatchDecision::decide(const alert_info &alert, bool mini, const Inputs &in)
{
    DispatchDecision d;
    d.alert = alert;
    // A new decision starts as Duplicate, so returning it untouched reports one.
    if (!alert.initid.isEmpty() && in.seen && in.seen(alert.initid))
        return d;
    const alert_group *group = idmatch::findGroup(in.groups, alert.alertgroupid);
    if (!group) {
        d.outcome = Outcome::UnknownGroup;
        return d;
    }
    d.group = *group;
    if (group->silent) {
        d.outcome = Outcome::Silent;
        return d;
    }
    // Set before the mini and flood mode returns, so those outcomes carry their sound too.
    if (!in.muted && !group->audio.isEmpty())
        d.soundPath = d.cachedFile(in, group->audio, DefaultSound);
    d.alert.sitename = siteNameOf(alert, in);
    d.refreshHistory = in.historyOpen;
    if (mini) {
        d.outcome = Outcome::MiniPopup;
        return d;
    }
    // Flood mode alone does not end here: the popup still opens, without flashing and killable.
    if (in.floodModeOn && in.floodNoPopup) {
        d.outcome = Outcome::RecordOnly;
        return d;
    }
    d.outcome = Outcome::FullPopup;
    d.showInFull(in);
    return d;
}

DispatchDecision DispatchDecision::expand(const alert_info &alert, const Inputs &in)
{
    DispatchDecision d;
    d.alert = alert;
    d.outcome = Outcome::Expanded;
    if (const alert_group *group = idmatch::findGroup(in.groups, alert.alertgroupid)) {
        d.group = *group;
        if (!in.muted && !group->audio.isEmpty())
            d.soundPath = d.cachedFile(in, group->audio, DefaultSound);
    }
    d.showInFull(in);
    return d;
}

bool DispatchDecision::mayShow(const alert_info &alert, const QList<alert_group> &groups)
{
    const alert_group *group = idmatch::findGroup(groups, alert.alertgroupid);
    return group && !group->silent;
}

void DispatchDecision::showInFull(const Inputs &in)
{
    iconPath = group.icon.isEmpty() ? DefaultIcon : cachedFile(in, group.icon, DefaultIcon);
    noFlash = !in.flashing || in.floodModeOn;
    killable = in.floodModeOn;
}

// The name of the site that holds the alert's location; the name as
// received when the location or its site is not known.
QString DispatchDecision::siteNameOf(const alert_info &alert, const Inputs &in)
{
    for (const location &l : in.locations) {
        if (!idmatch::same(l.id, alert.locationid))
            continue;
        for (const site &s : in.sites) {
            if (idmatch::same(s.id, l.siteid))
                return s.name;
        }
        // The first location with the alert's id decides, even if its site is not listed.
        break;
    }
    return alert.sitename;
}

QString DispatchDecision::cachedFile(const Inputs &in, const QString &name, const QString &fallback)
{
    if (!isPlainFileName(name)) {
        refusedNames << name;
        return fallback;
    }
    // With cacheDir "/cache/", "a.png" gives "/cache/a.png"; "../a.png" was refused above and
    // noted in refusedNames.
    const QString path = in.cacheDir + name;
    return !in.isCached || in.isCached(path) ? path : fallback;
}
