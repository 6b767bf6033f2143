/*
 * Listens on a loopback port, records the method and target of each request, and turns a CONNECT
 * into a two-way byte tunnel. The work is driven by socket signals: accept() ties a new socket to
 * readHead(), which runs on each arrival until the head is whole. It then refuses the request or
 * passes the socket to openTunnel(). A half-read head is kept as a property on its own socket, so
 * connections do not mix.
 */
#include "connectproxy.h"
#include <QNetworkProxy>
#include <QTcpSocket>

namespace {

constexpr int MaxHeadBytes = 8192;

// Passes bytes from one socket to the other, counting them.
void pipe(QTcpSocket *from, QTcpSocket *to, qint64 *count)
{
    const QByteArray bytes = from->readAll();
    *count += bytes.size();
    to->write(bytes);
}

// "host:port" or "[v6]:port" to the port, 0 when there is none.
quint16 portOf(const QString &target)
{
    // The last colon is the one before the port, also in IPv6: "[::1]:443" gives 443. "host" and
    // "host:70000" both give 0.
    const int colon = target.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = colon < 0 ? 0 : target.mid(colon + 1).toUInt(&ok);
    return ok && port > 0 && port < 65536 ? quint16(port) : 0;
}

} // namespace

ConnectProxy::ConnectProxy()
{
    server.setProxy(QNetworkProxy::NoProxy);
    connect(&server, &QTcpServer::newConnection, this, &ConnectProxy::accept);
    server.listen(QHostAddress::LocalHost);
}

QString ConnectProxy::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

void ConnectProxy::clear()
{
    seen.clear();
    tunnelled = 0;
}

void ConnectProxy::accept()
{
    while (QTcpSocket *client = server.nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client]() { readHead(client); });
    }
}

// Waits for the whole request head; then the first line decides.
void ConnectProxy::readHead(QTcpSocket *client)
{
    QByteArray head = client->property("head").toByteArray() + client->readAll();
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        // The limit applies only while the blank line that ends the head has not come.
        if (head.size() > MaxHeadBytes)
            client->abort();
        else
            client->setProperty("head", head);
        return;
    }
    // Ends the readyRead connection, so tunnel bytes are not parsed as another head. The
    // deleteLater connection has the client as its receiver and stays.
    client->disconnect(this);
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    const QString method = QString::fromLatin1(line.value(0));
    const QString target = QString::fromLatin1(line.value(1));
    seen << method + QLatin1Char(' ') + target;
    if (method != QLatin1String("CONNECT") || portOf(target) == 0) {
        client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    // The blank line takes four bytes: with end at 40, early data starts at 44.
    openTunnel(client, target, head.mid(end + 4));
}

void ConnectProxy::openTunnel(QTcpSocket *client, const QString &target, const QByteArray &early)
{
    // As a child of the client socket, the upstream socket is deleted with it.
    auto *upstream = new QTcpSocket(client);
    upstream->setProxy(QNetworkProxy::NoProxy);
    connect(upstream, &QTcpSocket::connected, this, [this, client, upstream, early]() {
        upstream->setProperty("open", true);
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        tunnelled += early.size();
        upstream->write(early);
        // Bytes that came while the upstream was connecting had no slot to read them, so they are
        // moved here, after the early ones to keep their order.
        pipe(client, upstream, &tunnelled);
        connect(client, &QTcpSocket::readyRead, this,
                [this, client, upstream]() { pipe(client, upstream, &tunnelled); });
        connect(upstream, &QTcpSocket::readyRead, this,
                [this, client, upstream]() { pipe(upstream, client, &tunnelled); });
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
    });
    // Nothing listens there: the client learns it from the proxy's answer.
    connect(upstream, &QAbstractSocket::errorOccurred, client, [client, upstream]() {
        // Once the tunnel is open, an error, the remote end closing included, must not put a 502
        // into the client's stream.
        if (upstream->property("open").toBool())
            return;
        client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
    });
    upstream->connectToHost(QHostAddress::LocalHost, portOf(target));
}
