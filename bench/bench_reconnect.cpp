// From the network's return to registered again: a session logged in to
// jorvessen-sim (flood login, stored location, no cards) loses its network
// (the link's network check finds no interface, and the sim refuses
// connections meanwhile), then gets it back after an outage. The outages are
// spread over one reconnect cycle, so every phase of the cycle is met. Timed
// from the restore to the server's "connect" answer and to "Setup
// completed". The session's timings are the real ones (ping 2.5 s,
// reconnect 10 s).
//
//     bench_reconnect [--cycles N] [--notice] [--gap-ms N] [--verbose]
//
// --gap-ms is the sim's pause between two writes (its default of 50 ms alone
// adds 100 ms to the key hand-over and the "connect" answer); 0 by default
// here.
// --notice: the restore also comes as a notice of the network watch, as on a
// machine whose watch sees the interface come back; without it, only the
// heartbeat's look at the interfaces sees the restore.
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
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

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
    void reportActiveAlerts(const QList<alert_info> &) override { }
    void offerUpdate() override { }
    void exitApplication(bool) override { }
    void relaunchNoRelog() override { }
};

bool verbose = false;

void quiet(QtMsgType type, const QMessageLogContext &, const QString &line)
{
    if (verbose || type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(line));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption cycles("cycles", "outages", "N", "10");
    const QCommandLineOption notice("notice", "the restore comes as a network-change notice too");
    const QCommandLineOption gap("gap-ms", "the sim's pause between writes", "MS", "0");
    const QCommandLineOption logLines("verbose", "the client's log lines on stderr");
    parser.addOptions({cycles, notice, gap, logLines});
    parser.process(app);
    verbose = parser.isSet(logLines);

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
    SessionControl::linkPrepared = [&networkUp](clientcomm *link) {
        link->setNetworkCheck([&networkUp]() { return networkUp; });
    };
    QObject owner;
    QuietView view;
    SessionControl session(&owner, view);
    session.start();
    if (!waitUntil([&]() { return session.state() == SessionControl::State::Ready; }, 30000)) {
        std::fprintf(stderr, "the session did not get ready\n");
        return 1;
    }

    const int count = std::max(1, parser.value(cycles).toInt());
    const int cycleMs = session.timings().reconnect;
    std::vector<double> toRegistered, toReady;
    std::printf("restore -> registered, %d outages over one %d ms reconnect cycle%s\n", count,
                cycleMs, parser.isSet(notice) ? ", the restore noticed" : "");
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < count; ++n) {
        const int outageMs = 3000 + n * cycleMs / count;
        networkUp = false;
        if (!waitUntil([&]() { return session.state() == SessionControl::State::Reconnecting; },
                       10000)) {
            std::fprintf(stderr, "the loss was not seen\n");
            return 1;
        }
        // Attempts made during the outage are refused, as without a network;
        // the refusal is ended at the restore.
        sim.ch("refuse", {{"ms", outageMs + 60000}});
        pause(outageMs);
        sim.ch("refuse", {{"ms", 0}});

        double registeredAt = -1;
        const QMetaObject::Connection watch = QObject::connect(
            maincom.data(), &clientcomm::LoginSuccess, [&]() { registeredAt = clock.elapsed(); });
        const double restoredAt = clock.elapsed();
        networkUp = true;
        const bool noticed = parser.isSet(notice)
                             && QMetaObject::invokeMethod(maincom.data(), "networkChangeNoticed");
        if (parser.isSet(notice) && !noticed && n == 0)
            std::printf("  (this build has no network-change notice)\n");
        const bool ready = waitUntil(
            [&]() { return registeredAt >= 0 && session.state() == SessionControl::State::Ready; },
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
        pause(500);
    }
    std::printf("restore -> registered:      median %6.0f ms  p90 %6.0f ms  max %6.0f ms\n",
                percentile(toRegistered, 50), percentile(toRegistered, 90),
                percentile(toRegistered, 100));
    std::printf("restore -> setup completed: median %6.0f ms  p90 %6.0f ms  max %6.0f ms\n",
                percentile(toReady, 50), percentile(toReady, 90), percentile(toReady, 100));
    return 0;
}
