// The chat's publish/subscribe client against the reference server's chat
// service: handshake and long-poll with the kept time token, fan-out,
// history, identity on every request, leave, failures and retries, answers
// in the wrong form, cancelling, time-outs and time tokens beyond 2^53.
#include "core/deployment.h"
#include "platform/pubnub_qt.h"
#include "tests/support/logcapture.h"
#include "tests/support/simserver.h"
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <memory>

namespace {

const QString aliceId = QStringLiteral("cl-alice");
const QString bobId = QStringLiteral("cl-bob");
const QString authKey = QStringLiteral("sys-demo-0001");

// Runs one transaction to its end: the result its outcome() reported, or
// -1 when it did not start or no outcome came in time.
template<typename Start> int complete(pubnub_qt &pn, Start start, int ms = 10000)
{
    // The spy has to exist before start() runs, or an outcome emitted early would be missed.
    QSignalSpy spy(&pn, &pubnub_qt::outcome);
    // Anything but PNR_STARTED becomes -1. Callers therefore compare plain ints, for example with
    // int(PNR_OK), and a refused start shows up as an ordinary mismatch.
    if (start() != PNR_STARTED)
        return -1;
    // QSignalSpy::wait() waits for a further signal, so an outcome that is already there must be
    // looked for first; otherwise the call would sit out the whole time limit and report -1.
    if (spy.isEmpty() && !spy.wait(ms))
        return -1;
    // Only the first outcome is read. Tests that must prove there was no second one keep a spy of
    // their own and wait a little longer.
    return spy.first().first().value<pubnub_res>();
}

// A chat line as the service hands it back: compact, keys in order.
QString chatLine(const QString &text, const QString &name = QStringLiteral("Alice Larsen"))
{
    // QJsonObject keeps its keys sorted, and these three are already in that order. The text
    // published and the text handed back can therefore be compared as strings.
    const QJsonObject line {{"clientname", name},
                            {"messagetxt", text},
                            {"timestamp", "2018-06-05T13:45:00Z"}};
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

} // namespace

// Each test drives one or more clients against a single local chat service and then asks that
// service what it saw. The usual path is complete(), which starts a transaction and waits for its
// outcome; where something must happen during a long-poll, the test starts it by hand, waits until
// parked() shows it at the service, and only then acts. The server is shared by all tests, so
// init() resets it, rewrites the defaults file and picks a new channel before each test and each
// data row.
class TestPubnubQt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void handshakeThenDelivery();
    void publishFansOut();
    void history_data();
    void history();
    void historyNotDeliveredTwice();
    void identityOnEveryRequest_data();
    void identityOnEveryRequest();
    void channelNamesSurvive_data();
    void channelNamesSurvive();
    void leaveRecorded();
    void leaveOutlivesTheClient();
    void oneTransactionAtATime();
    void failedSubscribesThenSuccess();
    void retryPausesAfterFailure();
    void backOffDoublesUpToItsCap();
    void longPollsSpacedWhenAnsweredAtOnce();
    void answerLongerThanItsKind_data();
    void answerLongerThanItsKind();
    void failedStarts_data();
    void failedStarts();
    void publishResults_data();
    void publishResults();
    void historyInWrongForm_data();
    void historyInWrongForm();
    void subscribeInWrongForm_data();
    void subscribeInWrongForm();
    void cancelEndsLongPoll_data();
    void cancelEndsLongPoll();
    void longPollTimeOut();
    void idleLongPollEndsQuietly();
    void bigTimeTokensExact();
    void noSecretInLog();

private:
    // A client with the simulated service's keys and the given identity. Its state, such as the
    // time token, is its own, so two clients of the same uuid still act as separate subscribers.
    std::unique_ptr<pubnub_qt> client(const QString &uuid = aliceId,
                                      const QString &auth = authKey) const;
    // Asks the service anew on each call. That is what lets QTRY_COMPARE poll it, and why a test
    // that needs several values from one moment keeps the returned object.
    QJsonObject chat() const { return sim->get("/control/chat").json; }
    int parked(const QString &onChannel) const;
    QJsonArray chatRequests(const QString &pathPrefix = QString()) const;
    QJsonObject lastSubscribe() const;
    bool chatFault(const QString &path, const QByteArray &body, int status = 200) const;
    bool useDefaults(const QVariantMap &extra = {}) const;

    std::unique_ptr<SimServer> sim;
    QTemporaryDir dir;
    // Rewritten by useDefaults(), also in the middle of a test. failedStarts does so after
    // building its client and so relies on the settings being read no earlier than the start of a
    // transaction.
    QString defaultsFile;
    QString channel;
};

void TestPubnubQt::initTestCase()
{
    // The order matters: chatOrigin() is of use only once the server runs, and the clients must
    // have been pointed at the test's defaults file before the first transaction.
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    QVERIFY(sim->chatOrigin().startsWith("https://127.0.0.1:"));
    defaultsFile = dir.filePath("jconfig.ini");
    // This only names the file; init() writes it before each test.
    Deployment::setDefaultsFile(defaultsFile);
}

void TestPubnubQt::init()
{
    // The reset drops the faults, settings and records of the test before. Tests rely on it when
    // they count requests from zero or take the first channel or the first leave in the service's
    // lists.
    QVERIFY(sim->reset());
    // Written again each time, since some tests put in another origin or take away the certificate
    // file.
    QVERIFY(useDefaults());
    // A new name for each test and data row, so messages or waiting requests of another test
    // cannot be counted as this one's.
    channel = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::unique_ptr<pubnub_qt> TestPubnubQt::client(const QString &uuid, const QString &auth) const
{
    auto pn = std::make_unique<pubnub_qt>(sim->chatPublishKey(), sim->chatSubscribeKey());
    pn->set_uuid(uuid);
    pn->set_auth(auth);
    // Short pauses keep the many subscribes of these tests quick. Tests about the pauses
    // themselves set larger values on the client they get from here.
    pn->retryDelayMs = 20;
    pn->minPollIntervalMs = 20;
    return pn;
}

int TestPubnubQt::parked(const QString &onChannel) const
{
    int count = 0;
    // Counts waiting requests, not channels: a waiter adds one if the channel is among those it
    // listens to. Two clients on one channel give 2, as publishFansOut expects.
    for (const QJsonValue &waiter : chat().value("waiting").toArray()) {
        if (waiter.toObject().value("channels").toArray().contains(onChannel))
            ++count;
    }
    return count;
}

QJsonArray TestPubnubQt::chatRequests(const QString &pathPrefix) const
{
    QJsonArray out;
    // With the default empty prefix each path matches, so the result is the whole list of chat
    // requests in the order the server gives.
    for (const QJsonValue &entry : sim->requests("chat")) {
        if (entry.toObject().value("path").toString().startsWith(pathPrefix))
            out.append(entry);
    }
    return out;
}

QJsonObject TestPubnubQt::lastSubscribe() const
{
    const QJsonArray list = chatRequests("/v2/subscribe/");
    // With no subscribe recorded the result is an empty object, whose values read as empty strings
    // or 0, so a comparison fails cleanly instead of reading past an empty list.
    return list.isEmpty() ? QJsonObject() : list.last().toObject();
}

bool TestPubnubQt::chatFault(const QString &path, const QByteArray &body, int status) const
{
    // The fault is used up by one matching request. A test can therefore let the first request
    // fail and see the next one answered normally without clearing anything.
    return sim->failNext(path, 1, "body", status,
                         {{"server", "chat"}, {"body", QString::fromUtf8(body)}});
}

bool TestPubnubQt::useDefaults(const QVariantMap &extra) const
{
    return sim->writeDefaultsFile(defaultsFile, extra);
}

// The first subscribe sends time token 0 and only fetches a cursor; the second sends that cursor
// and is held until a message comes. The test follows the token through both requests and into a
// third.
void TestPubnubQt::handshakeThenDelivery()
{
    auto subscriber = client();
    auto publisher = client();
    QCOMPARE(subscriber->last_time_token(), QStringLiteral("0"));
    QCOMPARE(complete(*subscriber, [&] { return subscriber->subscribe(channel, ""); }),
             int(PNR_OK));
    QVERIFY(subscriber->get_all().isEmpty());
    const QString cursor = subscriber->last_time_token();
    // At least 17 digits, the size of token the service gives out; a short or cut token would be
    // caught here.
    QVERIFY(cursor.size() >= 17);
    QCOMPARE(lastSubscribe().value("params").toObject().value("tt").toString(), "0");

    // complete() would block until the long-poll ends, but here the message has to be published
    // while it is pending, so the outcome is collected by a spy.
    QSignalSpy delivered(subscriber.get(), &pubnub_qt::outcome);
    QCOMPARE(subscriber->subscribe(channel, ""), PNR_STARTED);
    // Publishing waits until the service holds the request. Otherwise the message could arrive
    // first and the test would no longer show a delivery to a waiting subscriber.
    QTRY_COMPARE(parked(channel), 1);
    QCOMPARE(complete(*publisher, [&] { return publisher->publish(channel, chatLine("hello")); }),
             int(PNR_OK));
    QTRY_COMPARE(delivered.size(), 1);
    QCOMPARE(delivered.first().first().value<pubnub_res>(), PNR_OK);
    QCOMPARE(subscriber->get_all(), QStringList {chatLine("hello")});
    // get_all() hands the messages out and empties the queue, so a second call without a new
    // answer gives nothing.
    QVERIFY(subscriber->get_all().isEmpty());
    const QJsonObject longPoll = lastSubscribe().value("params").toObject();
    QCOMPARE(longPoll.value("tt").toString(), cursor);
    QCOMPARE(longPoll.value("tr").toString(), "1");
    // A comparison of strings, which agrees with the order of the numbers as long as both tokens
    // have the same number of digits.
    QVERIFY(subscriber->last_time_token() > cursor);

    // The next long-poll goes on from the delivered message.
    QCOMPARE(subscriber->subscribe(channel, ""), PNR_STARTED);
    QTRY_COMPARE(parked(channel), 1);
    const QJsonArray waiting = chat().value("waiting").toArray();
    QCOMPARE(waiting.first().toObject().value("tt").toString(), subscriber->last_time_token());
}

void TestPubnubQt::publishFansOut()
{
    auto alice = client(aliceId);
    auto bob = client(bobId);
    // Both handshakes are finished before the spies are made, so each spy counts only the
    // long-poll that follows.
    for (pubnub_qt *pn : {alice.get(), bob.get()})
        QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    QSignalSpy aliceDone(alice.get(), &pubnub_qt::outcome);
    QSignalSpy bobDone(bob.get(), &pubnub_qt::outcome);
    QCOMPARE(alice->subscribe(channel, ""), PNR_STARTED);
    QCOMPARE(bob->subscribe(channel, ""), PNR_STARTED);
    // With both requests held at once, a single publish has to end both; had only one arrived, the
    // other client might get the message from a later answer instead.
    QTRY_COMPARE(parked(channel), 2);

    auto publisher = client(aliceId);
    QCOMPARE(complete(*publisher, [&] { return publisher->publish(channel, chatLine("to all")); }),
             int(PNR_OK));
    QTRY_COMPARE(aliceDone.size(), 1);
    QTRY_COMPARE(bobDone.size(), 1);
    QCOMPARE(alice->get_all(), QStringList {chatLine("to all")});
    QCOMPARE(bob->get_all(), QStringList {chatLine("to all")});
}

void TestPubnubQt::history_data()
{
    QTest::addColumn<int>("published");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("firstExpected");
    QTest::newRow("none") << 0 << 100 << 0;
    QTest::newRow("three, all") << 3 << 100 << 0;
    QTest::newRow("the last 100 of 103") << 103 << 100 << 3;
    QTest::newRow("the last two") << 5 << 2 << 3;
}

void TestPubnubQt::history()
{
    QFETCH(int, published);
    QFETCH(int, asked);
    QFETCH(int, firstExpected);
    auto publisher = client();
    QStringList lines;
    for (int i = 0; i < published; ++i) {
        lines.append(chatLine(QStringLiteral("message %1").arg(i)));
        QCOMPARE(complete(*publisher, [&] { return publisher->publish(channel, lines.last()); }),
                 int(PNR_OK));
    }
    auto reader = client(bobId);
    QCOMPARE(complete(*reader, [&] { return reader->history(channel, "", asked); }), int(PNR_OK));
    // Compares order as well as content: the oldest of the wanted lines comes first. With nothing
    // published both lists are empty, which is a success and not an error.
    QCOMPARE(reader->get_all(), lines.mid(firstExpected));
    const QJsonArray requests = chatRequests("/v3/history/");
    QCOMPARE(requests.last().toObject().value("params").toObject().value("max").toString(),
             QString::number(asked));
}

// A message published between the handshake and the history comes with
// both answers; it is handed out once.
void TestPubnubQt::historyNotDeliveredTwice()
{
    auto subscriber = client();
    auto publisher = client();
    QCOMPARE(complete(*subscriber, [&] { return subscriber->subscribe(channel, ""); }),
             int(PNR_OK));
    QCOMPARE(complete(*publisher, [&] { return publisher->publish(channel, chatLine("early")); }),
             int(PNR_OK));
    QCOMPARE(complete(*subscriber, [&] { return subscriber->history(channel, "", 100); }),
             int(PNR_OK));
    QCOMPARE(subscriber->get_all(), QStringList {chatLine("early")});
    // This subscribe goes on from the handshake's token, which is older than the message, so the
    // service answers with the line that the history has already delivered. The outcome is still
    // PNR_OK, but nothing is left to hand out.
    QCOMPARE(complete(*subscriber, [&] { return subscriber->subscribe(channel, ""); }),
             int(PNR_OK));
    QVERIFY(subscriber->get_all().isEmpty());

    QSignalSpy delivered(subscriber.get(), &pubnub_qt::outcome);
    // A second round shows that leaving out the repeated message does not also swallow a new one.
    QCOMPARE(subscriber->subscribe(channel, ""), PNR_STARTED);
    QTRY_COMPARE(parked(channel), 1);
    QCOMPARE(complete(*publisher, [&] { return publisher->publish(channel, chatLine("later")); }),
             int(PNR_OK));
    QTRY_COMPARE(delivered.size(), 1);
    QCOMPARE(subscriber->get_all(), QStringList {chatLine("later")});
}

void TestPubnubQt::identityOnEveryRequest_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("auth");
    QTest::newRow("client id and system id") << aliceId << authKey;
    // Sent unencoded, the ampersand and the hash would cut the value short and a plus could be
    // read as a space. The literal %2F must come back as those three characters, not as a slash.
    QTest::newRow("characters a query must encode")
        << QStringLiteral("cl+a l&ice=ø%2F") << QStringLiteral("sys+1&x=y #z");
}

void TestPubnubQt::identityOnEveryRequest()
{
    QFETCH(QString, uuid);
    QFETCH(QString, auth);
    auto pn = client(uuid, auth);
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    QCOMPARE(complete(*pn, [&] { return pn->publish(channel, chatLine("hi")); }), int(PNR_OK));
    QCOMPARE(complete(*pn, [&] { return pn->history(channel, "", 100); }), int(PNR_OK));
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    QCOMPARE(complete(*pn, [&] { return pn->leave(channel, ""); }), int(PNR_OK));

    const QJsonArray requests = chatRequests();
    // Handshake, publish, history, long-poll and leave: one request each, so the loop below covers
    // all kinds of transaction. The long-poll ends at once because the message just published is
    // newer than the handshake's token.
    QCOMPARE(requests.size(), 5);
    for (const QJsonValue &entry : requests) {
        const QJsonObject params = entry.toObject().value("params").toObject();
        QCOMPARE(params.value("uuid").toString(), uuid);
        QCOMPARE(params.value("auth").toString(), auth);
    }
    const QJsonArray messages
        = chat().value("channels").toArray().first().toObject().value("messages").toArray();
    // The service also keeps the sender's uuid with the message, so the identity must survive into
    // what it stores, not only into its request log.
    QCOMPARE(messages.first().toObject().value("uuid").toString(), uuid);
}

void TestPubnubQt::channelNamesSurvive_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("slash") << QStringLiteral("alert/42");
    // The channel name is part of the request path. An unencoded slash would split it into two
    // path segments and name another channel.
    QTest::newRow("percent sign") << QStringLiteral("a%2Fb%");
    QTest::newRow("space and plus") << QStringLiteral("a b+c");
    QTest::newRow("query and fragment marks") << QStringLiteral("a?b=c&d#e");
    QTest::newRow("non-ASCII") << QStringLiteral("kanal-ø-ß-雪");
}

void TestPubnubQt::channelNamesSurvive()
{
    QFETCH(QString, name);
    auto pn = client();
    QCOMPARE(complete(*pn, [&] { return pn->publish(name, chatLine("x")); }), int(PNR_OK));
    QCOMPARE(complete(*pn, [&] { return pn->history(name, "", 100); }), int(PNR_OK));
    QCOMPARE(pn->get_all(), QStringList {chatLine("x")});
    QCOMPARE(complete(*pn, [&] { return pn->leave(name, ""); }), int(PNR_OK));
    const QJsonObject state = chat();
    QCOMPARE(state.value("channels").toArray().first().toObject().value("channel").toString(),
             name);
    QCOMPARE(state.value("leaves").toArray().first().toObject().value("channel").toString(), name);
}

// Leaving during a long-poll ends the long-poll (no outcome of it) and
// announces the leave.
void TestPubnubQt::leaveRecorded()
{
    auto pn = client();
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    QSignalSpy outcomes(pn.get(), &pubnub_qt::outcome);
    QCOMPARE(pn->subscribe(channel, ""), PNR_STARTED);
    QTRY_COMPARE(parked(channel), 1);
    // leave() starts although a long-poll is running, unlike publish, history and subscribe, which
    // return PNR_IN_PROGRESS in that state.
    QCOMPARE(pn->leave(channel, ""), PNR_STARTED);
    QVERIFY(outcomes.wait(5000));
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes.first().first().value<pubnub_res>(), PNR_OK);
    // The service notices a dropped connection in its own time, so this count is polled. It stands
    // for the held long-poll that ended without an answer.
    QTRY_COMPARE(chat().value("gone").toInt(), 1);
    QCOMPARE(parked(channel), 0);
    const QJsonArray leaves = chat().value("leaves").toArray();
    QCOMPARE(leaves.size(), 1);
    QCOMPARE(leaves.first().toObject(),
             QJsonObject({{"channel", channel}, {"uuid", aliceId}, {"auth", authKey}}));
}

// Closing a chat: both clients leave and are deleted at once; both leaves
// still reach the service and nothing is left running.
void TestPubnubQt::leaveOutlivesTheClient()
{
    auto subscriber = client();
    auto publisher = client();
    QCOMPARE(complete(*subscriber, [&] { return subscriber->subscribe(channel, ""); }),
             int(PNR_OK));
    // Counted in the test, since the clients are deleted before the end. A client that is gone
    // must not report the outcome of its leave.
    int outcomes = 0;
    for (pubnub_qt *pn : {subscriber.get(), publisher.get()})
        connect(pn, &pubnub_qt::outcome, this, [&outcomes]() { ++outcomes; });
    QCOMPARE(subscriber->subscribe(channel, ""), PNR_STARTED);
    QTRY_COMPARE(parked(channel), 1);
    QCOMPARE(publisher->leave(channel, ""), PNR_STARTED);
    QCOMPARE(subscriber->leave(channel, ""), PNR_STARTED);
    // deleteLater() leaves the deletion to the event loop, which runs inside the QTRY waits below.
    // The leaves are therefore still unanswered when their clients go, and must finish without
    // them.
    subscriber.release()->deleteLater();
    publisher.release()->deleteLater();
    QTRY_COMPARE(chat().value("leaves").toArray().size(), 2);
    QTRY_COMPARE(chat().value("gone").toInt(), 1);
    QCOMPARE(parked(channel), 0);
    QCOMPARE(outcomes, 0);
}

void TestPubnubQt::oneTransactionAtATime()
{
    auto pn = client();
    QSignalSpy outcomes(pn.get(), &pubnub_qt::outcome);
    QCOMPARE(pn->subscribe(channel, ""), PNR_STARTED);
    QVERIFY(pn->is_busy());
    // The refused calls are neither queued nor reported as outcomes: after the pause there is
    // still one outcome, and the only publish the service has seen is the later one.
    QCOMPARE(pn->publish(channel, chatLine("too soon")), PNR_IN_PROGRESS);
    QCOMPARE(pn->history(channel, "", 100), PNR_IN_PROGRESS);
    QCOMPARE(pn->subscribe(channel, ""), PNR_IN_PROGRESS);
    QVERIFY(outcomes.wait(5000));
    QTest::qWait(100);
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(!pn->is_busy());
    QCOMPARE(complete(*pn, [&] { return pn->publish(channel, chatLine("now")); }), int(PNR_OK));
    QCOMPARE(chatRequests("/publish/").size(), 1);
}

void TestPubnubQt::failedSubscribesThenSuccess()
{
    QVERIFY(sim->post("/control/chat/fail", {{"count", 3}, {"status", 503}}).ok());
    auto pn = client();
    // Each failure is reported to the caller and leaves the token at 0, so the next subscribe is a
    // handshake again. Four requests in total show that the client does not repeat a request by
    // itself.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_HTTP_ERROR));
        QCOMPARE(pn->last_time_token(), QStringLiteral("0"));
    }
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    QVERIFY(pn->last_time_token() != "0");
    const QJsonArray requests = chatRequests("/v2/subscribe/");
    QCOMPARE(requests.size(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(requests[i].toObject().value("status").toInt(), i < 3 ? 503 : 200);
}

// A subscribe after a failed one is not sent at once, so a caller that
// resubscribes on every outcome does not hammer a failing service.
void TestPubnubQt::retryPausesAfterFailure()
{
    QVERIFY(sim->post("/control/chat/fail", {{"count", 1}}).ok());
    auto pn = client();
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_HTTP_ERROR));
    // Changed between the two subscribes, so the new value has to be the one that the next start
    // uses.
    pn->retryDelayMs = 1500;
    QSignalSpy outcomes(pn.get(), &pubnub_qt::outcome);
    QCOMPARE(pn->subscribe(channel, ""), PNR_STARTED);
    QTest::qWait(200);
    // The subscribe has been accepted, but after 200 of the 1500 ms the service still knows only
    // the failed request.
    QCOMPARE(chatRequests("/v2/subscribe/").size(), 1);
    QVERIFY(outcomes.wait(5000));
    QCOMPARE(outcomes.first().first().value<pubnub_res>(), PNR_OK);
    QCOMPARE(chatRequests("/v2/subscribe/").size(), 2);
}

// Failed subscribes in a row wait twice as long each time, up to the cap;
// a success starts the back-off from the beginning.
void TestPubnubQt::backOffDoublesUpToItsCap()
{
    QVERIFY(sim->post("/control/chat/fail", {{"count", 5}, {"status", 500}}).ok());
    // Makes the service end an idle long-poll after 100 ms. The last subscribe of this test is
    // such a long-poll and would otherwise be held for the service's usual time.
    QVERIFY(sim->post("/control/chat/settings", {{"hold_ms", 100}}).ok());
    auto pn = client();
    pn->retryDelayMs = 40;
    pn->maxRetryDelayMs = 160;
    LogCapture log;
    // The wait before attempt i, after i failures: none before the first, then 40, 80 and 160.
    // After four failures doubling would give 320 and after five 640, but the cap of 160 holds.
    const QList<int> waits {0, 40, 80, 160, 160, 160};
    for (int i = 0; i < waits.size(); ++i) {
        QElapsedTimer took;
        took.start();
        QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }),
                 int(i < 5 ? PNR_HTTP_ERROR : PNR_OK));
        // A coarse timer may fire a little early.
        QVERIFY2(took.elapsed() >= waits[i] * 9 / 10, qPrintable(QString::number(i)));
        if (i > 0)
            QVERIFY(log.contains(QString("Chat subscribe waits %1 ms after %2 failed in a row")
                                     .arg(waits[i])
                                     .arg(i)));
    }
    QCOMPARE(chatRequests("/v2/subscribe/").size(), 6);

    QVERIFY(sim->post("/control/chat/fail", {{"count", 1}, {"status", 503}}).ok());
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_HTTP_ERROR));
    // Still the single line from the loop's second attempt: the success at the end of the loop
    // cleared the failures, so this attempt did not wait.
    QCOMPARE(log.count("Chat subscribe waits 40 ms after 1 failed in a row"), 1);
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    // One new failure gives 40 ms again rather than the capped 160, which shows that the back-off
    // started over.
    QCOMPARE(log.count("Chat subscribe waits 40 ms after 1 failed in a row"), 2);
}

// A service that ends every long-poll at once is asked again no sooner
// than the minimum interval after the long-poll before.
void TestPubnubQt::longPollsSpacedWhenAnsweredAtOnce()
{
    QVERIFY(sim->post("/control/chat/settings", {{"hold_ms", 0}}).ok());
    auto pn = client();
    pn->minPollIntervalMs = 250;
    QElapsedTimer took;
    took.start();
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    QCOMPARE(complete(*pn, [&] { return pn->history(channel, "", 100); }), int(PNR_OK));
    QVERIFY(took.elapsed() < 250); // neither the handshake nor the history waits
    took.start();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    // The first of the four follows a handshake and need not wait, which leaves three gaps of 250
    // ms. With a tenth allowed for coarse timers that makes at least 675 ms.
    QVERIFY2(took.elapsed() >= 3 * 250 * 9 / 10, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(chatRequests("/v2/subscribe/").size(), 5);
}

void TestPubnubQt::answerLongerThanItsKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("history") << "history";
    QTest::newRow("long-poll") << "subscribe";
    QTest::newRow("publish") << "publish";
}

// An answer longer than its kind may be fails the transaction; the client
// goes on with the next one.
void TestPubnubQt::answerLongerThanItsKind()
{
    QFETCH(QString, kind);
    auto pn = client();
    auto other = client(bobId);
    const QString line = chatLine(QString(2000, 'x'));
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    // For the history and the long-poll the long line must already be at the service. It comes
    // from the other client after pn's handshake, so pn's next subscribe is answered with it.
    if (kind != "publish")
        QCOMPARE(complete(*other, [&] { return other->publish(channel, line); }), int(PNR_OK));
    // The line alone has 2000 characters of text, so an answer carrying it passes 1000 bytes; the
    // answer to a publish passes 10.
    pn->messagesAnswerBytes = 1000;
    pn->shortAnswerBytes = 10;
    LogCapture log;
    const auto start = [&]() {
        if (kind == "history")
            return pn->history(channel, "", 100);
        if (kind == "subscribe")
            return pn->subscribe(channel, "");
        return pn->publish(channel, chatLine("hi"));
    };
    QCOMPARE(complete(*pn, start), int(PNR_REPLY_TOO_BIG));
    QVERIFY(pn->get_all().isEmpty());
    const qint64 limit = kind == "publish" ? 10 : 1000;
    QVERIFY2(
        log.contains(QString("Answer refused, longer than %1 bytes: chat %2").arg(limit).arg(kind)),
        qPrintable(log.text()));
    QVERIFY(!pn->is_busy());

    // With the default limits back, the same transaction has to succeed on the same client, so the
    // refusal left nothing behind that blocks it.
    pn->messagesAnswerBytes = pubnub_qt::DefaultMessagesAnswerBytes;
    pn->shortAnswerBytes = pubnub_qt::DefaultShortAnswerBytes;
    QCOMPARE(complete(*pn, start), int(PNR_OK));
}

void TestPubnubQt::failedStarts_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain http origin") << "http" << int(PNR_BAD_ORIGIN);
    QTest::newRow("certificate not trusted") << "untrusted" << int(PNR_TLS_FAILED);
    QTest::newRow("nothing listening") << "closed" << int(PNR_CONNECT_FAILED);
    QTest::newRow("no channel") << "no channel" << int(PNR_INVALID_CHANNEL);
    // The one row whose request reaches the service, which refuses it. The other failures arise
    // before a request is made.
    QTest::newRow("unknown subscribe key") << "wrong key" << int(PNR_HTTP_ERROR);
}

// Every failure, even one found before any request, comes as an outcome
// from the event loop, once; nothing is ever sent over plain HTTP.
void TestPubnubQt::failedStarts()
{
    QFETCH(QString, setup);
    QFETCH(int, expected);
    QString onChannel = channel;
    auto pn = client();
    if (setup == "http") {
        QVERIFY(useDefaults({{"pubnub_origin", sim->chatOrigin().replace("https:", "http:")}}));
    } else if (setup == "untrusted") {
        QVERIFY(useDefaults({{"ca_file", QString()}}));
    } else if (setup == "closed") {
        // The system picks a free port for the probe. Once it is closed, nothing listens there and
        // the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QVERIFY(useDefaults({{"pubnub_origin", QStringLiteral("https://127.0.0.1:%1").arg(port)}}));
    } else if (setup == "no channel") {
        onChannel.clear();
    } else {
        pn = std::make_unique<pubnub_qt>(sim->chatPublishKey(), "sub-c-unknown");
    }
    QSignalSpy outcomes(pn.get(), &pubnub_qt::outcome);
    // The start is accepted even when it is bound to fail, and no outcome may be emitted inside
    // the call. A caller thus needs only one place to handle failures.
    QCOMPARE(pn->subscribe(onChannel, ""), PNR_STARTED);
    QVERIFY(outcomes.isEmpty());
    QVERIFY(outcomes.wait(10000));
    QCOMPARE(int(outcomes.first().first().value<pubnub_res>()), expected);
    // Time for a second outcome to show itself, if one failure were reported twice.
    QTest::qWait(50);
    QCOMPARE(outcomes.size(), 1);
    QVERIFY(!pn->is_busy());
    QCOMPARE(pn->last_time_token(), QStringLiteral("0"));
    if (setup != "wrong key")
        QCOMPARE(chatRequests().size(), 0);
}

void TestPubnubQt::publishResults_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("faultBody");
    // A status of 0 means that no fault is set and the service gives its own answer.
    QTest::addColumn<int>("faultStatus");
    QTest::addColumn<int>("expected");
    QTest::newRow("chat line") << chatLine("a & b") << QByteArray() << 0 << int(PNR_OK);
    QTest::newRow("a JSON string") << "\"just text\"" << QByteArray() << 0 << int(PNR_OK);
    QTest::newRow("not JSON") << "{broken" << QByteArray() << 0 << int(PNR_PUBLISH_FAILED);
    // An HTTP success whose list starts with 0 is still a refusal, so the status alone does not
    // decide.
    QTest::newRow("refused with 200") << chatLine("x") << QByteArray("[0,\"Account quota\",\"1\"]")
                                      << 200 << int(PNR_PUBLISH_FAILED);
    QTest::newRow("server error") << chatLine("x") << QByteArray() << 500 << int(PNR_HTTP_ERROR);
    QTest::newRow("HTML page") << chatLine("x") << QByteArray("<html>portal</html>") << 200
                               << int(PNR_FORMAT_ERROR);
}

void TestPubnubQt::publishResults()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, faultBody);
    QFETCH(int, faultStatus);
    QFETCH(int, expected);
    if (faultStatus)
        QVERIFY(chatFault("publish/*", faultBody, faultStatus));
    auto pn = client();
    QCOMPARE(complete(*pn, [&] { return pn->publish(channel, message); }), expected);
    if (expected != PNR_OK)
        return;
    QCOMPARE(complete(*pn, [&] { return pn->history(channel, "", 100); }), int(PNR_OK));
    // The message must come back character for character, which is why the successful rows use
    // compact JSON. A plain JSON string keeps its quotes.
    QCOMPARE(pn->get_all(), QStringList {message});
}

void TestPubnubQt::historyInWrongForm_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("messages not a list") << QByteArray(R"({"status":200,"channels":{"CH":"oops"}})")
                                         << int(PNR_FORMAT_ERROR) << QStringList();
    QTest::newRow("channels not an object") << QByteArray(R"({"status":200,"channels":[1,2]})")
                                            << int(PNR_FORMAT_ERROR) << QStringList();
    QTest::newRow("a bare list") << QByteArray(R"([["a"],1,2])") << int(PNR_FORMAT_ERROR)
                                 << QStringList();
    QTest::newRow("not JSON") << QByteArray("<html>") << int(PNR_FORMAT_ERROR) << QStringList();
    QTest::newRow("empty") << QByteArray() << int(PNR_FORMAT_ERROR) << QStringList();
    // A bad entry does not spoil the answer: the number, the string and the object without a
    // message are skipped, and the one entry with a message is delivered.
    QTest::newRow("entries in the wrong form skipped")
        << QByteArray(R"({"channels":{"CH":[5,"x",{"timetoken":"1"},{"message":{"k":"v"}}]}})")
        << int(PNR_OK) << QStringList {R"({"k":"v"})"};
}

void TestPubnubQt::historyInWrongForm()
{
    QFETCH(QByteArray, body);
    QFETCH(int, expected);
    QFETCH(QStringList, messages);
    // CH in the row is replaced with this test's channel, so that an entry list is found under the
    // name that was asked for.
    QVERIFY(chatFault("v3/history/*", body.replace("CH", channel.toUtf8())));
    auto pn = client();
    QCOMPARE(complete(*pn, [&] { return pn->history(channel, "", 100); }), expected);
    QCOMPARE(pn->get_all(), messages);
    // The next answer in the right form is read as usual.
    QCOMPARE(complete(*pn, [&] { return pn->publish(channel, chatLine("fine")); }), int(PNR_OK));
    QCOMPARE(complete(*pn, [&] { return pn->history(channel, "", 100); }), int(PNR_OK));
    QCOMPARE(pn->get_all(), QStringList {chatLine("fine")});
}

void TestPubnubQt::subscribeInWrongForm_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("timeToken"); // empty: unchanged
    QTest::newRow("a list") << QByteArray("[[],\"1\"]") << int(PNR_FORMAT_ERROR) << QStringList()
                            << QString();
    // Digits are not enough, the token must be a string: 17000000000000001 lies above 2^53 and
    // would lose its last digit as a double.
    QTest::newRow("time token as a number")
        << QByteArray(R"({"t":{"t":17000000000000001,"r":1},"m":[]})") << int(PNR_FORMAT_ERROR)
        << QStringList() << QString();
    QTest::newRow("time token not digits") << QByteArray(R"({"t":{"t":"12a","r":1},"m":[]})")
                                           << int(PNR_FORMAT_ERROR) << QStringList() << QString();
    QTest::newRow("messages not a list") << QByteArray(R"({"t":{"t":"123","r":1},"m":{}})")
                                         << int(PNR_FORMAT_ERROR) << QStringList() << QString();
    QTest::newRow("HTML page") << QByteArray("<html>login</html>") << int(PNR_FORMAT_ERROR)
                               << QStringList() << QString();
    // Of the five envelopes only the last two have a d and are delivered, the string with its
    // quotes. The answer as a whole is valid, so the token moves on to 123.
    QTest::newRow("envelopes without a payload skipped")
        << QByteArray(R"({"t":{"t":"123","r":1},"m":[7,"x",{"c":"CH"},{"d":{"k":"v"}},{"d":"s"}]})")
        << int(PNR_OK) << QStringList {R"({"k":"v"})", R"("s")"} << QStringLiteral("123");
}

void TestPubnubQt::subscribeInWrongForm()
{
    QFETCH(QByteArray, body);
    QFETCH(int, expected);
    QFETCH(QStringList, messages);
    QFETCH(QString, timeToken);
    auto pn = client();
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    const QString before = pn->last_time_token();
    // Set after the handshake, so the bad answer goes to the long-poll and there is a real token
    // to lose.
    QVERIFY(chatFault("v2/subscribe/*", body));
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), expected);
    QCOMPARE(pn->get_all(), messages);
    // A rejected answer must leave the token alone, so that the next subscribe asks again from the
    // same place.
    QCOMPARE(pn->last_time_token(), timeToken.isEmpty() ? before : timeToken);
}

void TestPubnubQt::cancelEndsLongPoll_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("cancel") << false;
    QTest::newRow("destruction") << true;
}

// No request is left running and nothing of it is delivered; a cancelled
// client goes on from its time token, so nothing published meanwhile is lost.
void TestPubnubQt::cancelEndsLongPoll()
{
    QFETCH(bool, destroy);
    auto pn = client();
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    int outcomes = 0;
    connect(pn.get(), &pubnub_qt::outcome, this, [&outcomes]() { ++outcomes; });
    QCOMPARE(pn->subscribe(channel, ""), PNR_STARTED);
    QTRY_COMPARE(parked(channel), 1);
    if (destroy)
        pn.reset();
    else
        pn->cancel();
    // Both ways of ending must close the connection. The service then records the request with
    // status 499, its mark here for a client that went away.
    QTRY_COMPARE(chat().value("gone").toInt(), 1);
    QCOMPARE(parked(channel), 0);
    QCOMPARE(lastSubscribe().value("status").toInt(), 499);

    auto publisher = client(bobId);
    QCOMPARE(complete(*publisher, [&] { return publisher->publish(channel, chatLine("after")); }),
             int(PNR_OK));
    // Time for a stray outcome to arrive, since the message just published would have ended the
    // long-poll had it still been running.
    QTest::qWait(300);
    QCOMPARE(outcomes, 0);
    if (destroy)
        return;
    QVERIFY(!pn->is_busy());
    QVERIFY(pn->get_all().isEmpty());
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    QCOMPARE(pn->get_all(), QStringList {chatLine("after")});
}

void TestPubnubQt::longPollTimeOut()
{
    auto pn = client();
    pn->longPollTimeoutMs = 400;
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    const QString cursor = pn->last_time_token();
    // The handshake and this long-poll are both subscribes, but only the second is bound by the
    // 400 ms. The time-out keeps the token, so the client can go on from there.
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_TIMEOUT));
    QCOMPARE(pn->last_time_token(), cursor);
    QTRY_COMPARE(chat().value("gone").toInt(), 1);
    QCOMPARE(parked(channel), 0);

    // The handshake and other requests keep their own time-out.
    QVERIFY(sim->post("/control/faults", {{"server", "chat"},
                                          {"path", "v3/history/*"},
                                          {"mode", "delay"},
                                          {"delay_ms", 1500}})
                .ok());
    pn->requestTimeoutMs = 300;
    pn->longPollTimeoutMs = 10000;
    // The answer is delayed by 1500 ms. Under the long-poll's 10000 ms it would arrive and
    // succeed; PNR_TIMEOUT shows that the 300 ms for other requests applied.
    QCOMPARE(complete(*pn, [&] { return pn->history(channel, "", 100); }), int(PNR_TIMEOUT));
}

// The service ends an idle long-poll after its hold: success, no messages,
// the same time token.
void TestPubnubQt::idleLongPollEndsQuietly()
{
    QVERIFY(sim->post("/control/chat/settings", {{"hold_ms", 200}}).ok());
    auto pn = client();
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    const QString cursor = pn->last_time_token();
    // Ends as PNR_OK after the 200 ms hold, well within the wait of complete(); a caller can
    // simply subscribe again.
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    QVERIFY(pn->get_all().isEmpty());
    QCOMPARE(pn->last_time_token(), cursor);
}

// Odd 17-digit time tokens above 2^53 have no exact double; they go back
// to the service digit for digit.
void TestPubnubQt::bigTimeTokensExact()
{
    const QString start = QStringLiteral("29999999999999999");
    // Checks the sample itself: as a double it becomes 30000000000000000. With a value that
    // survives the conversion the test would prove nothing.
    QVERIFY(QString::number(start.toDouble(), 'f', 0) != start);
    QVERIFY(sim->post("/control/chat/settings", {{"next_timetoken", start}}).ok());
    auto subscriber = client();
    auto publisher = client(bobId);
    QCOMPARE(complete(*subscriber, [&] { return subscriber->subscribe(channel, ""); }),
             int(PNR_OK));
    QCOMPARE(subscriber->last_time_token(), start);

    QSignalSpy delivered(subscriber.get(), &pubnub_qt::outcome);
    QCOMPARE(subscriber->subscribe(channel, ""), PNR_STARTED);
    QTRY_COMPARE(parked(channel), 1);
    QCOMPARE(chat().value("waiting").toArray().first().toObject().value("tt").toString(), start);
    QCOMPARE(complete(*publisher, [&] { return publisher->publish(channel, chatLine("big")); }),
             int(PNR_OK));
    QTRY_COMPARE(delivered.size(), 1);
    // The message takes the next token, 29999999999999999 + 1. Rounding would give the same
    // digits, so it is the tt checks against start that would expose a conversion to double.
    QCOMPARE(subscriber->last_time_token(), QStringLiteral("30000000000000000"));
    QCOMPARE(lastSubscribe().value("params").toObject().value("tt").toString(), start);

    QCOMPARE(subscriber->subscribe(channel, ""), PNR_STARTED);
    QTRY_COMPARE(parked(channel), 1);
    QCOMPARE(chat().value("waiting").toArray().first().toObject().value("tt").toString(),
             QStringLiteral("30000000000000000"));
}

// Provokes a log line from several kinds of failure, namely a refused publish, an HTTP error, a
// time-out and a failed TLS connection, and then searches the whole captured text for both keys
// and the auth value.
void TestPubnubQt::noSecretInLog()
{
    LogCapture log;
    auto pn = client();
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_OK));
    QVERIFY(chatFault("publish/*", "[0,\"refused\"]", 400));
    // The list starting with 0 is read even with status 400, so this counts as a refused publish
    // and not as PNR_HTTP_ERROR.
    QCOMPARE(complete(*pn, [&] { return pn->publish(channel, chatLine("x")); }),
             int(PNR_PUBLISH_FAILED));
    QVERIFY(chatFault("v3/history/*", "{}", 403));
    QCOMPARE(complete(*pn, [&] { return pn->history(channel, "", 100); }), int(PNR_HTTP_ERROR));
    pn->longPollTimeoutMs = 200;
    QCOMPARE(complete(*pn, [&] { return pn->subscribe(channel, ""); }), int(PNR_TIMEOUT));
    QVERIFY(useDefaults({{"ca_file", QString()}}));
    auto untrusting = client();
    QCOMPARE(complete(*untrusting, [&] { return untrusting->leave(channel, ""); }),
             int(PNR_TLS_FAILED));
    // An empty log would pass the search below without proving anything.
    QVERIFY(!log.text().isEmpty());
    for (const QString &secret : {sim->chatPublishKey(), sim->chatSubscribeKey(), authKey})
        QVERIFY2(!log.contains(secret), qPrintable(secret));
}

// Runs the tests under a QCoreApplication: there is an event loop for sockets and timers, but no
// display is needed.
QTEST_GUILESS_MAIN(TestPubnubQt)
#include "test_pubnub_qt.moc"
