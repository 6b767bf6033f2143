/*
 * Keeps the current alerts and the seed they started from behind one mutex, so that a reset can
 * bring the seed back after additions or a clear.
 */
#include "activealerts.h"

ActiveAlerts::ActiveAlerts(const QJsonArray &seedAlerts)
    : seed(seedAlerts)
    , alerts(seedAlerts)
{
}

void ActiveAlerts::addNewest(const QJsonObject &alert)
{
    std::lock_guard<std::mutex> lock(mutex);
    alerts.prepend(alert);
}

QJsonArray ActiveAlerts::list() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return alerts;
}

void ActiveAlerts::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    alerts = QJsonArray();
}

void ActiveAlerts::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    alerts = seed;
}
