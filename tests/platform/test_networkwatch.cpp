// NetworkWatch: which of the kernel's route notices count as a change, and
// the notices of a real kernel, in a network namespace of the test's own.
#include "platform/networkwatch.h"

#include <QtTest>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// One netlink message of `type` with `payload` bytes after its header.
QByteArray notice(int type, int payload = 16)
{
    nlmsghdr header {};
    header.nlmsg_len = NLMSG_LENGTH(payload);
    header.nlmsg_type = static_cast<__u16>(type);
    QByteArray bytes(reinterpret_cast<const char *>(&header), sizeof(header));
    bytes.append(QByteArray(NLMSG_ALIGN(header.nlmsg_len) - sizeof(header), '\0'));
    return bytes;
}

// Brings the loopback interface of the current network namespace up or down.
bool setLoopbackUp(bool up)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool done = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (done) {
        request.ifr_flags
            = static_cast<short>(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
        done = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return done;
}
#endif

} // namespace

class TestNetworkWatch : public QObject
{
    Q_OBJECT

private slots:
    void reportsChange_data();
    void reportsChange();
    // Last: it moves the whole test process into a network namespace of its own.
    void kernelNotices();
};

void TestNetworkWatch::reportsChange_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("change");
#ifdef Q_OS_LINUX
    QTest::newRow("link up or down") << notice(RTM_NEWLINK) << true;
    QTest::newRow("link removed") << notice(RTM_DELLINK) << true;
    QTest::newRow("address added") << notice(RTM_NEWADDR) << true;
    QTest::newRow("address removed") << notice(RTM_DELADDR) << true;
    QTest::newRow("route added") << notice(RTM_NEWROUTE) << true;
    QTest::newRow("route removed") << notice(RTM_DELROUTE) << true;
    QTest::newRow("change after other messages")
        << notice(NLMSG_NOOP) + notice(NLMSG_DONE, 4) + notice(RTM_NEWADDR) << true;
    QTest::newRow("neighbour entry") << notice(RTM_NEWNEIGH) << false;
    QTest::newRow("end of a dump") << notice(NLMSG_DONE, 4) << false;
    QTest::newRow("error answer") << notice(NLMSG_ERROR) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("shorter than a header") << notice(RTM_NEWLINK).left(10) << false;
    QByteArray zero = notice(RTM_NEWLINK);
    zero[0] = zero[1] = zero[2] = zero[3] = '\0'; // a length of 0 would never move on
    QTest::newRow("length 0") << zero << false;
    QTest::newRow("length beyond the datagram") << notice(RTM_NEWLINK).left(20) << false;
    QTest::newRow("malformed message before a change")
        << notice(NLMSG_NOOP).left(12) + notice(RTM_NEWLINK) << false;
#else
    QSKIP("the route notices are Linux's");
#endif
}

void TestNetworkWatch::reportsChange()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, change);
    QCOMPARE(NetworkWatch::reportsChange(datagram), change);
}

// Bringing an interface up and down is seen, each burst of notices raised once.
void TestNetworkWatch::kernelNotices()
{
#ifdef Q_OS_LINUX
    // A namespace of our own: as root, or as anybody where user namespaces are allowed.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        QSKIP(qPrintable(QString("no network namespace of our own: %1").arg(strerror(errno))));
    NetworkWatch watch;
    QVERIFY(watch.isWatching());
    watch.setSettleTime(100);
    QSignalSpy changes(&watch, &NetworkWatch::changed);
    QVERIFY(setLoopbackUp(true));
    QTRY_COMPARE(changes.count(), 1);
    QTest::qWait(300);
    QCOMPARE(changes.count(), 1); // the link and its two addresses: one burst
    QVERIFY(setLoopbackUp(false));
    QTRY_COMPARE(changes.count(), 2);
#else
    QSKIP("the route notices are Linux's");
#endif
}

QTEST_GUILESS_MAIN(TestNetworkWatch)
#include "test_networkwatch.moc"
