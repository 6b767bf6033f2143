#pragma once
#include "alerts/alertfile.h"
#include "core/alert_info.h"
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

// Which alerts the user has seen, and those the server still lists that
// they have not: the ones missed while the client was offline, waiting to
// be shown. An alert counts as seen once it was shown (or, silent, once it
// came); its id is then in the alert file. Alerts waiting count as seen for
// the rest of the run, and so does everything seen, whatever the file
// does. Ids compare without regard to case; an alert without one is never
// taken for another and never counts as seen.
class MissedAlerts
{
public:
    explicit MissedAlerts(QString filePath = AlertFile::defaultPath());

    AlertFile &file() { return alerts; }

    // The alerts were seen: their ids are filed, once each.
    void markSeen(const QStringList &initids);
    // The server's active alerts, newest first: those that may be shown here
    // (`mayShow`) and were never seen wait from now on, before the ones
    // already waiting. Each id waits once. Returns how many began to wait.
    int compare(const QList<alert_info> &history_events,
                const std::function<bool(const alert_info &)> &mayShow);
    // The first `count` waiting alerts, newest first, to be shown now: they
    // wait no longer and count as seen.
    QList<alert_info> takeNewest(int count);
    const QList<alert_info> &waiting() const { return pending; }
    // Seen or waiting in this run, or in the file for an alert the server
    // listed.
    bool isSeen(const QString &initid) const;

private:
    AlertFile alerts;
    QSet<QString> seen; // keys of the ids seen or waiting in this run
    // Keys of the ids this run has filed, or found in the file for an alert
    // the server lists: such an alert, come again, is not filed twice.
    QSet<QString> filed;
    QList<alert_info> pending;
};
