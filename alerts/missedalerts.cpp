/*
 * Keeps two sets of keys apart: an id enters `seen` as soon as it waits or is shown, but `filed`
 * only once it is written to the file or found there. compare puts alerts into `pending`,
 * takeNewest takes them out, and markSeen then files their ids.
 */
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
        // Tests `filed`, not `seen`: a waiting alert is in `seen` already and would otherwise
        // never reach the file.
        if (id.isEmpty() || filed.contains(key))
            continue;
        seen.insert(key);
        filed.insert(key);
        fresh << id;
    }
    if (!fresh.isEmpty())
        alerts.FileAlerts(fresh);
}

// An alert waiting is filed only once it is shown: a client that stops
// before the notice is clicked points it out again when it comes back.
int MissedAlerts::compare(const QList<alert_info> &history_events,
                          const std::function<bool(const alert_info &)> &mayShow)
{
    QSet<QString> inFile;
    for (const QString &line : alerts.LoadAlerts())
        inFile.insert(idmatch::key(line));
    QList<alert_info> missed;
    for (const alert_info &alert : history_events) {
        const QString key = idmatch::key(alert.initid);
        if (alert.initid.isEmpty())
            continue;
        if (inFile.contains(key)) {
            filed.insert(key);
            seen.insert(key);
        }
        // Also drops a second alert with the same id in this list, since the first one put its key
        // into `seen`.
        if (seen.contains(key) || !mayShow(alert))
            continue;
        seen.insert(key);
        missed << alert;
    }
    // [C] found while [B, A] wait gives [C, B, A], so the front stays the newest.
    pending = missed + pending;
    return missed.size();
}

QList<alert_info> MissedAlerts::takeNewest(int count)
{
    const QList<alert_info> taken = pending.mid(0, count);
    pending = pending.mid(taken.size());
    QStringList ids;
    for (const alert_info &alert : taken)
        ids << alert.initid;
    markSeen(ids);
    return taken;
}

bool MissedAlerts::isSeen(const QString &initid) const
{
    return !initid.isEmpty() && seen.contains(idmatch::key(initid));
}
