#pragma once
// The JSON envelope of every client-handler signal, both ways:
// {"clientID", "instanceID", "signalType", "payload"}. Text members read as
// empty when missing or not strings; a payload that is not an object reads as
// an empty object.
#include "core/alert_info.h"
#include <QByteArray>
#include <QJsonObject>
#include <QString>

class SignalEnvelope
{
public:
    QString clientID;
    QString instanceID;
    QString signalType;
    QJsonObject payload;

    static SignalEnvelope fromJson(const QJsonObject &object);
    // An envelope from this client: `svar::cid` and `svar::sessionID`.
    static SignalEnvelope outgoing(const QString &signalType, const QJsonObject &payload);

    QJsonObject toJson() const;
    QByteArray toCompactJson() const;

    // The payload of an "alert" signal as a record; missing fields stay empty.
    alert_info alert() const;
    // The payload that acknowledges an "alert": its "initid" as it came (a
    // number stays a number), an empty text when it had none.
    QJsonObject alertAck() const;
    // The signal for the log: its type, and an alert's initid.
    QString describe() const;
};
