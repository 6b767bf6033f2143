#pragma once
// A small HTTP proxy on 127.0.0.1 for tests, recording what passed. It
// answers CONNECT with a tunnel that passes bytes both ways; whatever host
// a CONNECT names, the tunnel leads to that port on 127.0.0.1, so nothing
// leaves the machine and a name of the test's own (for a certificate that
// carries it) reaches the local server. Any other request is recorded and
// refused with 405.
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class ConnectProxy : public QObject
{
    Q_OBJECT
public:
    ConnectProxy();
    bool isListening() const { return server.isListening(); }
    // "http://127.0.0.1:N", as the proxy variables name it.
    QString url() const;

    // Every request line's method and target, in arrival order, e.g.
    // "CONNECT jorvessen-sim.test:18443".
    QStringList requests() const { return seen; }
    // The bytes passed through the tunnels, both ways.
    qint64 tunnelledBytes() const { return tunnelled; }
    void clear();

private:
    void accept();
    void readHead(QTcpSocket *client);
    void openTunnel(QTcpSocket *client, const QString &target, const QByteArray &early);

    QTcpServer server;
    QStringList seen;
    qint64 tunnelled = 0;
};
