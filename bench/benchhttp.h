#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace benchhttp {

// One POST of JSON to 127.0.0.1:`port` on a connection of its own, waited
// for without running any event loop: it works while the calling thread's
// loop stands still, and from a thread that has none. The answer's JSON
// object, empty when there was none.
inline QJsonObject postBlocking(quint16 port, const QString &path, const QJsonObject &body)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
    socket.write("POST " + path.toLatin1()
                 + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                   "Content-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(data.size()) + "\r\n\r\n" + data);
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
}

} // namespace benchhttp
