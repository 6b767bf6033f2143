#pragma once
// The client-handler listener of one site on 127.0.0.1. It can refuse
// connections for a while (the listening socket is closed, so connection
// attempts are refused by the system) and then listens on the same port again,
// or hang up on every connection it accepts for a while.
#include <QObject>
#include <QString>
#include <QTcpServer>

class ClientHandler : public QObject
{
    Q_OBJECT
public:
    ClientHandler(const QString &siteId, QObject *parent);

    bool listen(int port, QString *error);
    void refuseFor(int ms);
    void hangUpFor(int ms);
    int port() const { return boundPort; }
    QString siteId() const { return site; }

signals:
    void accepted(ClientHandler *handler, QTcpSocket *socket);

private:
    void takePending();
    void listenAgain();

    QString site;
    QTcpServer server;
    int boundPort = 0;
    bool refusing = false;
    int refuseGeneration = 0;
    int hangUpGeneration = 0;
    bool hangingUp = false;
};
