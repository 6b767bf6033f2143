// The reference server's chat service seen from outside with a plain
// network access manager: requests decoded as a real server does (path
// segments percent-decoded one by one, messages by JSON rules), the answer
// shapes, time tokens as text, the long-poll hold, the closing message and
// the scripted failures of the control interface.
#include "tests/support/simserver.h"
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <memory>

namespace {

// What came back for one request. status stays 0 when no reply ended in time or none carried an
// HTTP status, so a comparison with 200 or 400 then fails by itself.
struct Answer
{
    int status = 0;
    QByteArray body;
    // A body that is not JSON gives a null document and so an empty object here. Callers can chain
    // value() and first() on it without checks: the missing members turn up as failed comparisons.
    QJsonValue json() const
    {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
};

// Checks the form of a time token: at least 17 characters, all digits. Tokens stay text throughout
// these tests because 17 digits exceed 2^53 (about 9.007e15), above which a double no longer holds
// every whole number.
bool isDigits(const QString &text)
{
    if (text.size() < 17)
        return false;
    for (const QChar c : text) {
        // The range is spelled out because QChar::isDigit would also accept the digits of other
        // scripts.
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

// One server process serves the whole class. initTestCase starts it, and init resets it before
// each test function and each data row, so a test may count channels or take the first one without
// meeting leftovers.
class TestSimChat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void portFileNamesTheService();
    void publishDecodesLikeAServer_data();
    void publishDecodesLikeAServer();
    void refusedRequests_data();
    void refusedRequests();
    void handshakeAndEnvelope();
    void holdEndsIdleLongPoll();
    void closeSendsTheSystemMessage();
    void failNextSubscribes();
    void historyNewestWindowOldestFirst();
    void leaveAnswerAndRecord();
    void resetForgetsTheChat();

private:
    // Sends without waiting, so that a test can act while a long poll is still open. The caller
    // owns the reply and must hand it to finish, which deletes it.
    QNetworkReply *start(const QByteArray &method, const QByteArray &target,
                         const QByteArray &body = QByteArray());
    // Waits at most ms for the reply, reads it and deletes it. The pointer must not be used
    // afterwards.
    Answer finish(QNetworkReply *reply, int ms = 10000);
    Answer fetch(const QByteArray &method, const QByteArray &target,
                 const QByteArray &body = QByteArray())
    {
        return finish(start(method, target, body));
    }
    QByteArray subscribePath(const QString &tt) const;
    QByteArray publishPath() const;
    // The number of subscribes the server is holding right now. Tests wait for it to reach 1
    // before they publish or close, which proves that the poll was really held.
    int waiting() const { return sim->get("/control/chat").json.value("waiting").toArray().size(); }

    // Declared before manager, so it is destroyed after it: the network side goes first, then the
    // server it talks to.
    std::unique_ptr<SimServer> sim;
    QNetworkAccessManager manager;
    QByteArray pub;
    QByteArray sub;
};

void TestSimChat::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    // The keys must be set before any data function runs, as refusedRequests_data builds its
    // targets from them. Qt Test calls initTestCase ahead of those.
    pub = sim->chatPublishKey().toUtf8();
    sub = sim->chatSubscribeKey().toUtf8();
}

void TestSimChat::init()
{
    QVERIFY(sim->reset());
}

QNetworkReply *TestSimChat::start(const QByteArray &method, const QByteArray &target,
                                  const QByteArray &body)
{
    // The target is already percent-encoded and is parsed as such. Building the URL from decoded
    // text would lose the difference between %2F inside a segment and a slash between two
    // segments.
    QNetworkRequest request(
        QUrl::fromEncoded(sim->chatOrigin().toUtf8() + target, QUrl::StrictMode));
    // The origin is https, so each request needs the TLS settings that belong to this server.
    request.setSslConfiguration(sim->sslConfiguration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return manager.sendCustomRequest(request, method, body);
}

Answer TestSimChat::finish(QNetworkReply *reply, int ms)
{
    Answer answer;
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object: when this method returns early, the loop is
    // destroyed and the pending shot goes with it.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // A held poll can finish while another fetch runs its own event loop. Its finished signal is
    // then already past, and entering the loop would wait out the whole time limit.
    if (!reply->isFinished())
        loop.exec();
    if (reply->isFinished()) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
    } else {
        reply->abort();
    }
    // Deleting directly works because exec has returned, so no signal of the reply is still being
    // delivered.
    delete reply;
    return answer;
}

// tt "0" asks for a first cursor. With a cursor as tt the request is a long poll for what is newer
// than it.
QByteArray TestSimChat::subscribePath(const QString &tt) const
{
    return "/v2/subscribe/" + sub + "/room/0?uuid=u-1&tt=" + tt.toUtf8();
}

// Ends before the message, which a POST carries in its body. A GET would add it as one more
// segment.
QByteArray TestSimChat::publishPath() const
{
    return "/publish/" + pub + "/" + sub + "/0/room/0";
}

void TestSimChat::portFileNamesTheService()
{
    QVERIFY(sim->chatOrigin().startsWith("https://127.0.0.1:"));
    // The address the tests send to must be the one the control interface reports, or they would
    // act on one server and inspect another.
    QCOMPARE(sim->get("/control/ports").json.value("pubnub_origin").toString(), sim->chatOrigin());
    QVERIFY(sim->chatPublishKey().startsWith("pub-c-"));
    QVERIFY(sim->chatSubscribeKey().startsWith("sub-c-"));
}

void TestSimChat::publishDecodesLikeAServer_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("channelSegment");
    QTest::addColumn<QByteArray>("messagePart"); // path segment (GET) or body (POST)
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QJsonValue>("message");
    // The path must be split before its segments are decoded. Decoding first would turn a%2Fb into
    // two segments and push the message out of its place.
    QTest::newRow("GET, encoded slash stays in the channel")
        << QByteArray("GET") << QByteArray("a%2Fb") << QByteArray("%7B%22k%22%3A%22v%22%7D")
        << "a/b" << QJsonValue(QJsonObject {{"k", "v"}});
    // A plus means a space only in form-encoded data, not in a path. A server decoding by form
    // rules would store "c d e" here.
    QTest::newRow("GET, plus is a plus, %20 a space")
        << QByteArray("GET") << QByteArray("c+d%20e") << QByteArray("%22x+y%20z%22") << "c+d e"
        << QJsonValue("x+y z");
    QTest::newRow("GET, JSON escapes decoded by JSON rules")
        << QByteArray("GET") << QByteArray("room") << QByteArray("%22%5Cu00e9%5C%22%22") << "room"
        << QJsonValue(QStringLiteral("é\""));
    QTest::newRow("GET, a number")
        << QByteArray("GET") << QByteArray("room") << QByteArray("42") << "room" << QJsonValue(42);
    // The bytes c3 b8 are ø in UTF-8, percent-encoded in the path and raw in the body. The space
    // after \xb8 also ends the hex escape, which would otherwise take in a following hex digit.
    QTest::newRow("POST, UTF-8 body")
        << QByteArray("POST") << QByteArray("%C3%B8") << QByteArray("{\"t\":\"\xc3\xb8 <b>\"}")
        << "ø" << QJsonValue(QJsonObject {{"t", "ø <b>"}});
}

void TestSimChat::publishDecodesLikeAServer()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, channelSegment);
    QFETCH(QByteArray, messagePart);
    QFETCH(QString, channel);
    QFETCH(QJsonValue, message);
    QByteArray target = "/publish/" + pub + "/" + sub + "/0/" + channelSegment + "/0";
    // Only a GET carries the message in the path, so the same row data can serve both methods.
    if (method == "GET")
        target += "/" + messagePart;
    const Answer answer = fetch(method, target + "?uuid=u-1", method == "POST" ? messagePart : "");
    QCOMPARE(answer.status, 200);
    const QJsonArray sent = answer.json().toArray();
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[0].toInt(), 1);
    QCOMPARE(sent[1].toString(), "Sent");
    // toString gives an empty string for a JSON number, so this also fails when the token is sent
    // as a number.
    QVERIFY(isDigits(sent[2].toString()));
    // The reset in init leaves this row's channel as the only one. Had nothing been stored,
    // first() would give an undefined value and the comparisons below would fail.
    const QJsonObject stored
        = sim->get("/control/chat").json.value("channels").toArray().first().toObject();
    QCOMPARE(stored.value("channel").toString(), channel);
    const QJsonObject entry = stored.value("messages").toArray().first().toObject();
    QCOMPARE(entry.value("message"), message);
    // The token told to the publisher and the one kept with the message must be the same, as
    // subscribers use it as their cursor.
    QCOMPARE(entry.value("timetoken").toString(), sent[2].toString());
    QCOMPARE(entry.value("uuid").toString(), "u-1");
}

// Each row has a single fault and is otherwise well formed, so the reason in the answer can only
// come from that fault.
void TestSimChat::refusedRequests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason"); // publish: element 1; others: "message"
    const QByteArray keys = pub + "/" + sub;
    QTest::newRow("publish, not JSON (GET)")
        << QByteArray("GET") << "/publish/" + keys + "/0/room/0/%7Bbroken" << QByteArray()
        << "Invalid JSON";
    // 1 and 2 are each valid JSON, but a message is exactly one value.
    QTest::newRow("publish, two values") << QByteArray("POST") << "/publish/" + keys + "/0/room/0"
                                         << QByteArray("1,2") << "Invalid JSON";
    QTest::newRow("publish, empty body")
        << QByteArray("POST") << "/publish/" + keys + "/0/room/0" << QByteArray() << "Invalid JSON";
    // In a subscribe path a comma separates channels, but a publish goes to one channel, so the
    // comma is refused and not taken as part of a name.
    QTest::newRow("publish, channel list")
        << QByteArray("POST") << "/publish/" + keys + "/0/a,b/0" << QByteArray("1")
        << "Invalid Character in Channel Name";
    QTest::newRow("publish, wrong key")
        << QByteArray("POST") << "/publish/pub-c-x/" + sub + "/0/room/0" << QByteArray("1")
        << "Invalid Key";
    QTest::newRow("subscribe, wrong key")
        << QByteArray("GET") << QByteArray("/v2/subscribe/sub-c-x/room/0?tt=0") << QByteArray()
        << "Invalid Subscribe Key";
    // A number parser would read 1e5 as 100000. The token must be plain digits.
    QTest::newRow("subscribe, time token not digits")
        << QByteArray("GET") << "/v2/subscribe/" + sub + "/room/0?tt=1e5" << QByteArray()
        << "Invalid Arguments";
    QTest::newRow("subscribe, negative time token")
        << QByteArray("GET") << "/v2/subscribe/" + sub + "/room/0?tt=-1" << QByteArray()
        << "Invalid Arguments";
    // Splitting "," leaves two empty names, so the list names no channel at all.
    QTest::newRow("subscribe, no channel")
        << QByteArray("GET") << "/v2/subscribe/" + sub + "/,/0?tt=0" << QByteArray()
        << "Invalid Arguments";
}

void TestSimChat::refusedRequests()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    const Answer answer = fetch(method, target, body);
    QCOMPARE(answer.status, 400);
    const QJsonValue json = answer.json();
    // A refused publish answers with an array, the other calls with an object. The shape decides
    // how the reason is read.
    if (json.isArray()) {
        // The default of -1 keeps a missing or non-numeric first element from passing as the
        // expected 0.
        QCOMPARE(json.toArray().first().toInt(-1), 0);
        QCOMPARE(json.toArray().at(1).toString(), reason);
    } else {
        QCOMPARE(json.toObject().value("message").toString(), reason);
        QCOMPARE(json.toObject().value("error").toBool(), true);
    }
    // A refused request leaves no trace: not even an empty channel may have been created.
    QCOMPARE(sim->get("/control/chat").json.value("channels").toArray().size(), 0);
}

void TestSimChat::handshakeAndEnvelope()
{
    // A subscribe with time token 0 is answered at once with a cursor and no messages. The
    // messages published after that cursor are the ones a later poll gets.
    const Answer handshake = fetch("GET", subscribePath("0"));
    QCOMPARE(handshake.status, 200);
    const QJsonObject cursor = handshake.json().toObject().value("t").toObject();
    QVERIFY(isDigits(cursor.value("t").toString()));
    QCOMPARE(cursor.value("r").toInt(), 1);
    QCOMPARE(handshake.json().toObject().value("m").toArray(), QJsonArray());

    QNetworkReply *poll = start("GET", subscribePath(cursor.value("t").toString()));
    // The request needs a running event loop to go out, and QTRY_COMPARE provides one while it
    // retries. Publishing before the poll is held would test the replay below instead of a
    // delivery to a waiting client.
    QTRY_COMPARE(waiting(), 1);
    // Published as u-2 while the subscriber is u-1, so the "i" checked below can only be the
    // sender.
    const Answer sent = fetch("POST", publishPath() + "?uuid=u-2", "{\"a\":1}");
    const Answer delivered = finish(poll);
    QCOMPARE(delivered.status, 200);
    const QJsonObject answer = delivered.json().toObject();
    const QString published = sent.json().toArray().at(2).toString();
    // The new cursor is the token of the delivered message, so a poll from there does not get the
    // same message again.
    QCOMPARE(answer.value("t").toObject().value("t").toString(), published);
    const QJsonArray list = answer.value("m").toArray();
    QCOMPARE(list.size(), 1);
    const QJsonObject envelope = list.first().toObject();
    QCOMPARE(envelope.value("d").toObject(), QJsonObject({{"a", 1}}));
    QCOMPARE(envelope.value("c").toString(), "room");
    QCOMPARE(envelope.value("i").toString(), "u-2");
    QCOMPARE(envelope.value("k").toString(), sim->chatSubscribeKey());
    QCOMPARE(envelope.value("p").toObject().value("t").toString(), published);

    // From an older cursor, what is newer comes at once.
    const Answer replay = fetch("GET", subscribePath(cursor.value("t").toString()));
    QCOMPARE(replay.json().toObject().value("m").toArray().size(), 1);
}

void TestSimChat::holdEndsIdleLongPoll()
{
    // Shortens the hold to 200 ms. The value after a reset is 280000 ms, far beyond the 10 seconds
    // finish waits.
    QVERIFY(sim->post("/control/chat/settings", {{"hold_ms", 200}}).ok());
    const QString cursor = fetch("GET", subscribePath("0"))
                               .json()
                               .toObject()
                               .value("t")
                               .toObject()
                               .value("t")
                               .toString();
    const Answer idle = fetch("GET", subscribePath(cursor));
    QCOMPARE(idle.status, 200);
    // An idle poll hands the cursor back unchanged, so the client can go on from it without
    // missing a message.
    QCOMPARE(idle.json().toObject().value("t").toObject().value("t").toString(), cursor);
    QCOMPARE(idle.json().toObject().value("m").toArray(), QJsonArray());
    // The settings call can refuse as well: 17 as the next time token lies far below a cursor of
    // at least 17 digits.
    QVERIFY(!sim->post("/control/chat/settings", {{"next_timetoken", 17}}).ok());
}

void TestSimChat::closeSendsTheSystemMessage()
{
    // A close must name its channel, so an empty request is refused.
    QVERIFY(!sim->post("/control/chat/close", {}).ok());
    const QString cursor = fetch("GET", subscribePath("0"))
                               .json()
                               .toObject()
                               .value("t")
                               .toObject()
                               .value("t")
                               .toString();
    QNetworkReply *poll = start("GET", subscribePath(cursor));
    QTRY_COMPARE(waiting(), 1);
    const SimServer::Reply closed = sim->post("/control/chat/close", {{"channel", "room"}});
    QVERIFY(closed.ok());
    const Answer delivered = finish(poll);
    const QJsonObject envelope
        = delivered.json().toObject().value("m").toArray().first().toObject();
    // The close answers with the token of the message it sent, which ties the delivered envelope
    // to this call.
    QCOMPARE(envelope.value("p").toObject().value("t").toString(),
             closed.json.value("timetoken").toString());
    const QJsonObject message = envelope.value("d").toObject();
    // keys() lists in alphabetical order. Comparing the whole list also rules out extra members.
    QCOMPARE(message.keys(), QStringList({"clientname", "messagetxt", "timestamp"}));
    QCOMPARE(message.value("clientname").toString(), "Jorvessen System");
    QCOMPARE(message.value("messagetxt").toString(), "Channel Closed");
    const QDateTime when
        = QDateTime::fromString(message.value("timestamp").toString(), Qt::ISODate);
    // Checked by itself because ISO text without a zone is read as local time, which on a machine
    // set to UTC would look right below.
    QVERIFY(message.value("timestamp").toString().endsWith('Z'));
    QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    const QJsonObject room
        = sim->get("/control/chat").json.value("channels").toArray().first().toObject();
    QVERIFY(room.value("closed").toBool());
}

void TestSimChat::failNextSubscribes()
{
    // The count of 2 is used up by subscribes only: the first gets 502, the publish between them
    // gets 200, the second subscribe gets 502 and the third 200.
    QVERIFY(sim->post("/control/chat/fail", {{"count", 2}, {"status", 502}}).ok());
    QCOMPARE(fetch("GET", subscribePath("0")).status, 502);
    QCOMPARE(fetch("POST", publishPath(), "1").status, 200);
    QCOMPARE(fetch("GET", subscribePath("0")).status, 502);
    QCOMPARE(fetch("GET", subscribePath("0")).status, 200);
    QVERIFY(!sim->post("/control/chat/fail", {{"count", 0}}).ok());
}

void TestSimChat::historyNewestWindowOldestFirst()
{
    // The messages are the numbers 0 to 104, so a message's value is also its place in the
    // history.
    for (int i = 0; i < 105; ++i)
        QCOMPARE(fetch("POST", publishPath() + "?uuid=u-3", QByteArray::number(i)).status, 200);
    const Answer all
        = fetch("GET", "/v3/history/sub-key/" + sub + "/channel/room?max=500&include_uuid=true");
    QCOMPARE(all.status, 200);
    const QJsonObject answer = all.json().toObject();
    QCOMPARE(answer.value("status").toInt(), 200);
    // The default of true makes a missing "error" member fail.
    QCOMPARE(answer.value("error").toBool(true), false);
    const QJsonArray list = answer.value("channels").toObject().value("room").toArray();
    // max=500 is cut to 100 entries. The newest 100 of 105 are kept, so the window runs from 5 to
    // 104, oldest first.
    QCOMPARE(list.size(), 100);
    QCOMPARE(list.first().toObject().value("message").toInt(), 5);
    QCOMPARE(list.last().toObject().value("message").toInt(), 104);
    QCOMPARE(list.first().toObject().value("uuid").toString(), "u-3");
    // Compared as text, which orders tokens like numbers as long as they have the same length.
    QVERIFY(list.first().toObject().value("timetoken").toString()
            < list.last().toObject().value("timetoken").toString());

    const Answer two = fetch("GET", "/v3/history/sub-key/" + sub + "/channel/room,empty?max=2");
    const QJsonObject channels = two.json().toObject().value("channels").toObject();
    // A channel without messages is left out of the answer; it does not appear with an empty list.
    QCOMPARE(channels.keys(), QStringList {"room"});
    QCOMPARE(channels.value("room").toArray().size(), 2);
    // Senders are listed only on request, and this call did not ask for include_uuid.
    QVERIFY(!channels.value("room").toArray().first().toObject().contains("uuid"));
}

void TestSimChat::leaveAnswerAndRecord()
{
    // The channel list is split at its comma before a%2Fb is decoded. In the query %2B must become
    // a plus and %20 a space.
    const Answer left = fetch("GET", "/v2/presence/sub-key/" + sub
                                         + "/channel/room,a%2Fb/leave?uuid=u%2B4&auth=k%20y");
    QCOMPARE(left.status, 200);
    QCOMPARE(
        left.json().toObject(),
        QJsonObject(
            {{"status", 200}, {"message", "OK"}, {"action", "leave"}, {"service", "Presence"}}));
    const QJsonArray leaves = sim->get("/control/chat").json.value("leaves").toArray();
    // One leave call is recorded once for each channel, in the order of the path, so index 1 is
    // a/b.
    QCOMPARE(leaves.size(), 2);
    QCOMPARE(leaves[1].toObject(),
             QJsonObject({{"channel", "a/b"}, {"uuid", "u+4"}, {"auth", "k y"}}));
    QCOMPARE(
        sim->requests("chat").last().toObject().value("params").toObject().value("auth").toString(),
        "k y");
}

void TestSimChat::resetForgetsTheChat()
{
    // The test changes a setting, a channel and the leave list first, so that the reset below has
    // something of each to clear.
    QVERIFY(sim->post("/control/chat/settings", {{"hold_ms", 100}}).ok());
    QCOMPARE(fetch("POST", publishPath(), "1").status, 200);
    QCOMPARE(fetch("GET", "/v2/presence/sub-key/" + sub + "/channel/room/leave?uuid=u").status,
             200);
    QVERIFY(sim->reset());
    const QJsonObject state = sim->get("/control/chat").json;
    QCOMPARE(state.value("channels").toArray().size(), 0);
    QCOMPARE(state.value("leaves").toArray().size(), 0);
    // The reset restores settings too, or the short hold of one test would end the long polls of
    // the next too early.
    QCOMPARE(state.value("hold_ms").toInt(), 280000);
}

// Runs without a GUI but with an application object, which the network access manager and the
// event loops need.
QTEST_GUILESS_MAIN(TestSimChat)
#include "test_sim_chat.moc"
