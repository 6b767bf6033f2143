#include "platform/networkwatch.h"
#include "core/log.h"
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
constexpr int ReceiveBufferSize = 16384;

bool isChangeNotice(int type)
{
    switch (type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
    case RTM_NEWADDR:
    case RTM_DELADDR:
    case RTM_NEWROUTE:
    case RTM_DELROUTE: return true;
    default: return false;
    }
}

// A route netlink socket on the groups of links, addresses and IPv4 routes;
// -1 when the system refuses one.
int openRouteSocket()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
#endif

} // namespace

NetworkWatch::NetworkWatch(QObject *parent)
    : QObject(parent)
{
    // Raised once the first notice of a burst is this old; notices that
    // come later raise it again, so a change that lands last is not missed.
    settle.setSingleShot(true);
    settle.setInterval(DefaultSettleMs);
    connect(&settle, &QTimer::timeout, this, &NetworkWatch::changed);
#ifdef Q_OS_LINUX
    fd = openRouteSocket();
    if (fd < 0) {
        jwarn() << "Network watch unavailable:" << std::strerror(errno);
        return;
    }
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &NetworkWatch::readNotices);
#endif
}

NetworkWatch::~NetworkWatch()
{
#ifdef Q_OS_LINUX
    delete notifier;
    if (fd >= 0)
        ::close(fd);
#endif
}

bool NetworkWatch::reportsChange(const QByteArray &datagram)
{
#ifdef Q_OS_LINUX
    const int size = datagram.size();
    int offset = 0;
    while (offset + int(sizeof(nlmsghdr)) <= size) {
        nlmsghdr header;
        std::memcpy(&header, datagram.constData() + offset, sizeof(header));
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > unsigned(size - offset))
            return false;
        if (isChangeNotice(header.nlmsg_type))
            return true;
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
#else
    Q_UNUSED(datagram)
#endif
    return false;
}

void NetworkWatch::readNotices()
{
#ifdef Q_OS_LINUX
    QByteArray buffer(ReceiveBufferSize, Qt::Uninitialized);
    for (;;) {
        sockaddr_nl from {};
        socklen_t fromSize = sizeof(from);
        const ssize_t got = ::recvfrom(fd, buffer.data(), size_t(buffer.size()), MSG_TRUNC,
                                       reinterpret_cast<sockaddr *>(&from), &fromSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != ENOBUFS)
            return; // all read
        // Notices that overran the socket's queue are lost: something changed.
        // Otherwise only what the kernel sends counts.
        bool change = got < 0;
        if (!change && from.nl_pid == 0)
            change = got > buffer.size()
                     || reportsChange(QByteArray::fromRawData(buffer.constData(), int(got)));
        if (change && !settle.isActive())
            settle.start();
    }
#endif
}
