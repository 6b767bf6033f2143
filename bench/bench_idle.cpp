// Idle: the real client connected to jorvessen-sim with nothing happening,
// next to the empty window in the same run and environment, both measured
// over the same interval: CPU time used, wake-ups (voluntary context
// switches) and resident memory. Then what wakes the client: the same
// session in this process, with its real timings, and a count of the timer
// events each object receives while idle.
//
//     bench_idle [--seconds 600] [--census-seconds 60]
#include "benchargs.h"
#include "benchsubjects.h"
#include "comms/apicalls.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "platform/credentialstore.h"
#include "platform/refreshticket.h"
#include "procstat.h"
#include "session/MainWindow.h"
#include "simserver.h"
#include "testenv.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

void printSide(const char *name, const ProcStat &a, const ProcStat &b, int seconds)
{
    const double cpu = b.cpuSeconds() - a.cpuSeconds();
    std::printf("  %-13s %6.2f s CPU (%.3f %% of a core), %6.2f wake-ups/s, %6.1f MiB resident\n",
                name, cpu, 100.0 * cpu / seconds, double(b.voluntary - a.voluntary) / seconds,
                b.rssMiB());
}

bool measureProcesses(int seconds)
{
    BenchSubjects subjects;
    double ms = 0;
    if (!subjects.prepare() || !subjects.startClient(&ms) || !subjects.startWindow(&ms)) {
        std::fprintf(stderr, "the client or the window did not start %s\n",
                     qPrintable(subjects.error()));
        return false;
    }
    waiter::pause(5000); // the last of the setup settles
    if (!subjects.clientRegistered()) {
        std::fprintf(stderr, "the client is not registered at the sim\n");
        return false;
    }
    const ProcStat client0 = ProcStat::of(subjects.clientPid());
    const ProcStat window0 = ProcStat::of(subjects.windowPid());
    waiter::pause(seconds * 1000);
    const ProcStat client1 = ProcStat::of(subjects.clientPid());
    const ProcStat window1 = ProcStat::of(subjects.windowPid());
    std::printf("idle for %d s, connected (%s)\n", seconds, qPrintable(BenchSubjects::platform()));
    printSide("client", client0, client1, seconds);
    printSide("empty window", window0, window1, seconds);
    std::printf("  memory %.2f x the empty window's\n", client1.rssMiB() / window1.rssMiB());
    return client1.valid && window1.valid;
}

// Counts the timer events of every receiver, named by its class, object
// name and parent.
class TimerCensus : public QObject
{
public:
    QHash<QString, int> counts;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            QObject *parent = receiver->parent();
            ++counts[QStringLiteral("%1 \"%2\" in %3")
                         .arg(QString::fromLatin1(receiver->metaObject()->className()),
                              receiver->objectName(),
                              parent ? QString::fromLatin1(parent->metaObject()->className())
                                     : QStringLiteral("-"))];
        }
        return false;
    }
};

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

// The session in this process, logged in automatically as a returning user.
bool censusOfTimers(int seconds)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    const auto restore = qScopeGuard([previous]() { qInstallMessageHandler(previous); });
    TestEnv env;
    SimServer sim;
    const QString defaults = env.root() + "/defaults.ini";
    if (!sim.isRunning() || !sim.writeDefaultsFile(defaults))
        return false;
    Deployment::setDefaultsFile(defaults);
    svar::api->reset();
    if (!svar::api->c_getRefreshTicket("alice", "alice-pw", "DEMO"))
        return false;
    refreshticket::save(svar::api->refreshTicket);
    svar::api->reset();
    svar::np_us.setValue(uset::AutoLogin, true);
    svar::np_us.setValue(uset::clientUsername, "alice");
    svar::np_ss.setValue(gset::custID, "DEMO");
    svar::np_us.setValue("u_remloc", "site-north~North Campus~loc-n-reception~Reception");
    MainWindow window;
    window.start();
    waiter::pause(5000);
    TimerCensus census;
    qApp->installEventFilter(&census);
    waiter::pause(seconds * 1000);
    qApp->removeEventFilter(&census);
    QList<QPair<int, QString>> sorted;
    int total = 0;
    for (auto it = census.counts.cbegin(); it != census.counts.cend(); ++it) {
        sorted.append({it.value(), it.key()});
        total += it.value();
    }
    std::sort(sorted.begin(), sorted.end(), [](auto &a, auto &b) { return a.first > b.first; });
    std::printf("what wakes the client: %d timer events in %d s (same session in process, real "
                "timings)\n",
                total, seconds);
    for (const auto &entry : sorted)
        std::printf("  %6.2f /s  %s\n", double(entry.first) / seconds, qPrintable(entry.second));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // This process's own session runs on the platform of the two processes.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", BenchSubjects::platform().toLatin1());
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (benchargs::filteredOut(arguments, QStringLiteral("Idle"))) {
        std::printf("Idle: not selected by the filter\n");
        return 0;
    }
    const int seconds = benchargs::option(arguments, "seconds", 600);
    const int censusSeconds = benchargs::option(arguments, "census-seconds", 60);
    if (!measureProcesses(seconds))
        return 1;
    if (censusSeconds > 0 && !censusOfTimers(censusSeconds))
        return 1;
    return 0;
}
