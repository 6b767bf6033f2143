/*
 * Guards against a second client with a local socket. hasPrevious() connects as a client; listen()
 * makes the process the server that later starts will find, so both take the path from
 * serverPath() and need the same name. On the server side newConnection() announces the visitor,
 * and readyRead() logs its arguments and drops the socket.
 */
#include "app/SingleInstance.h"
#include "app/switches.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/privatepath.h"
#include "core/waiter.h"
#include <QDir>
#include <QStandardPaths>

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    connect(&server, &QLocalServer::newConnection, this, &SingleInstance::newConnection);
}

QString SingleInstance::serverPath(const QString &name)
{
#ifdef Q_OS_WIN
    return name;
#else
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && privatepath::isPrivateFolder(runtime)
        && !privatepath::inSharedFolder(runtime))
        return QDir(runtime).filePath(name);
    const QString own = paths::settingsDirectory() + QStringLiteral("run");
    // An empty path tells both callers to go on without a guard.
    if (!privatepath::ensureFolder(own))
        return QString();
    return QDir(own).filePath(name);
#endif
}

bool SingleInstance::hasPrevious(QString name, QStringList arguments)
{
    jlog() << "Checking for previous instance...";
    const QString path = serverPath(name);
    if (path.isEmpty()) {
        jlog() << "No private folder for the single-instance guard";
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    // A local connection can succeed or fail within connectToServer() itself; its signal is then
    // already past, so only an attempt still under way is waited for.
    if (socket.state() != QLocalSocket::ConnectedState
        && socket.state() != QLocalSocket::UnconnectedState)
        waiter::waitForAny(&socket, &QLocalSocket::connected, &QLocalSocket::errorOccurred, waitMs);
    if (socket.state() != QLocalSocket::ConnectedState) {
        jlog() << socket.errorString();
        return false;
    }
    jlog() << "Sending args to previous instance...";
    QByteArray message;
    // A newline ends each argument, which lets readyRead() split them again: "f" and "ann" travel
    // as two lines.
    for (const QString &arg : arguments)
        message += arg.toUtf8() + '\n';
    socket.write(message);
    if (socket.bytesToWrite() > 0)
        waiter::waitForAny(&socket, &QLocalSocket::bytesWritten, &QLocalSocket::errorOccurred,
                           waitMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen(QString name)
{
    const QString path = serverPath(name);
    if (path.isEmpty()) {
        jlog() << "Listening for: " + name << "no private folder for the guard";
        return;
    }
    // On Unix a crashed process leaves its socket file behind, and listen() would then fail
    // because the address is in use.
    QLocalServer::removeServer(path);
    // Has to be set before listen(), which applies it when it creates the socket.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    server.listen(path);
    jlog() << "Listening for: " + name << server.errorString();
}

void SingleInstance::newConnection()
{
    // Goes out on the connection alone, before any argument has been read.
    emit newInstance();
    jlog() << "New connection loading...";
    incoming = server.nextPendingConnection();
    if (!incoming)
        return;
    connect(incoming, &QLocalSocket::readyRead, this, &SingleInstance::readyRead);
}

void SingleInstance::readyRead()
{
    jlog() << "READ!!";
    // The sender is asked for, not incoming, since a later connection may have replaced incoming
    // before this one's data came.
    auto *socket = qobject_cast<QLocalSocket *>(sender());
    if (!socket)
        return;
    // One argument a line; a flood start's password never reaches the log.
    const QStringList lines = QString::fromUtf8(socket->readAll()).split(QLatin1Char('\n'));
    // The newline after the last argument gives an empty last entry; the positions before it are
    // unchanged, so loggable() still finds the password at position 3.
    jlog() << "Arg = " + Switches::loggable(lines).join(QLatin1Char('\n'));
    // Deletion is deferred because the socket is still emitting the signal that led here.
    socket->deleteLater();
    if (socket == incoming)
        incoming = nullptr;
}
