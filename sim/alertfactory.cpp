/*
 * Creates alert records as JSON objects and reduces them to two narrower shapes. A record takes
 * the caller's known fields, gets new ids, has a missing time and sender name filled in, and is
 * then completed from the organisation data. The two reducing functions only read such a record.
 */
#include "alertfactory.h"
#include "orgdata.h"
#include <QDateTime>
#include <QUuid>
#include <atomic>

namespace alertfactory {

QJsonObject create(const OrgData &org, const QJsonObject &fields)
{
    // Shared by all calls in the process and atomic, so alerts created at the same moment on
    // different threads still get different numbers. The first one is al-1.
    static std::atomic<int> counter {0};
    QJsonObject alert;
    const char *copied[]
        = {"clientid",     "clientname",     "message",  "locationid", "locationname",
           "alertgroupid", "alertgroupname", "inittime", "confbridge", "sitename"};
    for (const char *key : copied) {
        // An absent key stays absent here, and a key outside the list is dropped, so a caller
        // cannot choose the alert's ids.
        if (fields.contains(key))
            alert.insert(key, fields.value(key).toString());
    }
    if (fields.contains("chat"))
        alert.insert("chat", fields.value("chat").toBool());
    if (fields.contains("messagetype"))
        alert.insert("messagetype", fields.value("messagetype").toInt());
    alert.insert("alertid", QStringLiteral("al-%1").arg(++counter));
    alert.insert("initid", QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (alert.value("inittime").toString().isEmpty())
        alert.insert("inittime", QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
    // Absent and empty names are treated alike. When the client id is unknown too, the name stays
    // as it was.
    if (alert.value("clientname").toString().isEmpty()) {
        if (const SimUser *sender = org.findByClientId(alert.value("clientid").toString()))
            alert.insert("clientname", sender->name);
    }
    org.completeAlert(&alert);
    return alert;
}

QJsonObject historyEntry(const QJsonObject &alert)
{
    QJsonObject entry;
    // A key the alert lacks becomes an empty string, so every entry has the same set of keys.
    for (const char *key :
         {"alertid", "initid", "clientid", "clientname", "message", "sitename", "locationid",
          "locationname", "alertgroupid", "alertgroupname", "inittime"})
        entry.insert(key, alert.value(key).toString());
    entry.insert("chat", alert.value("chat").toBool());
    return entry;
}

QJsonObject signalPayload(const QJsonObject &alert)
{
    QJsonObject payload;
    for (const char *key : {"alertid", "initid", "clientid", "clientname", "message", "confbridge",
                            "locationid", "locationname", "alertgroupid", "alertgroupname"})
        payload.insert(key, alert.value(key).toString());
    payload.insert("messagetype", alert.value("messagetype").toInt());
    payload.insert("chat", alert.value("chat").toBool());
    // The start time travels under a different key here than in the record.
    payload.insert("time", alert.value("inittime").toString());
    return payload;
}

} // namespace alertfactory
