#include "alerts/missedalerts.h"
#include "alerts/idmatch.h"

MissedAlerts::MissedAlerts(QString filePath)
    : alerts(std::move(filePath))
{
}

void MissedAlerts::markSeen(const QStringList &initids)
{
    QStringList fresh;
    for (const QString &id : initids) {
        const QString key = idmatch::key(id);
        if (id.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        fresh << id;
    }
    if (!fresh.isEmpty())
        alerts.FileAlerts(fresh);
}

int MissedAlerts::compare(const QList<alert_info> &history_events)
{
    QSet<QString> filed;
    for (const QString &line : alerts.LoadAlerts())
        filed.insert(idmatch::key(line));
    QList<alert_info> missed;
    QStringList ids;
    for (const alert_info &alert : history_events) {
        const QString key = idmatch::key(alert.initid);
        if (alert.initid.isEmpty() || isSeen(key, filed))
            continue;
        seen.insert(key);
        missed << alert;
        ids << alert.initid;
    }
    if (!missed.isEmpty())
        alerts.FileAlerts(ids);
    pending = missed + pending;
    return missed.size();
}

QList<alert_info> MissedAlerts::takeNewest(int count)
{
    const QList<alert_info> taken = pending.mid(0, count);
    pending = pending.mid(taken.size());
    return taken;
}

bool MissedAlerts::isSeen(const QString &key, const QSet<QString> &filed) const
{
    return seen.contains(key) || filed.contains(key);
}
