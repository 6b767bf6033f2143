// The chat inside the alert popup against the reference server's chat
// service: the alert's channel and the client's identity on every request,
// own and others' messages, text that must not turn into markup, local
// times, the closing system message, retries of a failed start, sending,
// and nothing left running or delivered once a popup is gone.
#include "alerts/alert_popup.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "platform/pubnub_qt.h"
#include "tests/support/logcapture.h"
#include "tests/support/simserver.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QUuid>
#include <QtTest>
#include <ctime>
#include <memory>

namespace {

const QString aliceId = QStringLiteral("cl-alice");
const QString aliceName = QStringLiteral("Alice Larsen");
const QString bobId = QStringLiteral("cl-bob");
const QString bobName = QStringLiteral("Bob Hansen");
// Mixed case matters here: requests must carry this ID in lower case as their auth value, so a
// client that sent it unchanged would fail the comparisons with systemId.toLower().
const QString systemId = QStringLiteral("SYS-Demo-0001");
const QString loading = QStringLiteral("Alert chat is loading, please wait");
const QString closedText = QStringLiteral("This chat is closed.");

// A chat line as another client writes it.
QString chatLine(const QString &text, const QString &name = bobName,
                 const QString &timestamp = QStringLiteral("2018-06-05T13:45:00Z"))
{
    // QJsonObject keeps its keys sorted, so the compact text has clientname, messagetxt and
    // timestamp in that order. Quotes are escaped for JSON only; markup characters go out as they
    // are.
    const QJsonObject line {{"clientname", name}, {"messagetxt", text}, {"timestamp", timestamp}};
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

template<typename T> T *child(QWidget *w, const char *name)
{
    // findChild searches the whole widget tree and gives null when no child has both this type and
    // this object name. The helpers below use the result unchecked, so renaming a widget in the
    // popup crashes the tests rather than failing them.
    return w->findChild<T *>(QString::fromLatin1(name));
}

QTextEdit *area(alert_popup *popup)
{
    return child<QTextEdit>(popup, "AppendBox");
}
QLineEdit *replyBox(alert_popup *popup)
{
    return child<QLineEdit>(popup, "replyTextBox");
}
QPushButton *sendButton(alert_popup *popup)
{
    return child<QPushButton>(popup, "replyButton");
}

// The bubble a text is drawn in, told by the style block's background.
QString bubbleOf(alert_popup *popup, const QString &fragment)
{
    // Only the first block that contains the fragment counts, so fragments must be unique within a
    // test. An undrawn text gives an empty string, which lets QTRY_COMPARE poll until the message
    // arrives; an unexpected colour is returned by name so that the failure message shows it.
    for (QTextBlock b = area(popup)->document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().contains(fragment))
            continue;
        const QString colour = b.blockFormat().background().color().name();
        if (colour == "#e0e8fc")
            return "bubble-you";
        if (colour == "#fff3dd")
            return "bubble-them";
        return colour;
    }
    return QString();
}

bool hasMarkup(const QTextDocument *doc)
{
    // Walks every run of equal formatting in every block. Bold is left out of the check because
    // the sender's name is legitimately drawn bold.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() || format.fontItalic() || format.fontUnderline())
                return true;
        }
    }
    return false;
}

void dropDeleted()
{
    // Objects given to deleteLater() normally live until control returns to the event loop.
    // Sending their events here destroys them at once, so a test can check directly afterwards
    // that a popup is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Drives real popups against one simulated server that lives for the whole run. Before each test,
// and each data row, init() resets the server, restores Alice's identity and picks a new channel;
// open() then creates popups on that channel. The tests compare what the popup draws with what the
// server recorded, and cleanup() removes the popups and waits until no long-poll is left on the
// channel.
class AlertChatTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void joinsTheAlertsChannel_data();
    void joinsTheAlertsChannel();
    void ownAndOthersMessages();
    void twoClientsChat();
    void textShowsLiterally_data();
    void textShowsLiterally();
    void messagetoStruct_data();
    void messagetoStruct();
    void makeJsonMessage();
    void historyDrawnOnJoin();
    void emptyHistorySaysNoMessagesYet();
    void wrongShapesSkipped();
    void historyNotAList();
    void systemMessageClosesChat();
    void messagesAreAppended();
    void newestMessagesKept();
    void longHistoryDrawnInSlices();
    void floodInOneAnswer();
    void instantAnswersNotAskedInALoop();
    void retries_data();
    void retries();
    void emptyReplyPublishesNothing_data();
    void emptyReplyPublishesNothing();
    void dismissDuringRetryWait();
    void goneLeavesNothingRunning_data();
    void goneLeavesNothingRunning();
    void messageOnItsWayWhenDismissed();

private:
    alert_popup *open(bool old = false);
    void become(const QString &id, const QString &name) const;
    bool publishAs(const QString &line) const;
    void send(alert_popup *popup, const QString &text) const;
    QJsonObject chat() const { return sim->get("/control/chat").json; }
    bool listening(const QString &uuid) const;
    // Counts the parked long-polls of all clients on this test's channel, whereas listening() asks
    // about one client.
    int waitingOnChannel() const;
    QJsonArray leaves() const;
    QJsonArray chatRequests(const QString &pathPrefix = QString()) const;
    int handshakes() const;
    QJsonArray published() const;
    bool failSubscribes(int count) const;

    std::unique_ptr<SimServer> sim;
    QTemporaryDir dir;
    // The channel that open() hands to the alert and by which the helpers filter the server's
    // record. A test that wants another one must set it before calling open().
    QString channel;
    // Guarded pointers, because a popup may be dismissed or deleted by the test itself. Its entry
    // then reads null and cleanup() does not delete it a second time.
    QList<QPointer<alert_popup>> popups;
};

void AlertChatTest::initTestCase()
{
    // Times are shown in local time: nine hours ahead of UTC, no summer time.
    qputenv("TZ", "JST-9");
    // POSIX zone strings count hours west of Greenwich as positive, hence the minus for a zone
    // ahead of UTC. tzset() makes the C library take up the new value. The usual 13:45 UTC
    // therefore shows as 22:45, or 10:45 PM.
    tzset();
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    const QString defaults = dir.filePath("jconfig.ini");
    QVERIFY(sim->writeDefaultsFile(defaults));
    Deployment::setDefaultsFile(defaults);
}

void AlertChatTest::init()
{
    // Tests count requests, handshakes and leaves from zero, so the record must be emptied before
    // every data row as well as every test.
    QVERIFY(sim->reset());
    svar::systemID = systemId;
    // The identity is process-wide state and twoClientsChat() leaves it set to Bob, so it has to
    // be put back each time.
    become(aliceId, aliceName);
    // With a channel of its own, a test cannot pick up messages or leaves that belong to another
    // one.
    channel = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The service records a long-poll when it lets it go: the next test's
// record must not receive this one's.
void AlertChatTest::cleanup()
{
    // Deleting a null pointer does nothing, so popups that are already gone need no test here.
    for (const QPointer<alert_popup> &popup : popups)
        delete popup.data();
    popups.clear();
    dropDeleted();
    QTRY_COMPARE(waitingOnChannel(), 0);
}

alert_popup *AlertChatTest::open(bool old)
{
    alert_info alert;
    alert.alertid = QStringLiteral("al-1");
    // The alert's initid is what the chat uses as its channel name, which ties the popup to the
    // helpers that filter by channel.
    alert.initid = channel;
    alert.clientname = bobName;
    alert.alertgroupname = QStringLiteral("Fire Alert");
    alert.message = QStringLiteral("Smoke in the east stairwell");
    alert.chat = true;
    // The popup has no parent, so nothing else deletes it: it lives until it is dismissed, the
    // test deletes it or cleanup() does.
    auto *popup = new alert_popup(nullptr, alert, QPixmap(), old, true);
    // Milliseconds. It is set before the event loop runs again, and keeps the tests that go
    // through several failed starts short.
    popup->setChatRetryInterval(20);
    popup->show();
    popups.append(popup);
    return popup;
}

void AlertChatTest::become(const QString &id, const QString &name) const
{
    // This affects popups opened afterwards. One that is already open must keep the identity it
    // started with, which twoClientsChat() relies on when Alice sends after the switch to Bob.
    svar::cid = id;
    svar::cname = name;
}

// Publishes a line as another client of the channel (bob) and waits for
// the service's answer.
bool AlertChatTest::publishAs(const QString &line) const
{
    pubnub_qt other(sim->chatPublishKey(), sim->chatSubscribeKey());
    other.set_uuid(bobId);
    other.set_auth(systemId.toLower());
    // The spy is connected before the publish starts so that the outcome cannot be missed. If the
    // publish is not accepted, the chain below ends at once instead of waiting ten seconds, and an
    // outcome other than PNR_OK also counts as failure.
    QSignalSpy done(&other, &pubnub_qt::outcome);
    return other.publish(channel, line) == PNR_STARTED && done.wait(10000)
           && done.first().first().value<pubnub_res>() == PNR_OK;
}

void AlertChatTest::send(alert_popup *popup, const QString &text) const
{
    // Goes through the reply box and the Return key as a user would, so the popup's own input
    // handling is part of what is tested.
    replyBox(popup)->setText(text);
    QTest::keyClick(replyBox(popup), Qt::Key_Return);
}

// A long-poll of that client is parked on the channel: history is done and
// the chat listens.
bool AlertChatTest::listening(const QString &uuid) const
{
    for (const QJsonValue &waiter : chat().value("waiting").toArray()) {
        const QJsonObject w = waiter.toObject();
        // Both must match: two clients can wait on the same channel, and the popup under test is
        // only ready when its own poll is there.
        if (w.value("uuid").toString() == uuid && w.value("channels").toArray().contains(channel))
            return true;
    }
    return false;
}

int AlertChatTest::waitingOnChannel() const
{
    int count = 0;
    for (const QJsonValue &waiter : chat().value("waiting").toArray())
        count += waiter.toObject().value("channels").toArray().contains(channel) ? 1 : 0;
    return count;
}

QJsonArray AlertChatTest::leaves() const
{
    QJsonArray out;
    for (const QJsonValue &leave : chat().value("leaves").toArray()) {
        // Leaves of other channels are passed over. A popup that leaves its chat is expected to
        // add two entries here.
        if (leave.toObject().value("channel").toString() == channel)
            out.append(leave);
    }
    return out;
}

QJsonArray AlertChatTest::chatRequests(const QString &pathPrefix) const
{
    QJsonArray out;
    for (const QJsonValue &entry : sim->requests("chat")) {
        // The default empty prefix matches every path. The record is not filtered by channel and
        // also holds the publishes made by publishAs().
        if (entry.toObject().value("path").toString().startsWith(pathPrefix))
            out.append(entry);
    }
    return out;
}

int AlertChatTest::handshakes() const
{
    int count = 0;
    // A subscribe with time token 0 asks for a starting point, while later polls carry the token
    // they were given. The count therefore equals the number of attempts to start the chat. The
    // comparison adds 0 or 1.
    for (const QJsonValue &entry : chatRequests("/v2/subscribe/"))
        count += entry.toObject().value("params").toObject().value("tt").toString() == "0";
    return count;
}

// The messages of the channel as the service holds them, oldest first.
QJsonArray AlertChatTest::published() const
{
    // A channel the service does not know yet gives an empty list, so a test must wait for the
    // expected size before it takes the first message.
    for (const QJsonValue &entry : chat().value("channels").toArray()) {
        if (entry.toObject().value("channel").toString() == channel)
            return entry.toObject().value("messages").toArray();
    }
    return {};
}

bool AlertChatTest::failSubscribes(int count) const
{
    // The next subscribes are answered with status 500, handshakes included. It has to be called
    // before open(), or the first start may already have succeeded.
    return sim->post("/control/chat/fail", {{"count", count}, {"status", 500}}).ok();
}

void AlertChatTest::joinsTheAlertsChannel_data()
{
    QTest::addColumn<QString>("initid");
    // An empty value keeps the random UUID that init() chose.
    QTest::newRow("alert id") << QString();
    // Unencoded, the slash would split the path, the question mark and the hash would end it, and
    // the percent sign would be read as the start of an escape.
    QTest::newRow("characters a path must carry encoded") << QString("al/7 x+y?z#1%");
}

void AlertChatTest::joinsTheAlertsChannel()
{
    QFETCH(QString, initid);
    if (!initid.isEmpty())
        channel = initid;
    // Capturing starts before the popup exists, because the lines checked at the end are logged
    // while the chat starts.
    LogCapture log;
    alert_popup *popup = open();
    QTRY_VERIFY(listening(aliceId));
    // Every stage adds its own kind of request: starting gives the subscribe and the history, this
    // the publish, and dismissing the leaves. Waiting for each result before going on makes the
    // record complete when it is read.
    send(popup, "on my way");
    QTRY_COMPARE(published().size(), 1);
    popup->dismiss();
    QTRY_COMPARE(leaves().size(), 2);

    const QJsonArray record = sim->requests("chat");
    QSet<QString> kinds;
    for (const QJsonValue &entry : record) {
        const QJsonObject request = entry.toObject();
        const QString path = request.value("path").toString();
        const QJsonObject params = request.value("params").toObject();
        // Paths start with a slash, so field 0 is empty and fields 1 and 2 name the call:
        // v2/subscribe, for example, or publish followed by the publish key.
        kinds.insert(path.section('/', 1, 2));
        // The raw channel name is searched for, so this also shows that the encoded characters
        // arrived as the original ones. The second form covers paths that end with the channel.
        QVERIFY2(path.contains("/" + channel + "/") || path.endsWith("/" + channel),
                 qPrintable(path));
        QCOMPARE(params.value("uuid").toString(), aliceId);
        QCOMPARE(params.value("auth").toString(), systemId.toLower());
    }
    QCOMPARE(kinds, (QSet<QString> {"v2/subscribe", "v3/history",
                                    "publish/" + sim->chatPublishKey(), "v2/presence"}));
    for (const QJsonValue &leave : leaves()) {
        QCOMPARE(leave.toObject().value("uuid").toString(), aliceId);
        QCOMPARE(leave.toObject().value("auth").toString(), systemId.toLower());
    }
    QCOMPARE(published().first().toObject().value("uuid").toString(), aliceId);
    QVERIFY(log.contains("CHANNEL -> " + channel));
    QVERIFY(log.contains("AUTH ID ->"));
    // The log may say that an authorisation ID is set but not its value, neither in the lower-case
    // form that is sent nor in the original spelling.
    QVERIFY2(!log.contains(systemId.toLower()), "the authorisation key was logged");
    QVERIFY(!log.contains(systemId));
}

void AlertChatTest::ownAndOthersMessages()
{
    alert_popup *popup = open();
    QTRY_VERIFY(listening(aliceId));
    send(popup, "on my way");
    // The box is emptied as soon as the message is sent, before any answer from the service.
    QVERIFY(replyBox(popup)->text().isEmpty());
    // Drawn only when it comes back through the channel.
    QTRY_COMPARE(bubbleOf(popup, "on my way"), QString("bubble-you"));
    QVERIFY(publishAs(chatLine("the stairs are clear")));
    QTRY_COMPARE(bubbleOf(popup, "the stairs are clear"), QString("bubble-them"));

    const QString shown = area(popup)->toPlainText();
    // Order in the chat area follows the order in the channel.
    QVERIFY(shown.indexOf("on my way") < shown.indexOf("the stairs are clear"));
    QVERIFY(shown.contains(bobName + " at 06/05/18 10:45 PM:"));
    QVERIFY(!shown.contains(loading));

    // What went out: the chat message with this client's name and the time
    // in UTC.
    const QJsonObject mine = published().first().toObject().value("message").toObject();
    // keys() comes back sorted, so the comparison does not depend on the order of writing, and an
    // additional key would fail it.
    QCOMPARE(mine.keys(), (QStringList {"clientname", "messagetxt", "timestamp"}));
    QCOMPARE(mine.value("clientname").toString(), aliceName);
    QCOMPARE(mine.value("messagetxt").toString(), QString("on my way"));
    const QDateTime sent = QDateTime::fromString(mine.value("timestamp").toString(), Qt::ISODate);
    QVERIFY(mine.value("timestamp").toString().endsWith('Z'));
    QVERIFY(qAbs(sent.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // The expected time is derived from the timestamp that was sent, not from the clock now, so a
    // minute that turns during the test does no harm.
    QVERIFY(shown.contains(aliceName + " at " + sent.toLocalTime().toString("MM/dd/yy hh:mm AP")));
}

// Two clients of one process, each with its own identity, in one alert's
// chat: each sees both messages, its own on the right.
void AlertChatTest::twoClientsChat()
{
    alert_popup *alice = open();
    // The switch happens between the two openings: the first popup belongs to Alice, the second to
    // Bob.
    become(bobId, bobName);
    alert_popup *bob = open();
    QTRY_VERIFY(listening(aliceId));
    QTRY_VERIFY(listening(bobId));

    send(alice, "I am at the front desk");
    // Bob answers only after Alice's line has reached him. That fixes the order in the channel,
    // which the checks on lines[0] and lines[1] need.
    QTRY_VERIFY(area(bob)->toPlainText().contains("I am at the front desk"));
    send(bob, "Coming down");
    QTRY_VERIFY(area(alice)->toPlainText().contains("Coming down"));
    QTRY_VERIFY(area(bob)->toPlainText().contains("Coming down"));

    QCOMPARE(bubbleOf(alice, "I am at the front desk"), QString("bubble-you"));
    QCOMPARE(bubbleOf(alice, "Coming down"), QString("bubble-them"));
    QCOMPARE(bubbleOf(bob, "I am at the front desk"), QString("bubble-them"));
    QCOMPARE(bubbleOf(bob, "Coming down"), QString("bubble-you"));
    const QJsonArray lines = published();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].toObject().value("uuid").toString(), aliceId);
    QCOMPARE(lines[1].toObject().value("uuid").toString(), bobId);
    QCOMPARE(lines[1].toObject().value("message").toObject().value("clientname").toString(),
             bobName);
    for (alert_popup *popup : {alice, bob}) {
        const QString shown = area(popup)->toPlainText();
        // Exactly once: the sender's own line must not be drawn both on sending and again when it
        // comes back.
        QCOMPARE(shown.count("I am at the front desk"), 1);
        QCOMPARE(shown.count("Coming down"), 1);
    }
}

void AlertChatTest::textShowsLiterally_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("angle brackets") << bobName << "a < b > c";
    QTest::newRow("markup in the text") << bobName << "<i>slanted</i> <u>under</u>";
    QTest::newRow("link in the text") << bobName << "<a href=\"http://example.invalid\">x</a>";
    // Entities must appear exactly as typed. If they were decoded, the text &lt; would show as an
    // angle bracket.
    QTest::newRow("entities in the text") << bobName << "&lt; &amp; &#65; \"q\" 'a'";
    QTest::newRow("markup in the name") << "<i>Mallory</i>"
                                        << "hello";
    // If this name reached the document unescaped, it would end the bold run and the bubble around
    // it and leave a link behind.
    QTest::newRow("name closes the markup") << "</b></div><a href=\"x\">Eve</a>"
                                            << "hello";
    QTest::newRow("entity in the name") << "Tom &amp; Jerry's"
                                        << "hello";
}

void AlertChatTest::textShowsLiterally()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    alert_popup *popup = open();
    QTRY_VERIFY(listening(aliceId));
    QVERIFY(publishAs(chatLine(text, name)));
    QTRY_VERIFY(area(popup)->toPlainText().contains(name + " at 06/05/18 10:45 PM:"));

    const QString shown = area(popup)->toPlainText();
    QVERIFY2(shown.contains(text), qPrintable(shown));
    QVERIFY(!hasMarkup(area(popup)->document()));
    QCOMPARE(bubbleOf(popup, text), QString("bubble-them"));
    // The name is still drawn bold, the message not.
    QTextCursor cursor = area(popup)->document()->find(name);
    // find() selects the match and puts the position at its end, and charFormat() describes the
    // character before the position. This therefore checks the last character of the name.
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
    cursor = area(popup)->document()->find(text);
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Normal));
}

void AlertChatTest::messagetoStruct_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString ts("2018-06-05T13:45:00Z");
    QTest::newRow("chat message") << chatLine("hi", bobName, ts) << true << bobName << "hi"
                                  << "06/05/18 10:45 PM";
    QTest::newRow("morning") << chatLine("hi", bobName, "2018-06-05T02:05:00Z") << true << bobName
                             << "hi"
                             << "06/05/18 11:05 AM";
    // 20:00 UTC plus nine hours is 05:00 on the following day, so the date has to be converted
    // along with the time.
    QTest::newRow("next day in local time")
        << chatLine("hi", bobName, "2018-06-05T20:00:00Z") << true << bobName << "hi"
        << "06/06/18 05:00 AM";
    // The text comes back ready for insertion into HTML, so whoever draws it must not escape it
    // again.
    QTest::newRow("text escaped") << chatLine("<b>&</b>", bobName, ts) << true << bobName
                                  << "&lt;b&gt;&amp;&lt;/b&gt;"
                                  << "06/05/18 10:45 PM";
    // A time that cannot be parsed, or none at all as in the next row, does not cost the message:
    // it stays valid and its display time is empty.
    QTest::newRow("time not a date")
        << chatLine("hi", bobName, "yesterday") << true << bobName << "hi"
        << "";
    QTest::newRow("no time") << "{\"clientname\":\"Bob\",\"messagetxt\":\"hi\"}" << true << "Bob"
                             << "hi"
                             << "";
    QTest::newRow("no text") << "{\"clientname\":\"Bob\",\"timestamp\":\"" + ts + "\"}" << false
                             << ""
                             << ""
                             << "";
    QTest::newRow("no name") << "{\"messagetxt\":\"hi\"}" << false << ""
                             << ""
                             << "";
    QTest::newRow("name a number") << "{\"clientname\":7,\"messagetxt\":\"hi\"}" << false << ""
                                   << ""
                                   << "";
    // A timestamp of the wrong JSON type makes the whole line invalid, unlike one that is missing
    // or is text that cannot be parsed.
    QTest::newRow("time a number")
        << "{\"clientname\":\"Bob\",\"messagetxt\":\"hi\",\"timestamp\":1528206300}" << false << ""
        << ""
        << "";
    QTest::newRow("a list") << "[\"Bob\",\"hi\"]" << false << ""
                            << ""
                            << "";
    QTest::newRow("a string") << "\"hello\"" << false << ""
                              << ""
                              << "";
    QTest::newRow("not JSON") << "{\"clientname\":" << false << ""
                              << ""
                              << "";
    const QString cut = QString::fromUtf8(" \u2026 (message cut)");
    // 2048 characters is the longest text shown whole; the mark is not added at exactly that
    // length.
    QTest::newRow("text as long as is shown")
        << chatLine(QString(2048, 'a'), bobName, ts) << true << bobName << QString(2048, 'a')
        << "06/05/18 10:45 PM";
    QTest::newRow("longer text cut with a mark")
        << chatLine(QString(8192, 'a'), bobName, ts) << true << bobName << QString(2048, 'a') + cut
        << "06/05/18 10:45 PM";
    // The emoji takes two UTF-16 units, here the 2048th and 2049th. A cut after 2048 would leave
    // half a character, so the text stops at 2047.
    QTest::newRow("cut before a character pair")
        << chatLine(QString(2047, 'a') + QString::fromUtf8("\U0001F525") + "b", bobName, ts) << true
        << bobName << QString(2047, 'a') + cut << "06/05/18 10:45 PM";
    // The limit applies to the raw text: 2048 brackets are kept and then grow to 8192 characters
    // as entities. Escaping first would leave only 512 of them, and a cut could fall inside an
    // entity.
    QTest::newRow("cut before escaping")
        << chatLine(QString(3000, '<'), bobName, ts) << true << bobName
        << QString("&lt;").repeated(2048) + cut << "06/05/18 10:45 PM";
}

void AlertChatTest::messagetoStruct()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const alert_popup::ChatMessage message = alert_popup::messagetoStruct(line);
    QCOMPARE(message.valid, valid);
    // For a line that is refused only the flag is defined by this test; the empty columns of those
    // rows are never compared.
    if (!valid)
        return;
    QCOMPARE(message.clientname, name);
    QCOMPARE(message.text, text);
    QCOMPARE(message.displayTime, shown);
    // The display time is empty exactly when there is no valid date behind it.
    QCOMPARE(message.dateTime.isValid(), !shown.isEmpty());
}

void AlertChatTest::makeJsonMessage()
{
    alert_popup *popup = open();
    // The name written is the client's own, not the one in the alert, which is Bob's. Angle
    // brackets stay as they are, since escaping for display happens when a message is read.
    QCOMPARE(popup->makeJsonMessage("say \"hi\" <now>", "2018-06-05T13:45:00Z"),
             QString("{\"clientname\":\"Alice Larsen\",\"messagetxt\":\"say \\\"hi\\\" "
                     "<now>\",\"timestamp\":\"2018-06-05T13:45:00Z\"}"));
}

void AlertChatTest::historyDrawnOnJoin()
{
    QVERIFY(publishAs(chatLine("first")));
    // publishAs() sends with Bob's uuid whatever name the line carries, and this line is still
    // expected in the own-message bubble. The side is thus decided by clientname, not by the
    // sender's uuid.
    QVERIFY(publishAs(chatLine("second", aliceName)));
    alert_popup *popup = open();
    QTRY_VERIFY(listening(aliceId));
    QTRY_VERIFY(area(popup)->toPlainText().contains("second"));
    QCOMPARE(bubbleOf(popup, "first"), QString("bubble-them"));
    QCOMPARE(bubbleOf(popup, "second"), QString("bubble-you"));
    QVERIFY(publishAs(chatLine("third")));
    QTRY_VERIFY(area(popup)->toPlainText().contains("third"));
    const QString shown = area(popup)->toPlainText();
    QVERIFY(shown.indexOf("first") < shown.indexOf("second"));
    QVERIFY(shown.indexOf("second") < shown.indexOf("third"));
    // A message from the history must not be drawn again when the long-poll takes over.
    QCOMPARE(shown.count("second"), 1);
}

void AlertChatTest::emptyHistorySaysNoMessagesYet()
{
    alert_popup *popup = open();
    QTRY_VERIFY(listening(aliceId));
    QCOMPARE(chatRequests("/v3/history/").size(), 1);
    // Compared as a whole, so the loading notice must be gone too.
    QCOMPARE(area(popup)->toPlainText(), QString("No messages yet"));
    QVERIFY(replyBox(popup)->isEnabled());
    QVERIFY(publishAs(chatLine("first live message")));
    QTRY_VERIFY(area(popup)->toPlainText().contains("first live message"));
    QVERIFY(!area(popup)->toPlainText().contains("No messages yet"));
}

// Lines that are not chat messages are logged and passed over; the chat
// goes on.
void AlertChatTest::wrongShapesSkipped()
{
    // Published before the popup opens, so this malformed line comes through the history. Its log
    // entry falls before the capture below and is not among the four counted.
    QVERIFY(publishAs("[1,2,3]"));
    alert_popup *popup = open();
    QTRY_VERIFY(listening(aliceId));
    LogCapture log;
    for (const QString &line :
         {QString("\"plain text\""), QString("42"), QString("{\"clientname\":\"Bob\"}"),
          QString("{\"clientname\":[\"Jorvessen System\"],\"messagetxt\":\"Channel Closed\"}")})
        QVERIFY(publishAs(line));
    // The valid line goes last. Messages are handled in order, so once it is visible the four
    // before it have been dealt with and the log can be counted. The last of those four resembles
    // the closing message, but its name is a list, so it must not close the chat.
    QVERIFY(publishAs(chatLine("still here")));
    QTRY_VERIFY(area(popup)->toPlainText().contains("still here"));
    QCOMPARE(log.count("Chat message skipped"), 4);
    QVERIFY(popup->isVisible());
    QVERIFY(replyBox(popup)->isEnabled());
    QVERIFY(!area(popup)->toPlainText().contains(closedText));
    QTRY_VERIFY(listening(aliceId));
    QCOMPARE(leaves().size(), 0);
}

void AlertChatTest::historyNotAList()
{
    QVERIFY(publishAs(chatLine("earlier")));
    const QString body
        = QString("{\"status\":200,\"error\":false,\"channels\":{\"%1\":{\"x\":1}}}").arg(channel);
    // Prepared after the publish and before open(), so that the popup's history request receives
    // this answer. It is well-formed JSON, but the channel holds an object where a list of
    // messages belongs.
    QVERIFY(sim->failNext("v3/history/*", 1, "body", 200, {{"server", "chat"}, {"body", body}}));
    LogCapture log;
    alert_popup *popup = open();
    QTRY_VERIFY(listening(aliceId));
    QVERIFY(log.contains("Chat answer skipped"));
    // The unusable answer is not taken for an empty history: the loading notice stays until a live
    // message replaces it.
    QCOMPARE(area(popup)->toPlainText(), loading);
    QVERIFY(publishAs(chatLine("later")));
    QTRY_VERIFY(area(popup)->toPlainText().contains("later"));
    QVERIFY(replyBox(popup)->isEnabled());
    QCOMPARE(leaves().size(), 0);
}

void AlertChatTest::systemMessageClosesChat()
{
    alert_popup *popup = open();
    QTRY_VERIFY(listening(aliceId));
    QVERIFY(publishAs(chatLine("before")));
    QTRY_VERIFY(area(popup)->toPlainText().contains("before"));
    // Unsent text, to show that closing clears the reply box as well as disabling it.
    replyBox(popup)->setText("half typed");
    QVERIFY(sim->post("/control/chat/close", {{"channel", channel}}).ok());

    QTRY_VERIFY(area(popup)->toPlainText().endsWith(closedText));
    QVERIFY(area(popup)->toPlainText().contains("before"));
    QVERIFY(!area(popup)->toPlainText().contains("Channel Closed"));
    QVERIFY(!replyBox(popup)->isEnabled());
    QVERIFY(replyBox(popup)->text().isEmpty());
    QVERIFY(!sendButton(popup)->isEnabled());
    QVERIFY(popup->isVisible());
    // The popup stays on screen but has left the channel. Waiting here until its requests have
    // settled also gives the count below a fixed base.
    QTRY_COMPARE(leaves().size(), 2);
    QTRY_COMPARE(waitingOnChannel(), 0);

    // Nothing more reaches a closed chat.
    const QString shown = area(popup)->toPlainText();
    const int requests = sim->requests("chat").size();
    QVERIFY(publishAs(chatLine("after")));
    QTest::qWait(200);
    QCOMPARE(area(popup)->toPlainText(), shown);
    QCOMPARE(sim->requests("chat").size(), requests + 1); // the test's own publish
}

// Each message is added after what the chat area shows; nothing shown
// before is parsed or laid out again.
void AlertChatTest::messagesAreAppended()
{
    alert_popup *popup = open();
    QTextDocument *document = area(popup)->document();
    // Messages are handed over directly and drawn before the call returns. The event loop does not
    // run in this test, so nothing from the channel can mix in.
    popup->takeChatMessage(chatLine("first"));
    popup->takeChatMessage(chatLine("second", aliceName));
    QList<QList<int>> changes;
    // Connected after the first two messages, because the first one replaces the loading notice
    // and that change is not an append.
    connect(document, &QTextDocument::contentsChange, [&](int at, int removed, int added) {
        changes.append({at, removed, added});
    });
    // The count includes the final paragraph separator, so the end of the text lies at before - 1.
    // An append reports a position from there on and removes nothing; redrawing the whole area
    // would report a change further up or a removal.
    const int before = document->characterCount();
    popup->takeChatMessage(chatLine("third"));
    QVERIFY(!changes.isEmpty());
    for (const QList<int> &change : changes) {
        QVERIFY2(change[0] >= before - 1, qPrintable(QString::number(change[0])));
        QCOMPARE(change[1], 0);
    }
    QCOMPARE(bubbleOf(popup, "first"), QString("bubble-them"));
    QCOMPARE(bubbleOf(popup, "second"), QString("bubble-you"));
    QCOMPARE(bubbleOf(popup, "third"), QString("bubble-them"));
}

void AlertChatTest::newestMessagesKept()
{
    alert_popup *popup = open();
    const int count = alert_popup::ChatShownMessages + 50;
    for (int n = 0; n < count; ++n)
        popup->takeChatMessage(
            chatLine(QString("line %1 end").arg(n), n % 2 ? aliceName : bobName));
    const QTextDocument *document = area(popup)->document();
    QCOMPARE(document->blockCount(), alert_popup::ChatShownMessages);
    QVERIFY(document->begin().text().contains("line 50 end"));
    QVERIFY(document->lastBlock().text().contains(QString("line %1 end").arg(count - 1)));
    QVERIFY(!area(popup)->toPlainText().contains("line 49 end"));
    // Even lines are Bob's and odd ones Alice's, so this checks that removing old blocks leaves
    // the colours of the remaining ones intact.
    QCOMPARE(bubbleOf(popup, "line 50 end"), QString("bubble-them"));
    QCOMPARE(bubbleOf(popup, "line 51 end"), QString("bubble-you"));
    QVERIFY(area(popup)->toPlainText().contains(bobName + " at 06/05/18 10:45 PM:"));
}

// A long history reaches the chat area a slice at a time from the event
// loop, in order; the chat listens once the last is drawn.
void AlertChatTest::longHistoryDrawnInSlices()
{
    const int count = 30;
    for (int n = 0; n < count; ++n)
        QVERIFY(publishAs(chatLine(QString("history %1 end").arg(n))));
    alert_popup *popup = open();
    // With no time allowed, a slice ends after a single message, which makes the steps visible to
    // the sampler below.
    popup->setChatSliceTime(0);
    QSet<int> seen;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout,
            [&]() { seen.insert(area(popup)->document()->blockCount()); });
    // A zero timer fires on each pass of the event loop and records how many blocks the document
    // has between slices.
    sampler.start(0);
    QTRY_VERIFY(area(popup)->toPlainText().contains(QString("history %1 end").arg(count - 1)));
    sampler.stop();
    // One block is also what the notice before the history gives, and 30 is the finished state, so
    // neither proves slicing. Of the 28 sizes in between more than 15 must have been seen; drawing
    // everything at once would show none.
    seen.remove(1);
    seen.remove(count);
    QVERIFY2(seen.size() > count / 2, qPrintable(QString::number(seen.size())));
    const QString shown = area(popup)->toPlainText();
    for (int n = 1; n < count; ++n)
        QVERIFY(shown.indexOf(QString("history %1 end").arg(n - 1))
                < shown.indexOf(QString("history %1 end").arg(n)));
    QTRY_VERIFY(listening(aliceId));
    QVERIFY(publishAs(chatLine("live after the history")));
    QTRY_VERIFY(area(popup)->toPlainText().contains("live after the history"));
}

// One answer holding more messages than are shown: the older ones are not
// drawn, and the system message among them still closes the chat.
void AlertChatTest::floodInOneAnswer()
{
    alert_popup *popup = open();
    popup->setChatSliceTime(0);
    QTRY_VERIFY(listening(aliceId));
    QJsonArray envelopes;
    const int count = alert_popup::ChatShownMessages + 100;
    for (int n = 0; n < count; ++n) {
        // The closing message sits at position 10, among the messages too old to be shown, so it
        // would be lost if surplus ones were dropped without a look at them.
        const QString line = n == 10 ? chatLine("Channel Closed", "Jorvessen System")
                                     : chatLine(QString("flood %1 end").arg(n));
        // Each envelope has the message under d and its own time token under p. The tokens rise by
        // one and stay below the token of the whole answer, from which the next poll continues.
        envelopes.append(
            QJsonObject {{"d", QJsonDocument::fromJson(line.toUtf8()).object()},
                         {"p", QJsonObject {{"t", QString::number(17000000000000000ll + n)}}}});
    }
    const QJsonObject answer {{"t", QJsonObject {{"t", "17100000000000000"}, {"r", 1}}},
                              {"m", envelopes}};
    // The poll already parked is not touched; the prepared answer goes to the next one. Publishing
    // "wake up" ends the parked poll and so makes the popup ask again.
    QVERIFY(sim->failNext(
        "v2/subscribe/*", 1, "body", 200,
        {{"server", "chat"}, {"body", QString::fromUtf8(QJsonDocument(answer).toJson())}}));
    LogCapture log;
    QVERIFY(publishAs(chatLine("wake up")));
    QTRY_VERIFY(area(popup)->toPlainText().contains(QString("flood %1 end").arg(count - 1)));
    // One message a slice: the close message comes in its turn, and what
    // is left behind it beyond a full chat area is passed over.
    QVERIFY(log.contains("Chat messages passed over, newer ones push them out: 10"));
    // Of the full area plus 100 messages, 10 come before the closing one and are passed over
    // first. Behind it remain the full area plus 89, so another 89 are passed over and exactly one
    // full area is drawn.
    QVERIFY(log.contains("Chat messages passed over, newer ones push them out: 89"));
    QCOMPARE(log.count("-->"), 1 + 1 + alert_popup::ChatShownMessages); // "wake up", the close
    const QString shown = area(popup)->toPlainText();
    QVERIFY(!shown.contains("flood 9 end"));
    QVERIFY(shown.contains(closedText));
    QVERIFY(!replyBox(popup)->isEnabled());
    QTRY_COMPARE(leaves().size(), 2);
}

// A chat service that ends every long-poll at once with nothing is asked
// again about once a second, not in a tight loop.
void AlertChatTest::instantAnswersNotAskedInALoop()
{
    // Long-polls are now answered immediately instead of being held. It must be set before the
    // popup opens so that it applies from the first poll.
    QVERIFY(sim->post("/control/chat/settings", {{"hold_ms", 0}}).ok());
    open();
    QTRY_COMPARE(chatRequests("/v3/history/").size(), 1);
    QTest::qWait(1500);
    // Handshakes are subscribe requests too and are subtracted, leaving only the polls made after
    // the start.
    const int polls = chatRequests("/v2/subscribe/").size() - handshakes();
    // At about one a second, 1.5 seconds gives one or two polls; three allows for timing. A tight
    // loop would give far more.
    QVERIFY2(polls >= 1 && polls <= 3, qPrintable(QString::number(polls)));
}

void AlertChatTest::retries_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("old");
    // The limit is five attempts: after four failures the fifth still succeeds, after five the
    // popup gives up.
    QTest::newRow("four failed starts, live") << 4 << false;
    QTest::newRow("four failed starts, old") << 4 << true;
    QTest::newRow("five failed starts, live") << 5 << false;
    QTest::newRow("five failed starts, old") << 5 << true;
}

void AlertChatTest::retries()
{
    QFETCH(int, failures);
    QFETCH(bool, old);
    QVERIFY(failSubscribes(failures));
    LogCapture log;
    alert_popup *popup = open(old);
    QCOMPARE(popup->chatRetryInterval(), 20);

    if (failures < 5) {
        QTRY_VERIFY(listening(aliceId));
        QCOMPARE(handshakes(), failures + 1);
        // Each failed attempt is logged once, and the successful one adds no such line.
        QCOMPARE(log.count("Pubnub init failed, attempt"), failures);
        send(popup, "through at last");
        QTRY_COMPARE(bubbleOf(popup, "through at last"), QString("bubble-you"));
        QVERIFY(replyBox(popup)->isEnabled());
        return;
    }
    QTRY_VERIFY(log.contains("Failed to connect to chat!!"));
    QCOMPARE(handshakes(), 5);
    QVERIFY(log.contains("Pubnub init failed, attempt 4"));
    // The fifth failure is reported as the final one and not as another attempt, since no retry
    // follows it.
    QVERIFY(!log.contains("Pubnub init failed, attempt 5"));
    QVERIFY(!replyBox(popup)->isEnabled());
    QVERIFY(!sendButton(popup)->isEnabled());
    QVERIFY(popup->isVisible());
    const QString shown = area(popup)->toPlainText();
    // An old alert whose chat cannot be reached looks like a closed chat and leaves the channel. A
    // live one shows the error and sends no leave.
    if (old) {
        QVERIFY2(shown.endsWith(closedText), qPrintable(shown));
        QTRY_COMPARE(leaves().size(), 2);
    } else {
        QVERIFY2(shown.contains("Unable to connect to alert chat."), qPrintable(shown));
        // The status 500 answers reach the client as PNR_HTTP_ERROR, whose text the popup shows.
        QVERIFY(shown.contains("Error: " + pubnub_qt::pubnubqt_res_2_string(PNR_HTTP_ERROR)));
        QCOMPARE(leaves().size(), 0);
    }
    QTest::qWait(100); // five retry intervals
    QCOMPARE(handshakes(), 5);
}

void AlertChatTest::emptyReplyPublishesNothing_data()
{
    QTest::addColumn<bool>("button");
    QTest::newRow("Return") << false;
    QTest::newRow("SEND") << true;
}

void AlertChatTest::emptyReplyPublishesNothing()
{
    QFETCH(bool, button);
    alert_popup *popup = open();
    QTRY_VERIFY(listening(aliceId));
    const auto press = [&]() {
        if (button)
            QTest::mouseClick(sendButton(popup), Qt::LeftButton);
        else
            QTest::keyClick(replyBox(popup), Qt::Key_Return);
    };
    // The first press finds the box empty, the second sends "one", and the third finds it empty
    // again because sending cleared it.
    press();
    replyBox(popup)->setText("one");
    press();
    QTRY_COMPARE(published().size(), 1);
    press();
    QTRY_VERIFY(area(popup)->toPlainText().contains("one"));
    // Counting requests as well as stored messages shows that an empty reply is never sent at all,
    // not merely refused by the service.
    QCOMPARE(chatRequests("/publish/").size(), 1);
    QCOMPARE(published().size(), 1);
}

void AlertChatTest::dismissDuringRetryWait()
{
    QVERIFY(failSubscribes(5));
    LogCapture log;
    QPointer<alert_popup> popup = open();
    // Replaces the 20 ms set by open() before the first failure can be handled, so that there is
    // time to dismiss the popup while it waits.
    popup->setChatRetryInterval(300);
    QTRY_VERIFY(log.contains("Pubnub init failed, attempt 1"));
    popup->dismiss();
    dropDeleted();
    QVERIFY(popup.isNull());
    QTest::qWait(900); // three retry intervals
    // Only the first start was made: the pending retry went away with the popup. The leaves below
    // are still sent although the chat never joined.
    QCOMPARE(handshakes(), 1);
    QCOMPARE(log.count("Pubnub init failed"), 1);
    QTRY_COMPARE(leaves().size(), 2);
}

void AlertChatTest::goneLeavesNothingRunning_data()
{
    QTest::addColumn<bool>("dismissed");
    QTest::newRow("dismissed") << true;
    QTest::newRow("deleted") << false;
}

// A popup that goes ends its long-poll and leaves; what the channel brings
// afterwards reaches nobody.
void AlertChatTest::goneLeavesNothingRunning()
{
    QFETCH(bool, dismissed);
    QPointer<alert_popup> popup = open();
    QTRY_VERIFY(listening(aliceId));
    // Read before the popup goes, so that the check below sees a rise of exactly one for its
    // single long-poll.
    const int gone = chat().value("gone").toInt();
    // Dismissing and plain deletion take different ways out, and both must end the poll and send
    // the leaves.
    if (dismissed)
        popup->dismiss();
    else
        delete popup.data();
    dropDeleted();
    QVERIFY(popup.isNull());
    QTRY_COMPARE(waitingOnChannel(), 0);
    QTRY_COMPARE(chat().value("gone").toInt(), gone + 1);
    QTRY_COMPARE(leaves().size(), 2);
    // This publish succeeds with nobody listening; the wait after it gives a leftover poll the
    // time to show itself.
    QVERIFY(publishAs(chatLine("anyone there?")));
    QTest::qWait(200);
    QCOMPARE(waitingOnChannel(), 0);
}

// A message sent just before the popup goes still reaches the channel; its
// answer comes to nobody.
void AlertChatTest::messageOnItsWayWhenDismissed()
{
    QPointer<alert_popup> popup = open();
    QTRY_VERIFY(listening(aliceId));
    // The answer to the publish is held back for 300 ms, so the popup is destroyed while its
    // request is still under way.
    QVERIFY(sim->failNext("publish/*", 1, "delay", 200, {{"server", "chat"}, {"delay_ms", 300}}));
    send(popup, "leaving now");
    popup->dismiss();
    dropDeleted();
    QVERIFY(popup.isNull());
    // The publish has to outlive the popup that started it, so it cannot simply be cancelled in
    // the popup's destructor.
    QTRY_COMPARE(published().size(), 1);
    QCOMPARE(published().first().toObject().value("message").toObject().value("messagetxt"),
             QJsonValue("leaving now"));
    QTRY_COMPARE(waitingOnChannel(), 0);
}

// Provides a main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(AlertChatTest)
#include "test_alert_chat.moc"
