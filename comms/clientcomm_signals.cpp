// The link's JSON signals: what it sends and how it reacts to each signal
// type the server sends. Reactions run in the order listed per type;
// raising a link signal runs its listeners at once.
#include "comms/clientcomm.h"
#include "comms/signalenvelope.h"
#include "core/log.h"
#include "core/svar.h"
#include "core/waiter.h"
#include <QPointer>

void clientcomm::sendJson(QString signalType, QJsonObject payload, bool DontExpectReply)
{
    const QByteArray json = SignalEnvelope::outgoing(signalType, payload).toCompactJson();
    jlog() << QString::fromUtf8(json);
    if (!DontExpectReply) {
        // The busy indicator shows until the next complete message arrives.
        jlog() << "Load icon call - send signal off";
        emit setLoadIcon(false);
        jlog() << "Load icon call - send signal on";
        emit setLoadIcon(true);
    }
    writeEncrypted(json);
    jlog() << "Sent to server:" << QString::fromUtf8(json);
}

void clientcomm::sendJson(QString signalType, QJsonObject payload)
{
    sendJson(signalType, payload, false);
}

void clientcomm::badSignal()
{
    jlog() << "Signal from server not understood!! Sending retry!";
    sendJson(QStringLiteral("retry"), QJsonObject());
}

void clientcomm::parseSignal(QJsonObject obj)
{
    const SignalEnvelope envelope = SignalEnvelope::fromJson(obj);
    jlog() << "SIGNAL TYPE (JSON):" << envelope.signalType;
    const QString &type = envelope.signalType;
    if (type == QLatin1String("alert")) {
        onAlert(envelope);
    } else if (type == QLatin1String("connect")) {
        onConnectAccepted(envelope);
    } else if (type == QLatin1String("alreadyLoggedIn")) {
        onAlreadyLoggedIn(envelope);
    } else if (type == QLatin1String("connectError")) {
        emit UserPassError();
        emit res_login(1);
    } else if (type == QLatin1String("forceLogout")) {
        emit ForceLogout();
    } else if (type == QLatin1String("forceLogoutDone")) {
        onForceLogoutDone(envelope);
    }
}

void clientcomm::onAlert(const SignalEnvelope &envelope)
{
    const alert_info info = envelope.alert();
    jlog() << "ALERT!!" << info.alertgroupname;
    jlog() << "Incoming Alert";
    const bool mini = svar::np_us.flag(uset::smallPopup);
    QPointer<clientcomm> self(this);
    emit incomingAlert(info, mini); // the alert is shown before the acknowledgement goes out
    if (!self)
        return;
    ++svar::alerted;
    sendJson(QStringLiteral("alertack"), envelope.alertAck());
}

void clientcomm::onConnectAccepted(const SignalEnvelope &envelope)
{
    networkRestored = false;
    emit LoginSuccess();
    emit clearError();
    jlog() << "Connection accepted by the server";
    if (!envelope.clientID.isEmpty() && !svar::FloodModeOn)
        svar::np_us.setValue(uset::clientID, svar::cid);
    emit res_login(0);
}

void clientcomm::onAlreadyLoggedIn(const SignalEnvelope &envelope)
{
    jlog() << "Already logged in!!!";
    // The connect script waits in a nested loop and resumes only after this
    // handler has finished, so it sees the server's client id.
    emit res_login(2);
    svar::cid = envelope.clientID;
}

void clientcomm::onForceLogoutDone(const SignalEnvelope &envelope)
{
    QPointer<clientcomm> self(this);
    waiter::pause(timing.forceLogoutPause);
    if (!self)
        return;
    jlog() << "Network restoration state " << (networkRestored ? "true" : "false");
    if (networkRestored)
        emit ConnOpen();
    else
        emit ForceLogoutDone(envelope.payload.value(QStringLiteral("result")).toString());
}
