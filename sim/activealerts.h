#pragma once
// The organisation's active alerts, newest first. Thread-safe.
#include <QJsonArray>
#include <QJsonObject>
#include <mutex>

class ActiveAlerts
{
public:
    explicit ActiveAlerts(const QJsonArray &seed);

    void addNewest(const QJsonObject &alert);
    QJsonArray list() const;
    void clear();
    void reset(); // back to the seed alerts

private:
    mutable std::mutex mutex;
    QJsonArray seed;
    QJsonArray alerts;
};
