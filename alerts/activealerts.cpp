#include "alerts/activealerts.h"
#include "alerts/idmatch.h"

void ActiveAlerts::replace(const QList<alert_info> &alerts)
{
    firstFew.clear();
    for (const alert_info &alert : alerts)
        append(alert);
}

void ActiveAlerts::append(const alert_info &alert)
{
    if (!alert.initid.isEmpty())
        ids.insert(idmatch::key(alert.initid));
    if (firstFew.size() < Listed)
        firstFew.append(alert);
}

bool ActiveAlerts::contains(const QString &initid) const
{
    return !initid.isEmpty() && ids.contains(idmatch::key(initid));
}
