/*
 * Binds a datagram socket under an abstract name made from the process id, or under a file in its
 * own folder, and then points NOTIFY_SOCKET at it; take() reads from it without blocking. When
 * binding fails the variable stays as it was.
 */
#include "notifysocket.h"
#include <QCoreApplication>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

NotifySocket::NotifySocket(bool abstract)
    : kept(qgetenv("NOTIFY_SOCKET"))
{
    const QByteArray name = abstract ? "@jv-notify-" + QByteArray::number(QCoreApplication::applicationPid())
                                     : dir.filePath("notify").toUtf8();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (abstract)
        address.sun_path[0] = '\0';
    fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Counts the name's bytes exactly, since a zero byte counted after an abstract name would be
    // part of it.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        return;
    }
    qputenv("NOTIFY_SOCKET", name);
}

NotifySocket::~NotifySocket()
{
    if (fd >= 0)
        ::close(fd);
    // qgetenv() gives an empty array for an unset variable as for an empty one, so both end up
    // unset.
    if (kept.isEmpty())
        qunsetenv("NOTIFY_SOCKET");
    else
        qputenv("NOTIFY_SOCKET", kept);
}

QByteArray NotifySocket::take()
{
    char buffer[256];
    const ssize_t n = fd < 0 ? -1 : ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}
