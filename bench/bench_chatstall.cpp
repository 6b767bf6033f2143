// How long a chat's loading can hold up the window's thread, and with it an
// alert that arrives meanwhile. A full popup joins an alert's chat whose
// channel on jorvessen-sim already holds N messages of S bytes each (anyone
// with the organisation's chat keys can publish them). While it loads, a
// 1 ms timer on the window's thread measures the longest time between two
// of its ticks (the longest stall), and the moment the chat's history
// reaches the popup, a thread of its own has the sim write an alert to a
// registered link: the sim's record gives the time from the alert's last
// byte written to its "alertack" read.
//
// The references, in the same run and on the same link: no popup at all
// (the alert alone), and a popup whose channel holds N short messages.
//
//     bench_chatstall [--messages N] [--bytes N] [--runs N]
#include "alerts/alert_popup.h"
#include "benchargs.h"
#include "benchhttp.h"
#include "benchlink.h"
#include "benchwait.h"
#include "comms/clientcomm.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "platform/pubnub_qt.h"
#include "simserver.h"
#include "testenv.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QElapsedTimer clock_;

double nowMs()
{
    return clock_.nsecsElapsed() / 1e6;
}

// What the popup's log tells: its chat's first answer with messages (the
// history) and each chat message it takes.
struct ChatTrace
{
    std::function<void()> onHistory;
    int taken = 0;
};

ChatTrace chatTrace;

void handler(QtMsgType type, const QMessageLogContext &, const QString &line)
{
    if (line.startsWith(QLatin1String("Response from PN"))) {
        if (chatTrace.onHistory) {
            chatTrace.onHistory();
            chatTrace.onHistory = nullptr;
        }
    } else if (line.startsWith(QLatin1String("-->"))) {
        ++chatTrace.taken;
    } else if (type != QtDebugMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(line.left(300)));
    }
}

// The longest time between two ticks of a 1 ms timer on this thread.
class StallProbe
{
public:
    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this]() { tick(); });
    }
    void start()
    {
        longest = 0;
        last = nowMs();
        timer.start();
    }
    double stop()
    {
        tick();
        timer.stop();
        return longest;
    }

private:
    void tick()
    {
        const double t = nowMs();
        longest = std::max(longest, t - last);
        last = t;
    }

    QTimer timer;
    double last = 0;
    double longest = 0;
};

// Has the sim write an alert from a thread of its own once fire() is
// called, so the alert goes out while the window's thread is busy.
class AlertSender
{
public:
    AlertSender(quint16 controlPort, QJsonObject fields)
        : worker([this, controlPort, fields]() {
            std::unique_lock<std::mutex> lock(mutex);
            fired.wait_for(lock, std::chrono::seconds(60), [this]() { return go; });
            lock.unlock();
            initid = benchhttp::postBlocking(controlPort, "/control/ch/alert", fields)
                         .value("initid")
                         .toString();
        })
    {
    }
    ~AlertSender()
    {
        fire();
        if (worker.joinable())
            worker.join();
    }
    void fire()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        fired.notify_all();
    }
    // The alert's initid, once the sim has written it.
    QString written()
    {
        worker.join();
        return initid;
    }

private:
    std::mutex mutex;
    std::condition_variable fired;
    bool go = false;
    QString initid;
    std::thread worker;
};

struct Figures
{
    double stallMs = 0;
    double loadMs = 0; // popup made -> every message taken
    double ackMs = -1; // sim: alert written -> alertack read; -1 when none came
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class Bench
{
public:
    explicit Bench(SimServer &server)
        : sim(server)
    {
    }

    bool connect()
    {
        link.reset(new clientcomm(nullptr, sim.clientHandlerAddress("site-north")));
        conn = benchlink::registerLink(sim, *link);
        return conn >= 0 && sim.ch("behaviour", {{"gap_ms", 0}}).ok();
    }

    // A new channel holding `count` messages of `bytes` bytes of text.
    QString fill(int count, int bytes)
    {
        const QString channel = QUuid::createUuid().toString(QUuid::WithoutBraces);
        pubnub_qt publisher(sim.chatPublishKey(), sim.chatSubscribeKey());
        publisher.set_uuid(QStringLiteral("cl-bob"));
        publisher.set_auth(sim.systemId().toLower());
        const QString words = QStringLiteral("the east stairwell is clear, ");
        for (int n = 0; n < count; ++n) {
            QString text = QStringLiteral("%1: ").arg(n);
            while (text.size() < bytes)
                text += words;
            text.truncate(bytes);
            const QJsonObject line {{"clientname", "Bob Hansen"},
                                    {"messagetxt", text},
                                    {"timestamp", "2018-06-05T13:45:00Z"}};
            pubnub_res result = PNR_IO_ERROR;
            waiter::Wait wait;
            wait.on(&publisher, &pubnub_qt::outcome, [&](pubnub_res r) { result = r; });
            if (publisher.publish(channel, QJsonDocument(line).toJson(QJsonDocument::Compact))
                    != PNR_STARTED
                || !wait.run(10000) || result != PNR_OK)
                return QString();
        }
        return channel;
    }

    // The alert alone, or while a popup joins `channel` that holds
    // `messages` messages.
    Figures measure(const QString &channel, int messages)
    {
        Figures f;
        AlertSender sender(quint16(sim.controlPort()),
                           {{"to", conn}, {"record", false}, {"alertgroupid", "grp-fire"}});
        chatTrace.taken = 0;
        probe.start();
        const double start = nowMs();
        alert_popup *popup = nullptr;
        if (channel.isEmpty()) {
            sender.fire();
        } else {
            chatTrace.onHistory = [&sender]() { sender.fire(); };
            alert_info alert;
            alert.alertid = QStringLiteral("al-bench");
            alert.initid = channel;
            alert.clientname = QStringLiteral("Bob Hansen");
            alert.alertgroupname = QStringLiteral("Fire Alert");
            alert.chat = true;
            popup = new alert_popup(nullptr, alert, QPixmap(), false, true);
            popup->show();
            if (!benchwait::until([&]() { return chatTrace.taken >= messages; }, 300000))
                std::printf("  the chat did not take all %d messages in 300 s\n", messages);
        }
        f.loadMs = nowMs() - start;
        const QString initid = sender.written();
        f.ackMs = ackLatency(initid);
        benchwait::until([]() { return false; }, 100); // what follows the last message
        f.stallMs = probe.stop();
        chatTrace.onHistory = nullptr;
        delete popup;
        return f;
    }

private:
    // From the sim writing the alert to its acknowledgement arriving, on the
    // sim's clock; waits up to 60 s for it.
    double ackLatency(const QString &initid)
    {
        double written = -1;
        double acked = -1;
        benchwait::until(
            [&]() {
                for (const QJsonValue &entry : sim.messages(conn)) {
                    const QJsonObject m = entry.toObject();
                    if (m.value("json").toObject().value("payload").toObject().value("initid")
                        != initid)
                        continue;
                    const QString type = m.value("signalType").toString();
                    if (m.value("dir") == "out" && type == "alert")
                        written = m.value("t").toDouble();
                    else if (m.value("dir") == "in" && type == "alertack")
                        acked = m.value("t").toDouble();
                }
                return written >= 0 && acked >= 0;
            },
            60000, 20);
        return acked >= 0 && written >= 0 ? acked - written : -1;
    }

    SimServer &sim;
    std::unique_ptr<clientcomm> link;
    StallProbe probe;
    int conn = -1;
};

void print(const char *what, const std::vector<Figures> &runs)
{
    std::vector<double> stall, load, ack;
    for (const Figures &f : runs) {
        stall.push_back(f.stallMs);
        load.push_back(f.loadMs);
        ack.push_back(f.ackMs);
    }
    std::printf("  %-40s longest stall %9.1f ms  alert -> ack %9.1f ms  loaded in %9.1f ms\n", what,
                median(stall), median(ack), median(load));
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption messages("messages", "messages in the channel", "N", "100");
    const QCommandLineOption bytes("bytes", "bytes of text in each long message", "N", "8192");
    const QCommandLineOption runs("runs", "runs of each case", "N", "3");
    parser.addOptions({messages, bytes, runs});
    const QStringList arguments = app.arguments();
    if (benchargs::filteredOut(arguments, QStringLiteral("ChatStall"))) {
        std::printf("ChatStall: not selected by the filter\n");
        return 0;
    }
    parser.process(benchargs::ownArguments(arguments));
    const int count = parser.value(messages).toInt();
    const int size = parser.value(bytes).toInt();
    const int runCount = std::max(1, parser.value(runs).toInt());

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
    svar::systemID = sim.systemId();
    svar::cid = QStringLiteral("cl-alice");
    svar::cname = QStringLiteral("Alice Larsen");
    qInstallMessageHandler(handler);

    Bench bench(sim);
    if (!bench.connect()) {
        std::fprintf(stderr, "the link did not register with the sim\n");
        return 1;
    }
    const QString shortLabel = QStringLiteral("popup, %1 messages of 40 bytes").arg(count);
    const QString longLabel = QStringLiteral("popup, %1 messages of %2 bytes").arg(count).arg(size);
    std::vector<Figures> alone, shortChat, longChat;
    for (int run = 1; run <= runCount; ++run) {
        const QString shortChannel = bench.fill(count, 40);
        const QString longChannel = bench.fill(count, size);
        if (shortChannel.isEmpty() || longChannel.isEmpty()) {
            std::fprintf(stderr, "the sim's chat did not take the messages\n");
            return 1;
        }
        alone.push_back(bench.measure(QString(), 0));
        shortChat.push_back(bench.measure(shortChannel, count));
        longChat.push_back(bench.measure(longChannel, count));
        std::printf("run %d of %d: stall %.1f / %.1f / %.1f ms, alert -> ack %.1f / %.1f / %.1f "
                    "ms (alone / short / long)\n",
                    run, runCount, alone.back().stallMs, shortChat.back().stallMs,
                    longChat.back().stallMs, alone.back().ackMs, shortChat.back().ackMs,
                    longChat.back().ackMs);
    }
    std::printf("median of %d runs (QT_QPA_PLATFORM=%s):\n", runCount,
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM")));
    print("alert alone, no popup", alone);
    print(qPrintable(shortLabel), shortChat);
    print(qPrintable(longLabel), longChat);
    return 0;
}
