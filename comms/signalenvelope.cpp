/*
 * Carries a signal between its wire JSON and four public members, and reads an alert's payload as
 * a typed record or as its acknowledgement. Incoming objects enter through fromJson; outgoing ones
 * are built by outgoing and serialised by toCompactJson from what toJson returns. The payload
 * stays raw JSON, so alert, alertAck and describe read it afresh on each call. alert and alertAck
 * do not look at signalType: the caller has to know that the signal is an alert.
 */
#include "comms/signalenvelope.h"
#include "comms/apianswers.h"
#include "core/svar.h"
#include <QJsonDocument>

SignalEnvelope SignalEnvelope::fromJson(const QJsonObject &object)
{
    SignalEnvelope envelope;
    envelope.clientID = object.value(QStringLiteral("clientID")).toString();
    envelope.instanceID = object.value(QStringLiteral("instanceID")).toString();
    envelope.signalType = object.value(QStringLiteral("signalType")).toString();
    envelope.payload = object.value(QStringLiteral("payload")).toObject();
    return envelope;
}

SignalEnvelope SignalEnvelope::outgoing(const QString &signalType, const QJsonObject &payload)
{
    SignalEnvelope envelope;
    envelope.clientID = svar::cid;
    envelope.instanceID = svar::sessionID;
    envelope.signalType = signalType;
    envelope.payload = payload;
    return envelope;
}

QJsonObject SignalEnvelope::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("clientID"), clientID);
    object.insert(QStringLiteral("instanceID"), instanceID);
    object.insert(QStringLiteral("signalType"), signalType);
    object.insert(QStringLiteral("payload"), payload);
    return object;
}

QByteArray SignalEnvelope::toCompactJson() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

alert_info SignalEnvelope::alert() const
{
    auto text = [this](const char *key) { return payload.value(QLatin1String(key)).toString(); };
    alert_info info;
    info.alertid = text("alertid");
    // The id may come as a number, and toString() on a JSON number gives an empty text, so this
    // field goes through idText instead of the lambda above.
    info.initid = apianswers::idText(payload.value(QLatin1String("initid")));
    info.messagetype = payload.value(QLatin1String("messagetype")).toInt();
    info.clientid = text("clientid");
    info.clientname = text("clientname");
    info.message = text("message");
    info.confbridge = text("confbridge");
    info.locationid = text("locationid");
    info.locationname = text("locationname");
    info.alertgroupid = text("alertgroupid");
    info.alertgroupname = text("alertgroupname");
    info.chat = payload.value(QLatin1String("chat")).toBool();
    info.time = text("time");
    return info;
}

QJsonObject SignalEnvelope::alertAck() const
{
    const QJsonValue initid = payload.value(QLatin1String("initid"));
    // Only an absent member is undefined and becomes the empty text; a JSON null is a value and is
    // sent back as null.
    return {{QStringLiteral("initid"), initid.isUndefined() ? QJsonValue(QString()) : initid}};
}

QString SignalEnvelope::describe() const
{
    if (signalType != QLatin1String("alert"))
        return QStringLiteral("signal type \"%1\"").arg(signalType);
    return QStringLiteral("alert %1").arg(alert().initid);
}
