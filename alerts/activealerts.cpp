/*
 * Caps the list at Listed: replace truncates, append ignores alerts once full.
 */
#include "alerts/activealerts.h"

void ActiveAlerts::replace(const QList<alert_info> &alerts)
{
    firstFew = alerts.mid(0, Listed);
}

void ActiveAlerts::append(const alert_info &alert)
{
    if (firstFew.size() < Listed)
        firstFew.append(alert);
}
