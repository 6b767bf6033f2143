/*
 * Sends one datagram to the service manager's notification socket, naming another process as the
 * service's main one. The socket is opened for this message alone and closed again whatever the
 * result.
 */
#include "platform/supervisor.h"
#include "core/log.h"
#include <QByteArray>
#if !defined(Q_OS_MACOS)
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace supervisor {

bool handOver(qint64 pid)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(pid)
    return false;
#else
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The length must stay below sun_path's size, which leaves a zero byte after a file path; the
    // empty check comes before path[0] is read.
    if (pid <= 0 || path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path
        || (path[0] != '/' && path[0] != '@'))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (path[0] == '@')
        address.sun_path[0] = '\0'; // an abstract socket
    // An abstract name is delimited by this length, not by a zero byte, so it must count exactly
    // the bytes used: "@abc" adds 4 to the offset of sun_path.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));
    const QByteArray message = "MAINPID=" + QByteArray::number(pid);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // True means the whole datagram was sent, not that the manager acted on it: no answer is read.
    const bool sent = fd >= 0
                      && ::sendto(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr *>(&address), length)
                             == message.size();
    if (fd >= 0)
        ::close(fd);
    if (sent)
        jlog() << "Service handed over to the new process" << pid;
    else
        jwarn() << "Cannot hand the service over to the new process" << pid;
    return sent;
#endif
}

} // namespace supervisor
