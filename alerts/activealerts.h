#pragma once
#include "core/alert_info.h"
#include <QList>

// The alerts active since the last setup, as the history window lists them:
// the server's active alerts, then every alert recorded here. Whole records
// only for the first few, as many as the window lists, so a long connection
// does not hold every alert it showed. (Which alerts were seen, and so are
// duplicates, is kept by MissedAlerts.)
class ActiveAlerts
{
public:
    static constexpr int Listed = 5;

    void replace(const QList<alert_info> &alerts);
    void append(const alert_info &alert);
    // The first Listed alerts, in the order they became active.
    const QList<alert_info> &listed() const { return firstFew; }

private:
    QList<alert_info> firstFew;
};
