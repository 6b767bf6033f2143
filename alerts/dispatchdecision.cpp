#include "alerts/dispatchdecision.h"
#include "alerts/idmatch.h"

namespace {

// A server-given name must name a file directly in the cache directory.
bool isPlainFileName(const QString &name)
{
    return name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(0));
}

} // namespace

DispatchDecision DispatchDecision::decide(const alert_info &alert, bool mini, const Inputs &in)
{
    DispatchDecision d;
    d.alert = alert;
    if (in.active.contains(alert.initid))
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
    if (!in.muted)
        d.soundPath = d.cachedFile(in.cacheDir, group->audio);
    if (mini) {
        d.outcome = Outcome::MiniPopup;
        return d;
    }
    d.alert.sitename = siteNameOf(alert, in);
    d.refreshHistory = in.historyOpen;
    if (in.floodModeOn && in.floodNoPopup) {
        d.outcome = Outcome::RecordOnly;
        return d;
    }
    d.outcome = Outcome::FullPopup;
    d.iconPath = d.cachedFile(in.cacheDir, group->icon);
    d.noFlash = !in.flashing || in.floodModeOn;
    d.killable = in.floodModeOn;
    return d;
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
        break;
    }
    return alert.sitename;
}

QString DispatchDecision::cachedFile(const QString &cacheDir, const QString &name)
{
    if (name.isEmpty())
        return QString();
    if (!isPlainFileName(name)) {
        refusedNames << name;
        return QString();
    }
    return cacheDir + name;
}
