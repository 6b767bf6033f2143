// The alert path from end to end: jorvessen-sim writes alerts to a link that
// has registered with "connect", and the client times each one at the
// socket read (its "Incoming data!" line), after decryption ("Decrypted
// something"), at incomingAlert and when its full popup has painted itself
// (offscreen unless QT_QPA_PLATFORM says otherwise): the link's alerts go
// through the window's dispatcher and receivers, and each popup is
// dismissed once painted. Single alerts, one after the other, and a burst
// written at once; at the end the sim's own record shows whether each alert
// was acknowledged once and in order. The burst is run twice: as the sim
// writes it while it answers the requests, and all waiting at once.
//
//     bench_alertpath [--alerts N] [--burst N] [--runs N] [--gap-ms N]
//
// --gap-ms is the sim's pause between two writes (its default is 50 ms,
// which alone spaces a burst by 100 ms an alert); 0 by default here, so the
// client's own time is measured.
#include "alerts/alert_popup.h"
#include "alerts/alertdispatcher.h"
#include "alerts/windowreceivers.h"
#include "benchargs.h"
#include "benchhttp.h"
#include "benchlink.h"
#include "benchwait.h"
#include "comms/clientcomm.h"
#include "core/deployment.h"
#include "core/paths.h"
#include "core/svar.h"
#include "simserver.h"
#include "testenv.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QElapsedTimer clock_;

double nowMs()
{
    return clock_.nsecsElapsed() / 1e6;
}

// The link's log lines, timed as they are written. Other lines are dropped;
// warnings still reach the terminal.
struct Trace
{
    double lastRead = -1;
    QHash<QString, double> readAt;     // the read that completed the alert
    QHash<QString, double> decryptAt;  // its "Decrypted something" line
    QHash<QString, double> dispatchAt; // incomingAlert
    QHash<QString, double> paintedAt;  // the first paint of its popup
    QStringList dispatched;            // initids in the order of incomingAlert
    double firstRead = -1;

    void clear() { *this = Trace(); }
};

Trace trace;

QString initidIn(const QString &line)
{
    const QString key = QStringLiteral("\"initid\":\"");
    const int at = line.indexOf(key);
    if (at < 0)
        return QString();
    const int from = at + key.size();
    return line.mid(from, line.indexOf(QLatin1Char('"'), from) - from);
}

void handler(QtMsgType type, const QMessageLogContext &, const QString &line)
{
    const double t = nowMs();
    if (line.startsWith(QLatin1String("Incoming data!"))) {
        trace.lastRead = t;
        if (trace.firstRead < 0)
            trace.firstRead = t;
    } else if (line.startsWith(QLatin1String("Decrypted something"))) {
        const QString initid = initidIn(line);
        if (!initid.isEmpty()) {
            trace.decryptAt.insert(initid, t);
            trace.readAt.insert(initid, trace.lastRead);
        }
    } else if (type != QtDebugMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(line));
    }
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(p / 100.0 * (values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

void printSpread(const char *what, const std::vector<double> &ms)
{
    std::printf("  %-34s median %8.3f ms  p99 %8.3f ms  max %8.3f ms\n", what, percentile(ms, 50),
                percentile(ms, 99), percentile(ms, 100));
}

// Times the first paint of each full popup and dismisses it then. A popup
// is shown while its alert is dispatched, so the alert being dispatched
// names the popup that shows itself.
class PopupWatch : public QObject
{
public:
    QString dispatching;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *popup = qobject_cast<alert_popup *>(object);
        if (!popup)
            return false;
        if (event->type() == QEvent::Show && !dispatching.isEmpty()) {
            unpainted.insert(popup, dispatching);
        } else if (event->type() == QEvent::Paint && unpainted.contains(popup)) {
            trace.paintedAt.insert(unpainted.take(popup), nowMs());
            QTimer::singleShot(0, popup, &alert_popup::dismiss);
        }
        return false;
    }

private:
    QHash<QObject *, QString> unpainted;
};

// What the sim saw on one connection for the given alerts.
struct SimRecord
{
    QStringList written;            // alerts in the order the sim wrote them
    QHash<QString, double> writeAt; // ms on the sim's clock
    QHash<QString, int> acks;
    QHash<QString, double> ackAt;
    QStringList acked; // in the order the acknowledgements arrived
};

SimRecord simRecord(const SimServer &sim, int conn, const QSet<QString> &wanted)
{
    SimRecord record;
    for (const QJsonValue &entry : sim.messages(conn)) {
        const QJsonObject m = entry.toObject();
        const QString type = m.value("signalType").toString();
        const QString initid
            = m.value("json").toObject().value("payload").toObject().value("initid").toString();
        if (!wanted.contains(initid))
            continue;
        const double t = m.value("t").toDouble();
        if (m.value("dir").toString() == "out" && type == "alert") {
            record.written << initid;
            record.writeAt.insert(initid, t);
        } else if (m.value("dir").toString() == "in" && type == "alertack") {
            record.acks[initid] += 1;
            record.acked << initid;
            if (!record.ackAt.contains(initid))
                record.ackAt.insert(initid, t);
        }
    }
    return record;
}

struct Verdict
{
    int lost = 0;        // written, never dispatched
    int unshown = 0;     // dispatched, its popup never painted
    int unacked = 0;     // dispatched, no acknowledgement at the sim
    int repeated = 0;    // acknowledged more than once
    bool inOrder = true; // dispatch and acknowledgement in the order written
};

Verdict judge(const SimRecord &record, const QStringList &sent)
{
    Verdict v;
    for (const QString &initid : sent) {
        v.lost += trace.dispatchAt.contains(initid) ? 0 : 1;
        v.unshown += trace.dispatchAt.contains(initid) && !trace.paintedAt.contains(initid);
        v.unacked += record.acks.value(initid) == 0 ? 1 : 0;
        v.repeated += record.acks.value(initid) > 1 ? 1 : 0;
    }
    QStringList dispatched;
    for (const QString &initid : trace.dispatched)
        if (sent.contains(initid))
            dispatched << initid;
    v.inOrder = dispatched == record.written && record.acked == record.written;
    return v;
}

void printVerdict(const Verdict &v, int count)
{
    std::printf("  %d alerts: lost %d, popup not shown %d, unacknowledged %d, acknowledged twice "
                "%d, order %s\n",
                count, v.lost, v.unshown, v.unacked, v.repeated, v.inOrder ? "kept" : "BROKEN");
}

class Bench
{
public:
    Bench(SimServer &server, int gapMs)
        : sim(server)
        , gap(gapMs)
        , receivers(
              &window, &dot, [](int, int) { return QPoint(0, 0); }, paths::cacheDirectory())
        , dispatcher(
              &receivers, [this]() { return receivers.screens(); }, nullptr,
              files.filePath(QStringLiteral("alerts.txt")))
    {
        qApp->installEventFilter(&popups);
    }

    // A fresh link, connected and registered; false when that fails.
    bool connectLink()
    {
        link.reset(new clientcomm(nullptr, sim.clientHandlerAddress("site-north")));
        QObject::connect(link.get(), &clientcomm::incomingAlert,
                         [this](alert_info info, bool mini) {
                             trace.dispatchAt.insert(info.initid, nowMs());
                             trace.dispatched << info.initid;
                             popups.dispatching = info.initid;
                             dispatcher.incomingAlert(info, mini);
                             popups.dispatching.clear();
                         });
        conn = benchlink::registerLink(sim, *link);
        return conn >= 0 && sim.ch("behaviour", {{"gap_ms", gap}}).ok();
    }

    int pause() const { return link->timings().decryptPause; }

    QJsonObject alertFields(int n) const
    {
        return {{"to", conn},
                {"record", false},
                {"alertgroupid", "grp-fire"},
                {"message", QStringLiteral("bench alert %1").arg(n)}};
    }

    // One alert at a time: the next is written once the last was dispatched.
    void singles(int count)
    {
        trace.clear();
        QStringList sent;
        for (int n = 0; n < count; ++n) {
            const QString initid
                = sim.post("/control/ch/alert", alertFields(n)).json.value("initid").toString();
            sent << initid;
            if (!benchwait::until([&]() { return trace.paintedAt.contains(initid); }, 5000))
                std::printf("  alert %d (%s) not shown within 5 s\n", n, qPrintable(initid));
        }
        const SimRecord record = settledRecord(sent);

        std::vector<double> toDecrypt, toDispatch, toPaint, total, beyond, simTrip;
        int paused = 0;
        for (const QString &initid : sent) {
            if (!trace.paintedAt.contains(initid) || !trace.decryptAt.contains(initid))
                continue;
            const double read = trace.readAt.value(initid);
            const double decrypted = trace.decryptAt.value(initid);
            const double dispatched = trace.dispatchAt.value(initid);
            const double painted = trace.paintedAt.value(initid);
            toDecrypt.push_back(decrypted - read);
            toDispatch.push_back(dispatched - decrypted);
            toPaint.push_back(painted - dispatched);
            total.push_back(painted - read);
            // The link paused this message when its decryption came a pause
            // or more after the read (coarse timers may fire a little early).
            const bool didPause = decrypted - read >= 0.95 * pause();
            paused += didPause ? 1 : 0;
            beyond.push_back(painted - read - (didPause ? pause() : 0));
            if (record.ackAt.contains(initid))
                simTrip.push_back(record.ackAt.value(initid) - record.writeAt.value(initid));
        }
        std::printf("single alerts (%d of them paused %d ms before decryption)\n", paused, pause());
        printVerdict(judge(record, sent), sent.size());
        printSpread("socket read -> decrypted", toDecrypt);
        printSpread("decrypted -> incomingAlert", toDispatch);
        printSpread("incomingAlert -> popup painted", toPaint);
        printSpread("socket read -> popup painted", total);
        printSpread("beyond the pause", beyond);
        printSpread("sim: written -> alertack read", simTrip);
        singleMedians.push_back(percentile(beyond, 50));
        singleP99s.push_back(percentile(beyond, 99));
    }

    // `count` alerts at once; done when every one was dispatched. As the sim
    // answers `count` requests sent together (it writes each alert as its
    // request arrives), or, with `backlog`, all written while the client's
    // event loop stands still, so that the link finds them all waiting.
    void burst(int count, bool backlog)
    {
        trace.clear();
        QNetworkAccessManager manager;
        QStringList sent;
        int answered = 0;
        const double start = nowMs();
        for (int n = 0; n < count; ++n) {
            if (backlog) {
                sent << postWithoutEvents("/control/ch/alert", alertFields(n))
                            .value("initid")
                            .toString();
                ++answered;
                continue;
            }
            QNetworkRequest request(QUrl(
                QStringLiteral("http://127.0.0.1:%1/control/ch/alert").arg(sim.controlPort())));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            QNetworkReply *reply = manager.post(
                request, QJsonDocument(alertFields(n)).toJson(QJsonDocument::Compact));
            QObject::connect(reply, &QNetworkReply::finished, [reply, &sent, &answered]() {
                sent << QJsonDocument::fromJson(reply->readAll())
                            .object()
                            .value("initid")
                            .toString();
                ++answered;
                reply->deleteLater();
            });
        }
        const bool complete = benchwait::until(
            [&]() {
                if (answered < count)
                    return false;
                for (const QString &initid : sent)
                    if (!trace.paintedAt.contains(initid))
                        return false;
                return true;
            },
            120000);
        const double end = nowMs();
        const SimRecord record = settledRecord(sent);
        double firstWrite = -1, lastWrite = -1, lastAck = -1;
        for (const QString &initid : sent) {
            const double w = record.writeAt.value(initid, -1);
            if (w >= 0 && (firstWrite < 0 || w < firstWrite))
                firstWrite = w;
            lastWrite = std::max(lastWrite, w);
            lastAck = std::max(lastAck, record.ackAt.value(initid, -1));
        }
        std::printf("burst of %d alerts, %s%s\n", count,
                    backlog ? "all waiting when the link reads" : "written as they are asked for",
                    complete ? "" : " (NOT all shown in 120 s)");
        printVerdict(judge(record, sent), sent.size());
        std::printf("  %-34s %8.3f s\n", "sim: first written -> last written",
                    (lastWrite - firstWrite) / 1000.0);
        std::printf("  %-34s %8.3f s\n", "sim: first written -> last alertack",
                    (lastAck - firstWrite) / 1000.0);
        std::printf("  %-34s %8.3f s\n", "sim: last written -> last alertack",
                    (lastAck - lastWrite) / 1000.0);
        std::printf("  %-34s %8.3f s\n", "client: first read -> last popup",
                    (end - trace.firstRead) / 1000.0);
        std::printf("  %-34s %8.3f s\n", "requests sent -> last popup", (end - start) / 1000.0);
        (backlog ? backlogSeconds : burstSeconds).push_back((lastAck - firstWrite) / 1000.0);
    }

    std::vector<double> singleMedians, singleP99s, burstSeconds, backlogSeconds;

private:
    // One control request waited for without running the event loop, so the
    // link reads nothing meanwhile.
    QJsonObject postWithoutEvents(const QString &path, const QJsonObject &body) const
    {
        return benchhttp::postBlocking(quint16(sim.controlPort()), path, body);
    }

    // The sim's record once an acknowledgement of each alert is in (or 2 s passed).
    SimRecord settledRecord(const QStringList &sent)
    {
        const QSet<QString> wanted(sent.begin(), sent.end());
        SimRecord record;
        benchwait::until(
            [&]() {
                record = simRecord(sim, conn, wanted);
                return record.acks.size() == wanted.size();
            },
            2000);
        return record;
    }

    SimServer &sim;
    int gap;
    QWidget window;
    QLabel dot;
    QTemporaryDir files; // the alert file of this run
    WindowReceivers receivers;
    AlertDispatcher dispatcher;
    PopupWatch popups;
    int conn = -1;
    std::unique_ptr<clientcomm> link;
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show as they come
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption alerts("alerts", "single alerts per run", "N", "1000");
    const QCommandLineOption burstSize("burst", "alerts in the burst", "N", "200");
    const QCommandLineOption runs("runs", "runs, each on a fresh link", "N", "3");
    const QCommandLineOption gap("gap-ms", "the sim's pause between writes", "MS", "0");
    parser.addOptions({alerts, burstSize, runs, gap});
    const QStringList arguments = app.arguments();
    if (benchargs::filteredOut(arguments, QStringLiteral("AlertPath"))) {
        std::printf("AlertPath: not selected by the filter\n");
        return 0;
    }
    parser.process(benchargs::ownArguments(arguments));

    clock_.start();
    TestEnv env;
    SimServer sim;
    if (!sim.isRunning()) {
        std::fprintf(stderr, "jorvessen-sim did not start: %s\n", qPrintable(sim.startError()));
        return 1;
    }
    const QString defaults = env.root() + "/sim-defaults.ini";
    sim.writeDefaultsFile(defaults);
    Deployment::setDefaultsFile(defaults);
    svar::cid = QStringLiteral("cl-alice");
    svar::FloodModeOn = true;
    // The popup's group, without a sound; no flashing, as the user may choose.
    alert_group fire;
    fire.id = QStringLiteral("grp-fire");
    fire.name = QStringLiteral("Fire");
    svar::groups = {fire};
    svar::np_us.setValue(uset::flashing, false);
    qInstallMessageHandler(handler);

    Bench bench(sim, parser.value(gap).toInt());
    const int runCount = std::max(1, parser.value(runs).toInt());
    for (int run = 1; run <= runCount; ++run) {
        sim.reset();
        if (!bench.connectLink()) {
            std::fprintf(stderr, "the link did not register with the sim\n");
            return 1;
        }
        std::printf("run %d of %d (sim write gap %s ms)\n", run, runCount,
                    qPrintable(parser.value(gap)));
        bench.singles(parser.value(alerts).toInt());
        bench.burst(parser.value(burstSize).toInt(), false);
        bench.burst(parser.value(burstSize).toInt(), true);
    }
    std::printf("median over %d runs: beyond the pause median %.3f ms, p99 %.3f ms; "
                "burst written as asked for %.3f s, burst waiting %.3f s\n",
                runCount, percentile(bench.singleMedians, 50), percentile(bench.singleP99s, 50),
                percentile(bench.burstSeconds, 50), percentile(bench.backlogSeconds, 50));
    return 0;
}
