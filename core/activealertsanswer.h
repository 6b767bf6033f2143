#pragma once
#include "core/alert_info.h"
#include <QList>
#include <QtGlobal>

// The web API's answer to one request for the active alerts. A request that
// failed, or whose answer is no list, is not read: it says nothing about
// which alerts are active. `request` numbers the requests in the order they
// were made, so an answer that comes after a newer one can be told apart.
struct ActiveAlertsAnswer
{
    bool read = false;
    quint64 request = 0;
    QList<alert_info> alerts;
};
