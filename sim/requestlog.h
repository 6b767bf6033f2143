#pragma once
// Every request the API and web listeners answered, in arrival order, for
// the control interface. Records never hold the authorization value or a
// password. Thread-safe.
#include <QJsonArray>
#include <QJsonObject>
#include <mutex>

class RequestLog
{
public:
    void append(QJsonObject record);
    QJsonArray records() const;
    void clear();

private:
    mutable std::mutex mutex;
    QJsonArray entries;
    int sequence = 0;
};
