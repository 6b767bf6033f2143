/*
 * Listens for one site's clients on the local host and passes each accepted socket on through the
 * accepted signal. Refusing closes the listening socket and later reopens it on boundPort, while
 * hanging up keeps listening but aborts what arrives.
 */
#include "clienthandler.h"
#include "simlog.h"
#include <QTcpSocket>
#include <QTimer>

ClientHandler::ClientHandler(const QString &siteId, QObject *parent)
    : QObject(parent)
    , site(siteId)
{
    connect(&server, &QTcpServer::newConnection, this, &ClientHandler::takePending);
}

bool ClientHandler::listen(int port, QString *error)
{
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        *error = QStringLiteral("client handler %1 cannot listen on port %2: %3")
                     .arg(site)
                     .arg(port)
                     .arg(server.errorString());
        return false;
    }
    // With port 0 the system chooses one; keeping it lets listenAgain return to the same port.
    boundPort = server.serverPort();
    return true;
}

void ClientHandler::refuseFor(int ms)
{
    // A newer call makes older timers void: after refuseFor(1000) and, 500 ms later,
    // refuseFor(5000), only the second timer reopens the port.
    const int generation = ++refuseGeneration;
    if (ms <= 0) {
        if (refusing)
            listenAgain();
        return;
    }
    refusing = true;
    server.close();
    QTimer::singleShot(ms, this, [this, generation]() {
        if (generation == refuseGeneration)
            listenAgain();
    });
}

void ClientHandler::hangUpFor(int ms)
{
    const int generation = ++hangUpGeneration;
    hangingUp = ms > 0;
    QTimer::singleShot(qMax(ms, 0), this, [this, generation]() {
        if (generation == hangUpGeneration)
            hangingUp = false;
    });
}

void ClientHandler::listenAgain()
{
    if (!server.listen(QHostAddress::LocalHost, quint16(boundPort))) {
        simlog::line(QStringLiteral("client handler %1 cannot listen again on port %2: %3")
                         .arg(site)
                         .arg(boundPort)
                         .arg(server.errorString()));
        // The port may be taken for the moment, so it is tried again until listening succeeds.
        QTimer::singleShot(200, this, &ClientHandler::listenAgain);
        return;
    }
    refusing = false;
}

void ClientHandler::takePending()
{
    // One signal can stand for several waiting connections, so all are taken.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        if (hangingUp) {
            simlog::line(QStringLiteral("client handler %1 hangs up on a connection").arg(site));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        emit accepted(this, socket);
    }
}
