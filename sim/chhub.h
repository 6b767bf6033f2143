#pragma once
// All client handlers of the organisation and the signal logic between the
// connected clients: registration ("connect", "alreadyLoggedIn",
// "connectError"), forced logouts, pongs, alert fan-out, and the scripted
// misbehaviour. Lives on the main thread; other threads call it through
// hubcall::run.
#include "chbehaviour.h"
#include "clientconnection.h"
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>

class ClientHandler;
class OrgData;
class QTcpSocket;

class ChHub : public QObject
{
    Q_OBJECT
public:
    ChHub(const OrgData *org, const QByteArray &bootstrapKey, const QByteArray &iv,
          QObject *parent = nullptr);

    // One listener per site, on its demo port or an ephemeral one.
    bool listen(bool ephemeral, QString *error);
    int port(const QString &siteId) const;
    QJsonObject ports() const;

    // Sends the "alert" signal of `alert` to every registered client, or to `to`.
    QJsonObject fanOutAlert(const QJsonObject &alert, const QJsonValue &to = QStringLiteral("all"));

    // Control requests; each answers {"ok": ...}.
    QJsonObject send(const QJsonObject &request);
    QJsonObject setBehaviour(const QJsonObject &request);
    QJsonObject setNext(const QJsonObject &request);
    QJsonObject setKeys(const QJsonObject &request);
    QJsonObject setAnswers(const QJsonObject &request);
    QJsonObject drop(const QJsonObject &request);
    QJsonObject refuse(const QJsonObject &request);
    QJsonObject clients() const;
    QJsonObject messages(int connId) const;
    void reset();

private:
    void accept(ClientHandler *handler, QTcpSocket *socket);
    void handle(ClientConnection *conn, const QByteArray &plain);
    void onConnect(ClientConnection *conn, const QJsonObject &envelope);
    void onForceLogoutRequest(ClientConnection *conn, const QJsonObject &envelope);
    void onClientForceLogout(ClientConnection *conn, const QJsonObject &envelope);
    void registerSession(ClientConnection *conn);
    void kick(ClientConnection *conn);
    void sendSignal(ClientConnection *conn, const QString &type, const QJsonObject &payload,
                    const QString &clientId, const QString &instanceId);
    void sendSignal(ClientConnection *conn, const QByteArray &envelope,
                    ClientConnection::SendOptions options);
    ClientConnection::SendOptions takeOneShots();
    ClientConnection::KeyPlan takeKeyPlan();
    QList<ClientConnection *> targets(const QJsonValue &to) const;
    QList<ClientConnection *> sessionsOf(const QString &clientId,
                                         const ClientConnection *except) const;

    const OrgData *org;
    QByteArray bootstrapKey;
    QByteArray iv;
    QList<ClientHandler *> handlers;
    QList<ClientConnection *> connections;
    ChBehaviour behaviour;
    QElapsedTimer clock;
    int lastId = 0;
};
