#pragma once
// Tells when the machine's network changes: an interface goes up or down, an
// address or an IPv4 route comes or goes (as when the machine wakes and its
// interfaces come back). On Linux the kernel's notices arrive on a route
// netlink socket; elsewhere nothing is watched and isWatching() is false, and
// the link's heartbeat, which looks at the interfaces every 2.5 s, is all
// there is. Notices come in bursts (a link, then its addresses and routes):
// changed() is raised once for a burst, a moment after its first notice.
#include <QByteArray>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

class NetworkWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultSettleMs = 100; // from the first notice of a burst

    explicit NetworkWatch(QObject *parent = nullptr);
    ~NetworkWatch() override;

    bool isWatching() const { return fd >= 0; }
    void setSettleTime(int ms) { settle.setInterval(ms); }

    // True when one datagram of the kernel's route notices holds a change of
    // a link, an address or a route; false for anything else, malformed
    // datagrams included.
    static bool reportsChange(const QByteArray &datagram);

signals:
    void changed();

private:
    void readNotices();

    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QTimer settle;
};
