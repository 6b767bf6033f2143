/*
 * Gets a stored login for the client from the sim, then starts the client or the reference window
 * and times each from launch to a line in its output. prepare() has to succeed first: it fetches
 * the ticket that writePreferences() stores before each client start, and sets both programs'
 * environments. Both starts share waitForLine(), which polls the output while the event loop keeps
 * running. Each start is paired with its stop, which waits a limited time for the old run to be
 * gone.
 */
#include "benchsubjects.h"
#include "comms/apicalls.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "core/waiter.h"
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

namespace {

const QString NorthReception = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

// Waits until `read` (new output of the process, not kept) has shown
// `line`; `ms` is then the time on `clock`, started before the process.
bool waitForLine(const QElapsedTimer &clock, const std::function<QString()> &read,
                 const QString &line, int timeoutMs, double *ms, const std::function<bool()> &gone)
{
    // On a timeout or an early exit `ms` keeps its old value, so callers must check the result
    // first.
    QString tail;
    while (!clock.hasExpired(timeoutMs)) {
        // Keeps the last line.size() characters so that a line split between two reads is still
        // found: "Window sh" followed by "own" joins to "Window shown".
        tail = tail.right(line.size()) + read();
        if (tail.contains(line)) {
            *ms = clock.nsecsElapsed() / 1e6;
            return true;
        }
        if (gone())
            return false;
        waiter::pause(2);
    }
    return false;
}

} // namespace

bool BenchSubjects::prepare()
{
    if (!sim.isRunning()) {
        problem = sim.startError();
        return false;
    }
    // The refresh ticket a returning user has stored, issued by the sim.
    const QString defaults = QDir::temp().filePath("jorvessen-bench-defaults.ini");
    sim.writeDefaultsFile(defaults);
    Deployment::setDefaultsFile(defaults);
    svar::api->reset();
    // Qt's messages are silenced for this one request only; the previous handler is back before
    // either outcome is dealt with.
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const bool issued = svar::api->c_getRefreshTicket("alice", "alice-pw", "DEMO");
    qInstallMessageHandler(previous);
    if (!issued) {
        problem = QStringLiteral("the sim issued no refresh ticket");
        return false;
    }
    ticket = svar::api->refreshTicket;
    QFile::remove(defaults);
    const QVariantMap presets {{"cust_id", "DEMO"},
                               {"stat_loc", "true"},
                               {"stat_loc_guid", NorthReception}};
    if (!client.makeBundle(sim, presets)) {
        problem = QStringLiteral("the client's bundle could not be made");
        return false;
    }
    client.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    client.setEnvironment("QT_QPA_PLATFORM", platform());
    window.setProcessChannelMode(QProcess::MergedChannels);
    // Starts from the system's environment because setProcessEnvironment() replaces the whole set
    // rather than adding to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", platform());
    window.setProcessEnvironment(environment);
    return true;
}

QString BenchSubjects::platform()
{
    return qEnvironmentVariable("JV_PLATFORM", QStringLiteral("offscreen"));
}

// The preferences of a user who chose the automatic login.
bool BenchSubjects::writePreferences()
{
    QSettings prefs(client.home() + "/config/Jorvessen/Jorvessen Client.conf",
                    QSettings::IniFormat);
    prefs.setValue("u_autologon", true);
    prefs.setValue("c_name", "alice");
    prefs.setValue("u_rt", ticket);
    // Writes the file now, so that the client finds it at its start and status() reports a failed
    // write.
    prefs.sync();
    return prefs.status() == QSettings::NoError;
}

bool BenchSubjects::startClient(double *ms, int timeoutMs)
{
    if (!writePreferences())
        return false;
    // Started after the preferences are written, so that their cost is not in the figure.
    QElapsedTimer clock;
    clock.start();
    if (!client.start({}))
        return false;
    return waitForLine(
        clock, [this]() { return client.takeOutput(); }, "Setup completed", timeoutMs, ms,
        [this]() { return client.finished(); });
}

bool BenchSubjects::startWindow(double *ms, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    window.start(QStringLiteral(JV_EMPTYWINDOW_BIN), QStringList());
    if (!window.waitForStarted(10000))
        return false;
    return waitForLine(
        clock, [this]() { return QString::fromUtf8(window.readAll()); }, "Window shown", timeoutMs,
        ms, [this]() { return window.state() == QProcess::NotRunning; });
}

// Also waits until the sim has seen the session go, so that the next start
// is not taken for a second session of the same user.
void BenchSubjects::stopClient()
{
    client.stop();
    // Output left from this run is dropped, lest an old "Setup completed" end the next wait at
    // once.
    client.takeOutput();
    QElapsedTimer clock;
    clock.start();
    while (clientRegistered() && !clock.hasExpired(5000))
        waiter::pause(20);
}

void BenchSubjects::stopWindow()
{
    // Also reached from the destructor, possibly with no window ever started.
    if (window.state() != QProcess::NotRunning) {
        window.kill();
        // QProcess refuses to start again while its old process is still running.
        window.waitForFinished(5000);
    }
}

bool BenchSubjects::clientRegistered() const
{
    for (const QJsonValue &c : sim.clients()) {
        const QJsonObject o = c.toObject();
        if (o.value("open").toBool() && o.value("registered").toBool())
            return true;
    }
    return false;
}
