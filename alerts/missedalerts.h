#pragma once
#include "alerts/alertfile.h"
#include "core/alert_info.h"
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Which alerts the user has seen, and those the server still lists that
// they have not: the ones missed while the client was offline, waiting to
// be shown. An alert counts as seen once it was shown, or pointed out as
// missed; its id is then in the alert file and, whatever the file does,
// remembered for the rest of the run. Ids compare without regard to case;
// an alert without one is never taken for another and never counts as seen.
class MissedAlerts
{
public:
    explicit MissedAlerts(QString filePath = AlertFile::defaultPath());

    AlertFile &file() { return alerts; }

    // The alerts count as seen: their ids are filed, once each.
    void markSeen(const QStringList &initids);
    // The server's active alerts that may be shown here, newest first: those
    // never seen wait from now on, before the ones already waiting, and
    // count as seen. Each id waits once. Returns how many began to wait.
    int compare(const QList<alert_info> &history_events);
    // The first `count` waiting alerts, newest first; they wait no longer.
    QList<alert_info> takeNewest(int count);
    const QList<alert_info> &waiting() const { return pending; }

private:
    bool isSeen(const QString &key, const QSet<QString> &filed) const;

    AlertFile alerts;
    QSet<QString> seen; // keys of the ids seen in this run
    QList<alert_info> pending;
};
