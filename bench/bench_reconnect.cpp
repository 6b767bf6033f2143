// From the network's return to registered again: a session logged in to
// jorvessen-sim (flood login, stored location, no cards) loses its network
// and the sim refuses connections meanwhile, as without a network; then the
// network comes back. The outages are spread over one reconnect cycle, so
// every phase of the cycle is met. Timed from the restore to the server's
// "connect" answer and to "Setup completed". The session's timings are the
// real ones (ping 2.5 s, reconnect 10 s).
//
//     bench_reconnect [--cycles N] [--mode poll|notice|both|kernel]
//                     [--gap-ms N] [--verbose]
//
// poll: the link's network check is told the network went and came back,
// and only the heartbeat's look at it sees the restore; notice: the restore
// also comes as the network watch's notice (its slot called at once, without
// the watch's settle time); both (the default): one after the other.
// kernel: in a network namespace of the program's own (as root, or where
// user namespaces are allowed), a virtual interface is taken down and
// brought up again; the link's own interface check and the network watch
// see it as on a machine.
//
// --gap-ms is the sim's pause between two writes (its default of 50 ms alone
// adds 100 ms to the key hand-over and the "connect" answer); 0 by default
// here.
#include "benchargs.h"
#include "benchwait.h"
#include "comms/clientcomm.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "session/sessioncontrol.h"
#include "session/sessionview.h"
#include "simserver.h"
#include "testenv.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(p / 100.0 * (values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// A window that is never asked anything: the login is the flood login, the
// location the stored one.
class QuietView : public SessionView
{
public:
    void prepareLoginCard() override { }
    bool hasLoginCard() const override { return false; }
    bool askLogin(Credentials &) override { return false; }
    void loginRefused() override { }
    void showAutoLoginFailure() override { }
    void closeLoginCard() override { }
    bool askForceLogout() override { return true; }
    void forceLogoutFailed(const QString &) override { }
    void removeLoggedInMenuEntries() override { }
    void raiseBar() override { }
    void moveBarToCorner() override { }
    void enableLocationButton() override { }
    void openLocationCard(bool, bool) override
    {
        std::fprintf(stderr, "the location card was asked for\n");
    }
    bool buildBar() override { return true; }
    void fatalError(const QString &text) override
    {
        std::fprintf(stderr, "fatal: %s\n", qPrintable(text));
    }
    void setLoadIcon(bool) override { }
    void blinkStatusDot(bool) override { }
    void setConnectionErrorReason(const QString &) override { }
    void showConnectionError() override { }
    bool hideConnectionError() override { return false; }
    void killPopups() override { }
    void reportActiveAlerts(const ActiveAlertsAnswer &) override { }
    void offerUpdate() override { }
    void exitApplication(bool) override { }
    void relaunchNoRelog() override { }
};

// Outages of the network, each timed from its restore to registered again.
// `setNetwork` takes the network away (false) and gives it back (true).
class Outages
{
public:
    Outages(const SimServer &server, const SessionControl &controlled,
            std::function<void(bool)> setNetwork)
        : sim(server)
        , session(controlled)
        , network(std::move(setNetwork))
    {
        clock.start();
    }

    // `count` outages spread over one reconnect cycle; false when the
    // session did not see a loss.
    bool measure(int count, const char *how)
    {
        const int cycleMs = session.timings().reconnect;
        std::printf("restore -> registered, %d outages over one %d ms reconnect cycle, %s\n", count,
                    cycleMs, how);
        std::vector<double> toRegistered, toReady;
        for (int n = 0; n < count; ++n) {
            const int outageMs = 3000 + n * cycleMs / count;
            if (!loseNetwork(outageMs))
                return false;
            double registeredAt = -1;
            const QMetaObject::Connection watch
                = QObject::connect(maincom.data(), &clientcomm::LoginSuccess,
                                   [&]() { registeredAt = clock.elapsed(); });
            network(true);
            const double restoredAt = clock.elapsed();
            const bool ready = benchwait::until(
                [&]() {
                    return registeredAt >= 0 && session.state() == SessionControl::State::Ready;
                },
                3 * cycleMs);
            QObject::disconnect(watch);
            if (!ready) {
                std::printf("  outage %5d ms: not registered again within %d ms\n", outageMs,
                            3 * cycleMs);
                continue;
            }
            const double readyAt = clock.elapsed();
            toRegistered.push_back(registeredAt - restoredAt);
            toReady.push_back(readyAt - restoredAt);
            std::printf("  outage %5d ms: registered %6.0f ms, setup completed %6.0f ms after\n",
                        outageMs, registeredAt - restoredAt, readyAt - restoredAt);
            waiter::pause(500);
        }
        std::printf("  restore -> registered:      median %6.0f ms  p90 %6.0f ms  max %6.0f ms\n",
                    percentile(toRegistered, 50), percentile(toRegistered, 90),
                    percentile(toRegistered, 100));
        std::printf("  restore -> setup completed: median %6.0f ms  p90 %6.0f ms  max %6.0f ms\n",
                    percentile(toReady, 50), percentile(toReady, 90), percentile(toReady, 100));
        return true;
    }

private:
    // The network goes, the session sees it, and `outageMs` later the
    // refusal of the sim ends; the caller restores the network.
    bool loseNetwork(int outageMs)
    {
        network(false);
        if (!benchwait::until(
                [&]() { return session.state() == SessionControl::State::Reconnecting; }, 10000)) {
            std::fprintf(stderr, "the loss was not seen\n");
            return false;
        }
        sim.ch("refuse", {{"ms", outageMs + 60000}});
        waiter::pause(outageMs);
        sim.ch("refuse", {{"ms", 0}});
        return true;
    }

    const SimServer &sim;
    const SessionControl &session;
    std::function<void(bool)> network;
    QElapsedTimer clock;
};

// A network namespace of the program's own, entered before anything else
// runs (a user namespace needs a process of one thread), with its loopback
// up for the sim and a virtual interface that stands for the machine's
// network. Nothing outside the namespace is touched.
bool enterPrivateNetwork()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNET) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        const auto write = [](const char *path, const QByteArray &text) {
            QFile file(QString::fromLatin1(path));
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        if (!write("/proc/self/setgroups", "deny")
            || !write("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !write("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return false;
    }
    return true;
}

bool ip(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("ip"), arguments) == 0;
}

const QString Interface = QStringLiteral("jvbench0");

bool makeInterface()
{
    return ip({"link", "set", "lo", "up"})
           && ip({"link", "add", Interface, "type", "veth", "peer", "name", Interface + "p"})
           && ip({"addr", "add", "10.77.0.1/24", "dev", Interface})
           && ip({"link", "set", Interface + "p", "up"}) // its peer, for a carrier
           && ip({"link", "set", Interface, "up"});
}

bool verbose = false;

void quiet(QtMsgType type, const QMessageLogContext &, const QString &line)
{
    if (verbose || type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(line));
}

} // namespace

int main(int argc, char **argv)
{
    // Before the application object: the namespace wants a single thread.
    const bool kernel = std::any_of(argv, argv + argc, [](const char *a) {
        return std::strcmp(a, "--mode=kernel") == 0 || std::strcmp(a, "kernel") == 0;
    });
    const bool isolated = kernel && enterPrivateNetwork();
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption cycles("cycles", "outages per mode", "N", "6");
    const QCommandLineOption modes("mode", "poll, notice, both or kernel (see the source)", "MODE",
                                   "both");
    const QCommandLineOption gap("gap-ms", "the sim's pause between writes", "MS", "0");
    const QCommandLineOption logLines("verbose", "the client's log lines on stderr");
    parser.addOptions({cycles, modes, gap, logLines});
    const QStringList arguments = app.arguments();
    if (benchargs::filteredOut(arguments, QStringLiteral("Reconnect"))) {
        std::printf("Reconnect: not selected by the filter\n");
        return 0;
    }
    parser.process(benchargs::ownArguments(arguments));
    verbose = parser.isSet(logLines);
    if (kernel && (!isolated || !makeInterface())) {
        std::fprintf(stderr, "no network namespace of our own with a virtual interface\n");
        return 1;
    }

    TestEnv env;
    SimServer sim;
    if (!sim.isRunning()) {
        std::fprintf(stderr, "jorvessen-sim did not start: %s\n", qPrintable(sim.startError()));
        return 1;
    }
    const QString defaults = env.root() + "/sim-defaults.ini";
    sim.writeDefaultsFile(defaults);
    Deployment::setDefaultsFile(defaults);
    qInstallMessageHandler(quiet);
    sim.ch("behaviour", {{"gap_ms", parser.value(gap).toInt()}});
    svar::FloodModeOn = true;
    svar::user = QStringLiteral("alice");
    svar::pass = QStringLiteral("alice-pw");
    svar::custid = QStringLiteral("DEMO");
    svar::np_us.setValue(uset::rememberedLocation,
                         QStringLiteral("site-north~North Campus~loc-n-reception~Reception"));

    bool networkUp = true;
    if (!kernel) {
        SessionControl::linkPrepared = [&networkUp](clientcomm *link) {
            link->setNetworkCheck([&networkUp]() { return networkUp; });
        };
    }
    QObject owner;
    QuietView view;
    SessionControl session(&owner, view);
    session.start();
    if (!benchwait::until([&]() { return session.state() == SessionControl::State::Ready; },
                          30000)) {
        std::fprintf(stderr, "the session did not get ready\n");
        return 1;
    }

    const int count = std::max(1, parser.value(cycles).toInt());
    const QString mode = parser.value(modes);
    if (kernel) {
        Outages outages(sim, session, [](bool up) {
            ip({"link", "set", Interface, up ? "up" : "down"});
        });
        return outages.measure(count, "a virtual interface down and up") ? 0 : 1;
    }
    Outages polled(sim, session, [&networkUp](bool up) { networkUp = up; });
    if (mode != "notice" && !polled.measure(count, "the restore seen by the heartbeat"))
        return 1;
    bool told = false;
    Outages noticed(sim, session, [&networkUp, &told](bool up) {
        networkUp = up;
        if (up && !QMetaObject::invokeMethod(maincom.data(), "networkChangeNoticed") && !told) {
            std::printf("  (this build has no network-change notice)\n");
            told = true;
        }
    });
    if (mode != "poll" && !noticed.measure(count, "the restore noticed by the network watch"))
        return 1;
    return 0;
}
