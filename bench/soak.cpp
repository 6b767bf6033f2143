// The soak: the real client against jorvessen-sim for a number of minutes,
// an alert every 2 s and every client-handler connection dropped every
// 5 minutes. The client logs in from the command line in flood mode with
// "s_floodReset" set, so every ping (2.5 s) closes the popups it opened and
// no open window holds memory. At the end it tells what became of every
// alert: shown as it came and acknowledged once, or raised while the link
// was down and pointed out (filed) after the reconnect; and it prints the
// client's resident memory and CPU time over the run.
//
//     jorvessen-soak MINUTES [--alert-ms 2000] [--drop-s 300]
//
// Exit status 1 when an alert was lost, shown or acknowledged twice, or the
// client ended on its own.
#include "clientprocess.h"
#include "core/waiter.h"
#include "procstat.h"
#include "simserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Four fields joined by tildes; start() hands the whole string to the client as the
// "stat_loc_guid" preset. raiseAlert() names a different location id, loc-n-lab.
const QString NorthReception = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

// One reading of the client's process. minute counts from the clock that run() starts, so the time
// start() spends waiting for registration is not in it.
struct Sample
{
    double minute;
    double rssMiB;
    double cpuSeconds;
};

// start(), run() and report() are called in that order on one object. start() leaves a registered
// client, run() fills raised, shown, samples and drops, and report() sets these against the
// simulator's message record and the client's alert file. sim is declared before client, so client
// is destroyed first, while the simulator object still exists.
class Soak
{
public:
    Soak(int alertMs, int dropS)
        : alertMs(alertMs)
        , dropMs(dropS * 1000)
    {
    }

    bool start();
    void run(int minutes);
    int report();

private:
    bool registered() const;
    bool waitFor(const std::function<bool()> &done, int ms);
    void readClient();
    void raiseAlert();
    void sample();
    QHash<QString, int> acknowledgements() const;
    QSet<QString> filed() const;

    int alertMs;
    int dropMs;
    SimServer sim;
    ClientProcess client;
    QElapsedTimer clock;
    QStringList raised; // initids in the order raised
    // Keyed by initid, like the result of acknowledgements(), so report() can look up one id in
    // both.
    QHash<QString, int> shown;
    // The tail of the last read that had no newline yet; readClient() puts it in front of the next
    // read.
    QString partialLine;
    std::vector<Sample> samples;
    int drops = 0;
    int setups = 0;
    // Set by readClient() and not cleared again; it stops the loop in run() and makes report()
    // return 1.
    bool ended = false;
};

// Both flags must hold for the same connection, so one that registered and was then closed does
// not count.
bool Soak::registered() const
{
    for (const QJsonValue &c : sim.clients()) {
        const QJsonObject o = c.toObject();
        if (o.value("open").toBool() && o.value("registered").toBool())
            return true;
    }
    return false;
}

// Tests the condition before the time limit, so one that already holds returns at once. Each round
// also reads the client's output, without which a condition on setups could not change while
// waiting.
bool Soak::waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.hasExpired(ms))
            return false;
        waiter::pause(200);
        readClient();
    }
    return true;
}

bool Soak::start()
{
    if (!sim.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.startError()));
        return false;
    }
    sim.post("/control/alerts/clear");
    const QVariantMap presets {{"cust_id", "DEMO"},
                               {"stat_loc", "true"},
                               {"stat_loc_guid", NorthReception},
                               {"s_floodReset", "true"}};
    if (!client.makeBundle(sim, presets) || !client.start({"f", "alice", "alice-pw", "n"})) {
        std::fprintf(stderr, "the client did not start\n");
        return false;
    }
    // The two tests look from both ends: setups comes from the client's own output, registered()
    // from the simulator. The simulator is asked only after the client has reported a setup.
    const bool ready = waitFor([this]() { return setups > 0 && registered(); }, 60000);
    if (!ready)
        std::fprintf(stderr, "the client did not register within 60 s\n");
    return ready;
}

// Scans what the client wrote for the alerts it showed.
void Soak::readClient()
{
    const QString text = partialLine + client.takeOutput();
    QStringList lines = text.split(QLatin1Char('\n'));
    // The piece after the last newline is held back, and is empty when the text ends in one. If a
    // read stops at "Incoming al" and the next begins "ert", the joined line is matched once, and
    // neither half is missed.
    partialLine = lines.takeLast();
    const QString mark = QStringLiteral("Incoming alert ");
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("Setup completed")))
            ++setups;
        const int at = line.indexOf(mark);
        // The id is the text between the mark and the next space: "Incoming alert a17 full" adds
        // one to shown["a17"]. A line with another ending is not counted.
        if (at >= 0 && line.endsWith(QLatin1String(" full")))
            ++shown[line.mid(at + mark.size()).section(QLatin1Char(' '), 0, 0)];
    }
    if (client.finished())
        ended = true;
}

// The number in the message text starts at 1 and equals the alert's place in raised plus one,
// which is also the number report() prints for a lost alert.
void Soak::raiseAlert()
{
    const QJsonObject sent
        = sim.ch("alert", {{"alertgroupid", "grp-medical"},
                           {"clientid", "cl-bob"},
                           {"locationid", "loc-n-lab"},
                           {"message", QStringLiteral("Soak alert %1").arg(raised.size() + 1)}})
              .json;
    // The id comes from the simulator's reply and is the key that joins the client's output, the
    // acknowledgements and the alert file.
    raised.append(sent.value("initid").toString());
}

void Soak::sample()
{
    const ProcStat stat = ProcStat::of(client.pid());
    samples.push_back({clock.elapsed() / 60000.0, stat.rssMiB(), stat.cpuSeconds()});
}

void Soak::run(int minutes)
{
    clock.start();
    const qint64 total = qint64(minutes) * 60000;
    // The first sample and the first alert are due at once, the first drop only after a full
    // dropMs.
    qint64 nextAlert = 0;
    qint64 nextDrop = dropMs;
    qint64 nextSample = 0;
    while (clock.elapsed() < total && !ended) {
        const qint64 now = clock.elapsed();
        if (now >= nextSample) {
            sample();
            // The due time moves on by a fixed step from the last due time, not from now, so
            // lateness does not add up. If a pass comes at 7000 ms with an alert due at 2000, the
            // alerts of 2000, 4000 and 6000 go out in successive passes.
            nextSample += 30000;
        }
        // The drop comes before the alert on purpose of order: with the defaults both fall due at
        // 300000 ms, and the alert is then raised just after the link was cut.
        if (now >= nextDrop) {
            sim.ch("drop", {});
            ++drops;
            nextDrop += dropMs;
        }
        if (now >= nextAlert) {
            raiseAlert();
            nextAlert += alertMs;
        }
        readClient();
        // Sleeps until the nearest due time; qMax turns a time already past into a pause of 0.
        waiter::pause(qMax(0, int(std::min({nextAlert, nextDrop, nextSample}) - clock.elapsed())));
    }
    // The last drop's reconnect and its report of what was missed.
    if (!ended)
        waitFor([this]() { return registered(); }, 30000);
    // Leaves 5 s for late output and acknowledgements before the last read and the last sample.
    waiter::pause(5000);
    readClient();
    sample();
}

// Sums over the connections in the simulator's record, since a client that reconnects has its
// messages spread over several. Counts are kept, not just ids, so that report() can see a second
// acknowledgement.
QHash<QString, int> Soak::acknowledgements() const
{
    QHash<QString, int> acks;
    const QJsonArray connections
        = sim.get("/control/ch/messages").json.value("connections").toArray();
    for (const QJsonValue &conn : connections) {
        for (const QJsonValue &m : conn.toObject().value("messages").toArray()) {
            const QJsonObject msg = m.toObject();
            if (msg.value("dir").toString() == "in"
                && msg.value("signalType").toString() == "alertack")
                ++acks[msg.value("json")
                           .toObject()
                           .value("payload")
                           .toObject()
                           .value("initid")
                           .toString()];
        }
    }
    return acks;
}

// Takes each line of the alert file as one id. If the file cannot be opened the set is empty, and
// report() then counts unacknowledged alerts as lost.
QSet<QString> Soak::filed() const
{
    QSet<QString> ids;
    QFile file(client.alertFile());
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n'))
            ids.insert(QString::fromUtf8(line));
    }
    return ids;
}

// For an even count this is the upper of the two middle values: 10, 12, 14, 20 gives v[2] = 14.
// The vector is taken by value, so sorting leaves the caller's order alone.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int Soak::report()
{
    const QHash<QString, int> acks = acknowledgements();
    const QSet<QString> file = filed();
    int live = 0, pointedOut = 0, lost = 0, twice = 0, ackedUnshown = 0;
    QStringList lostIds;
    for (const QString &id : raised) {
        const int a = acks.value(id);
        const int s = shown.value(id);
        // Counted apart from the chain below, so the printed rows need not add up to the number
        // raised: an alert acknowledged twice appears in this row alone.
        if (a > 1 || s > 1)
            ++twice;
        if (a == 1 && s == 1)
            ++live;
        else if (a == 1)
            ++ackedUnshown;
        else if (a == 0 && file.contains(id))
            ++pointedOut;
        else if (a == 0)
            ++lost, lostIds << QString::number(raised.indexOf(id) + 1);
    }
    std::printf("alerts raised %lld, link drops %d, setups completed %d\n",
                static_cast<long long>(raised.size()), drops, setups);
    std::printf("  shown as they came, acknowledged once: %d\n", live);
    std::printf("  raised while the link was down, pointed out and filed: %d\n", pointedOut);
    std::printf("  lost: %d%s%s\n", lost, lost ? " (alert numbers " : "",
                lost ? qPrintable(lostIds.join(", ") + ")") : "");
    std::printf("  shown or acknowledged more than once: %d\n", twice);
    std::printf("  acknowledged but not shown: %d\n", ackedUnshown);
    std::printf("client %s\n", ended ? "ENDED during the run" : "still running");
    std::printf("resident memory and CPU time of the client:\n");
    for (const Sample &s : samples)
        std::printf("  %6.1f min  %7.1f MiB  %7.2f s CPU\n", s.minute, s.rssMiB, s.cpuSeconds);
    // Flat: the last samples against those once the first alerts were shown.
    std::vector<double> early, late;
    // With a sample every 30 s this window normally holds those of 1.0, 1.5, 2.0 and 2.5 minutes.
    for (const Sample &s : samples) {
        if (s.minute >= 1.0 && s.minute < 3.0)
            early.push_back(s.rssMiB);
    }
    // Starts at the third sample from the end; of 5 samples it takes indexes 2, 3 and 4. The size
    // test is needed because size() is unsigned and 2 - 3 would wrap to a huge index.
    for (size_t i = samples.size() > 3 ? samples.size() - 3 : 0; i < samples.size(); ++i)
        late.push_back(samples[i].rssMiB);
    if (!early.empty() && !late.empty())
        std::printf("memory: median %.1f MiB in minutes 1-3, %.1f MiB at the end (%+.1f %%)\n",
                    median(early), median(late), 100.0 * (median(late) / median(early) - 1.0));
    // Alerts acknowledged but not shown are printed above yet do not change the exit status.
    return (lost || twice || ended) ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Soak of the real client against jorvessen-sim");
    parser.addHelpOption();
    parser.addPositionalArgument("minutes", "length of the run");
    const QCommandLineOption alertMs("alert-ms", "pause between two alerts", "ms", "2000");
    const QCommandLineOption dropS("drop-s", "seconds between two link drops", "s", "300");
    parser.addOptions({alertMs, dropS});
    parser.process(app);
    // Text that is not a number becomes 0 and so ends in the help text with exit status 2; a
    // missing argument means 30 minutes.
    const int minutes = parser.positionalArguments().value(0, "30").toInt();
    if (minutes < 1)
        parser.showHelp(2);
    Soak soak(parser.value(alertMs).toInt(), parser.value(dropS).toInt());
    if (!soak.start())
        return 1;
    std::printf("soak of %d minutes: an alert every %s ms, the link dropped every %s s\n", minutes,
                qPrintable(parser.value(alertMs)), qPrintable(parser.value(dropS)));
    // Output to a pipe or file is buffered, so without the flush this line could stay unseen until
    // the run is over.
    std::fflush(stdout);
    soak.run(minutes);
    return soak.report();
}
