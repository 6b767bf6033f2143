#pragma once
#include "core/alert_info.h"
#include <QList>
#include <QSet>
#include <QString>

// The alerts active since the last setup: the server's active alerts, then
// every alert recorded here; whole records only for the first few, as many
// as the history window lists, so a long connection does not hold every
// alert it showed. The duplicate filter keeps the id of every alert listed
// or recorded since start-up: an alert once shown stays shown, also when a
// later list (perhaps made before it came) no longer names it.
class ActiveAlerts
{
public:
    static constexpr int Listed = 5;

    void replace(const QList<alert_info> &alerts);
    void append(const alert_info &alert);
    // Identifiers compare without regard to case. An alert without one
    // cannot be told from another: it is never in the list.
    bool contains(const QString &initid) const;
    // The first Listed alerts, in the order they became active.
    const QList<alert_info> &listed() const { return firstFew; }

private:
    QList<alert_info> firstFew;
    QSet<QString> ids;
};
