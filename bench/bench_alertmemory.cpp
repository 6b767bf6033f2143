// Memory after 10,000 alerts shown and closed. The session runs in this
// process against jorvessen-sim, logged in from the command line as in the
// flood test (flood mode with "s_floodReset" set), so every ping dismisses
// the full popups it opened: each alert really gets its popup, and the
// popup really goes. The sim writes without pauses and the link's
// decryption pause is cut to 1 ms (10,000 alerts at 125 ms each would take
// 21 minutes); the ping runs every 250 ms. Resident memory after the setup,
// after a first 100 alerts (caches and fonts loaded) and on to the end,
// each time once every popup is closed and deleted.
//
//     bench_alertmemory [--alerts 10000]
#include "alerts/alert_popup.h"
#include "benchargs.h"
#include "comms/apicalls.h"
#include "comms/clientcomm.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "procstat.h"
#include "session/MainWindow.h"
#include "simserver.h"
#include "testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QTimer>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

int dispatched = 0;

void counting(QtMsgType, const QMessageLogContext &, const QString &line)
{
    if (line.startsWith(QLatin1String("Incoming alert ")))
        ++dispatched;
}

class AlertMemory
{
public:
    bool start();
    // Raises alerts up to `total`, a hundred at a time, each hundred shown
    // and its popups gone before the next.
    bool raiseUpTo(int total);
    double rssMiB() const { return ProcStat::of(getpid()).rssMiB(); }
    // What the heap holds in use, without the freed memory it keeps.
    static double heapMiB()
    {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
    }
    int acknowledged() const;
    int raised = 0;

private:
    bool settled(int timeoutMs);

    TestEnv env;
    SimServer sim;
    std::unique_ptr<MainWindow> window;
};

bool AlertMemory::start()
{
    const QString defaults = env.root() + "/defaults.ini";
    if (!sim.isRunning() || !sim.writeDefaultsFile(defaults))
        return false;
    Deployment::setDefaultsFile(defaults);
    svar::api->reset();
    svar::FloodModeOn = true;
    svar::user = "alice";
    svar::pass = "alice-pw";
    svar::custid = "DEMO";
    svar::np_ss.setValue(gset::floodReset, true);
    svar::np_us.setValue("u_remloc", "site-north~North Campus~loc-n-reception~Reception");
    SessionControl::linkPrepared = [](clientcomm *link) {
        clientcomm::Timings t = link->timings();
        t.decryptPause = 1;
        link->setTimings(t);
    };
    window = std::make_unique<MainWindow>();
    SessionControl::Timings t = window->session()->timings();
    t.ping = 250;
    window->session()->setTimings(t);
    window->start();
    sim.ch("behaviour", {{"gap_ms", 0}});
    return window->session()->state() == SessionControl::State::Ready && settled(20000);
}

// Every alert raised so far dispatched, no popup left, deletions done.
bool AlertMemory::settled(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (dispatched < raised || !window->findChildren<alert_popup *>().isEmpty()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        waiter::pause(20);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waiter::pause(300);
    return true;
}

bool AlertMemory::raiseUpTo(int total)
{
    while (raised < total) {
        for (int i = 0; i < 100 && raised < total; ++i) {
            sim.ch("alert", {{"alertgroupid", "grp-medical"},
                             {"clientid", "cl-bob"},
                             {"locationid", "loc-n-lab"},
                             {"message", QStringLiteral("Memory alert %1").arg(raised + 1)},
                             {"record", false}});
            ++raised;
        }
        if (!settled(30000))
            return false;
    }
    return true;
}

int AlertMemory::acknowledged() const
{
    int n = 0;
    const QJsonArray connections
        = sim.get("/control/ch/messages").json.value("connections").toArray();
    for (const QJsonValue &conn : connections) {
        for (const QJsonValue &m : conn.toObject().value("messages").toArray())
            n += m.toObject().value("signalType").toString() == "alertack" ? 1 : 0;
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless told otherwise, as the client and the window it is
    // measured against.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (benchargs::filteredOut(arguments, QStringLiteral("AlertMemory"))) {
        std::printf("AlertMemory: not selected by the filter\n");
        return 0;
    }
    const int total = benchargs::option(arguments, "alerts", 10000);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const QtMessageHandler previous = qInstallMessageHandler(counting);
    const auto restore = qScopeGuard([previous]() { qInstallMessageHandler(previous); });
    AlertMemory bench;
    if (!bench.start()) {
        std::fprintf(stderr, "the session did not get ready\n");
        return 1;
    }
    const double ready = bench.rssMiB();
    const double readyHeap = AlertMemory::heapMiB();
    std::printf("memory of the session (this process, offscreen), popups shown and closed\n");
    std::printf("                           resident   heap in use\n");
    std::printf("  after the setup          %7.1f MiB %7.1f MiB\n", ready, readyHeap);
    double warm = 0;
    double warmHeap = 0;
    for (int mark : {100, 1000, total / 2, total}) {
        if (mark > total || mark <= bench.raised)
            continue;
        if (!bench.raiseUpTo(mark)) {
            std::fprintf(stderr, "alerts stopped arriving after %d\n", dispatched);
            return 1;
        }
        const double now = bench.rssMiB();
        const double heap = AlertMemory::heapMiB();
        if (mark == 100) {
            warm = now;
            warmHeap = heap;
        }
        std::printf("  after %5d alerts        %7.1f MiB %7.1f MiB\n", mark, now, heap);
    }
    const double last = bench.rssMiB();
    const double lastHeap = AlertMemory::heapMiB();
    std::printf("  growth from 100 to %d alerts: resident %+.1f %% (from the setup %+.1f %%), "
                "heap in use %+.2f MiB (%.2f KiB an alert)\n",
                total, 100.0 * (last / warm - 1.0), 100.0 * (last / ready - 1.0),
                lastHeap - warmHeap, 1024.0 * (lastHeap - warmHeap) / (total - 100));
    // The icon of each popup's close button is a QIcon of its own, and each
    // leaves its rendering in Qt's pixmap cache (bounded by its limit).
    QPixmapCache::clear();
    std::printf("  heap in use with Qt's pixmap cache (limit %d KiB) emptied: %.1f MiB\n",
                QPixmapCache::cacheLimit(), AlertMemory::heapMiB());
    std::printf("  dispatched %d, acknowledged at the sim %d, raised %d\n", dispatched,
                bench.acknowledged(), bench.raised);
    return 0;
}
