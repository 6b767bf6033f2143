// LinkFramer: the key message, size announcements and message boundaries for
// every way the reads can cut the stream, fed without a socket.
#include "comms/BigAES.h"
#include "comms/linkframer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <random>

using Reads = QList<QByteArray>;
Q_DECLARE_METATYPE(Reads)

namespace {

const QByteArray bootstrapKey = QByteArrayLiteral("00112233445566778899aabbccddeeff");
const QByteArray iv = QByteArrayLiteral("0f1e2d3c4b5a6978");
const QByteArray sessionKey
    = QByteArray::fromHex("8d2f7a0c51e94b36a0c7f1d2e3b4a5968778695a4b3c2d1e0f1a2b3c4d5e6f70");

QByteArray enc(const QByteArray &plain)
{
    return BigAES::Encrypt(plain, sessionKey, iv);
}

QByteArray keyCipher(const QByteArray &key = sessionKey)
{
    return BigAES::Encrypt(key, bootstrapKey, iv);
}

// An alert envelope whose text is exactly `length` bytes when length > 0.
QByteArray alertText(const QString &initid, int length = 0)
{
    QJsonObject payload {{"initid", initid}, {"message", QString()}};
    QJsonObject envelope {{"signalType", "alert"}, {"payload", payload}};
    QByteArray text = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    if (length > text.size()) {
        payload["message"] = QString(length - text.size(), QLatin1Char('x'));
        envelope["payload"] = payload;
        text = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    }
    return text;
}

QByteArray alert(const QString &initid, int length = 0)
{
    return enc(alertText(initid, length));
}

// 2048 bytes of ciphertext: 2040 bytes of text and 8 of padding.
QByteArray big()
{
    return alert("BIG", 2040);
}

QByteArray pong()
{
    return enc(LinkFramer::pongText());
}

QByteArray number(int n)
{
    return QByteArray::number(n);
}

// A message whose ciphertext begins with a byte that `first` accepts.
template<typename Predicate> QByteArray ledBy(Predicate first, QString *initid)
{
    for (int i = 0;; ++i) {
        // The first cipher block depends on the first 16 bytes of text only.
        *initid = QStringLiteral("D%1").arg(i);
        const QByteArray text
            = QStringLiteral(R"({"n":"%1","payload":{"initid":"%1"}})").arg(*initid).toUtf8();
        const QByteArray cipher = enc(text);
        if (first(cipher.at(0)))
            return cipher;
    }
}

QString describe(const LinkFramer::Event &event)
{
    switch (event.kind) {
    case LinkFramer::Event::EmptyRead: return "empty";
    case LinkFramer::Event::SessionKey: return event.bytes == sessionKey ? "key" : "badkey";
    case LinkFramer::Event::Announcement: return QString("ann:%1").arg(event.expected);
    case LinkFramer::Event::Oversized: return QString("oversized:%1").arg(event.expected);
    case LinkFramer::Event::Partial:
        return QString("part:%1/%2").arg(event.expected).arg(event.present);
    case LinkFramer::Event::Timeout: return "timeout";
    case LinkFramer::Event::Message: break;
    }
    // A message not known to be whole is marked with a question mark.
    const QString unsure = event.complete ? QString() : QStringLiteral("?");
    const QByteArray plain = BigAES::Decrypt(event.bytes, event.key, iv);
    if (plain == LinkFramer::pongText())
        return "pong" + unsure;
    const QJsonObject object = QJsonDocument::fromJson(plain).object();
    if (object.isEmpty())
        return QString("raw:%1").arg(event.bytes.size()) + unsure;
    return "msg:" + object["payload"].toObject()["initid"].toString() + unsure;
}

QStringList describeAll(const QList<LinkFramer::Event> &events)
{
    QStringList out;
    for (const auto &event : events)
        out << describe(event);
    return out;
}

QStringList feedAll(LinkFramer *framer, const Reads &reads)
{
    QStringList out;
    for (const QByteArray &read : reads)
        out += describeAll(framer->feed(read));
    return out;
}

} // namespace

class TestLinkFramer : public QObject
{
    Q_OBJECT

    LinkFramer keyed()
    {
        LinkFramer framer;
        framer.setBootstrapKey(bootstrapKey, iv);
        framer.feed(keyCipher());
        return framer;
    }

private slots:
    void keyMessage_data();
    void keyMessage();
    void readPatterns_data();
    void readPatterns();
    void timeoutDropsAnnouncedMessage();
    void timeoutPassesHeldBytesOn();
    void messageAcrossCipherChunks();
    void randomisedStreams();
};

void TestLinkFramer::keyMessage_data()
{
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<bool>("timerEnds"); // the data timer runs out after the reads
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("keySize"); // of the key left stored; -1 when it is garbage
    const QByteArray key = keyCipher();
    const QByteArray a = alert("A");
    QTest::newRow("32-byte key") << Reads {key} << false << QStringList {"key"} << 32;
    // Fewer than 48 bytes may still grow into a key: judged when the timer ends.
    QTest::newRow("31-byte key") << Reads {keyCipher(sessionKey.left(31))} << true
                                 << QStringList {"part:48/32", "badkey"} << 31;
    // 48 bytes that are no 32-byte key can never become one.
    QTest::newRow("33-byte key") << Reads {keyCipher(sessionKey + "!")} << false
                                 << QStringList {"badkey"} << 33;
    // A valid key is always 48 bytes: what follows it is stream data.
    QTest::newRow("key with an announced alert in the same read")
        << Reads {key + number(a.size()) + a} << false
        << QStringList {"key", QString("ann:%1").arg(a.size()), "msg:A"} << 32;
    QTest::newRow("key with a pong in the same read")
        << Reads {key + pong()} << false << QStringList {"key", "pong"} << 32;
    QTest::newRow("key in reads of 32 and 16 bytes")
        << Reads {key.left(32), key.mid(32)} << false << QStringList {"part:48/32", "key"} << 32;
    QTest::newRow("key in reads of 1, 46 and 1 bytes")
        << Reads {key.left(1), key.mid(1, 46), key.mid(47)} << false
        << QStringList {"part:48/1", "part:48/47", "key"} << 32;
    QTest::newRow("key split, its end in one read with a pong")
        << Reads {key.left(20), key.mid(20) + pong()} << false
        << QStringList {"part:48/20", "key", "pong"} << 32;
    QTest::newRow("empty read inside the key message")
        << Reads {key.left(32), QByteArray(), key.mid(32)} << false
        << QStringList {"part:48/32", "key"} << 32;
    // 20 bytes decrypt to nothing: no key, so the next read starts a new key message.
    QTest::newRow("part of a key when the timer ends")
        << Reads {key.left(20)} << true << QStringList {"part:48/20", "badkey"} << 0;
    QTest::newRow("33-byte key followed by data")
        << Reads {keyCipher(sessionKey + "!") + a} << false << QStringList {"badkey"} << -1;
}

void TestLinkFramer::keyMessage()
{
    QFETCH(Reads, reads);
    QFETCH(bool, timerEnds);
    QFETCH(QStringList, events);
    QFETCH(int, keySize);
    LinkFramer framer;
    framer.setBootstrapKey(bootstrapKey, iv);
    QStringList seen = feedAll(&framer, reads);
    if (timerEnds)
        seen += describeAll(framer.expire());
    QCOMPARE(seen, events);
    // A wrong key stays stored; no key at all leaves the next read to be the key.
    if (keySize >= 0)
        QCOMPARE(framer.sessionKey().size(), keySize);
    else
        QVERIFY(framer.sessionKey().size() != LinkFramer::SessionKeySize);
    if (keySize == 0)
        QCOMPARE(feedAll(&framer, {keyCipher()}), QStringList {"key"});
}

void TestLinkFramer::readPatterns_data()
{
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<QStringList>("events");

    const QByteArray a = alert("A");
    const QByteArray b = alert("B");
    const QByteArray bigMsg = big();
    QCOMPARE(bigMsg.size(), 2048);
    const QByteArray a48
        = enc(R"({"payload":{"initid":"A"}})" + QByteArray(14, ' ')); // 40 bytes of text
    QCOMPARE(a48.size(), 48);
    const QString annA = QString("ann:%1").arg(a.size());
    const QString annB = QString("ann:%1").arg(b.size());
    QVERIFY(a.size() > LinkFramer::SmallAnnouncement && b.size() > LinkFramer::SmallAnnouncement);

    QTest::newRow("unannounced message in one read") << Reads {a} << QStringList {"msg:A"};
    QTest::newRow("pong in one read") << Reads {pong()} << QStringList {"pong"};
    QTest::newRow("2048 then 2048 bytes in three reads")
        << Reads {"2048", bigMsg.left(700), bigMsg.mid(700, 700), bigMsg.mid(1400)}
        << QStringList {"ann:2048", "part:2048/700", "part:2048/1400", "msg:BIG"};
    QTest::newRow("announcement ended by a NUL")
        << Reads {QByteArray("2048\0", 5), bigMsg} << QStringList {"ann:2048", "msg:BIG"};
    QTest::newRow("20 then 48 bytes are processed at 48")
        << Reads {"20", a48} << QStringList {"ann:20", "msg:A"};
    QTest::newRow("announcement in the same read as its message")
        << Reads {"2048" + bigMsg} << QStringList {"ann:2048", "msg:BIG"};
    QTest::newRow("NUL-ended announcement in the same read")
        << Reads {QByteArray("2048\0", 5) + bigMsg} << QStringList {"ann:2048", "msg:BIG"};
    QTest::newRow("announced message and the next announced one in one read")
        << Reads {number(a.size()) + a + number(b.size()) + b}
        << QStringList {annA, "msg:A", annB, "msg:B"};
    QTest::newRow("announced message followed by an unannounced pong")
        << Reads {number(a.size()) + a + pong()} << QStringList {annA, "msg:A", "pong"};
    QTest::newRow("announced message followed by the start of the next")
        << Reads {number(a.size()) + a + number(b.size()) + b.left(20), b.mid(20)}
        << QStringList {annA, "msg:A", annB, QString("part:%1/20").arg(b.size()), "msg:B"};
    QTest::newRow("2048 then 2064 bytes: the 16 extra start the next message")
        << Reads {"2048", bigMsg + QByteArray(16, '\x55')}
        << QStringList {"ann:2048", "msg:BIG", "raw:16?"};
    QTest::newRow("two unannounced messages in one read")
        << Reads {a + b} << QStringList {"msg:A", "msg:B"};
    QTest::newRow("unannounced message, then an announcement, in one read")
        << Reads {a + number(b.size()) + b} << QStringList {"msg:A", annB, "msg:B"};
    QTest::newRow("unannounced message split in two reads")
        << Reads {a.left(20), a.mid(20)} << QStringList {"part:0/20", "msg:A"};
    QTest::newRow("unannounced message split after 5 bytes")
        << Reads {a.left(5), a.mid(5)} << QStringList {"part:0/5", "msg:A"};

    QString digitId;
    const QByteArray digit = ledBy([](char c) { return c >= '0' && c <= '9'; }, &digitId);
    QString nulId;
    const QByteArray nul = ledBy([](char c) { return c == '\0'; }, &nulId);
    QTest::newRow("ciphertext that starts with a digit")
        << Reads {digit} << QStringList {"msg:" + digitId};
    QTest::newRow("ciphertext that starts with a digit, coalesced")
        << Reads {digit + b} << QStringList {"msg:" + digitId, "msg:B"};
    QTest::newRow("announcement joined to ciphertext that starts with a digit")
        << Reads {number(digit.size()) + digit}
        << QStringList {QString("ann:%1").arg(digit.size()), "msg:" + digitId};
    QTest::newRow("announcement joined to ciphertext that starts with a NUL")
        << Reads {number(nul.size()) + nul}
        << QStringList {QString("ann:%1").arg(nul.size()), "msg:" + nulId};

    // A whole message whose end hides behind a long run of white space is
    // held, and passed on as not known to be whole once the next one arrives.
    const QByteArray padded = enc(alertText("W") + QByteArray(80, ' '));
    QTest::newRow("message ending in 80 blanks, then another")
        << Reads {padded, b}
        << QStringList {QString("part:0/%1").arg(padded.size()), "msg:W?", "msg:B"};

    // Bytes that never form a message are passed on as the read that brought them.
    QTest::newRow("garbage read") << Reads {QByteArray(32, '\x55')} << QStringList {"raw:32?"};
    QTest::newRow("short garbage, then a message")
        << Reads {"xyz", a} << QStringList {"part:0/3", "raw:3?", "msg:A"};
    QTest::newRow("zero announces nothing")
        << Reads {"0", a} << QStringList {"part:0/1", "raw:1?", "msg:A"};

    // Announcements above 1 MiB are garbage: the stream starts afresh.
    const QByteArray max = alert("MAX", LinkFramer::MaxAnnouncement - 6);
    QCOMPARE(max.size(), LinkFramer::MaxAnnouncement);
    QTest::newRow("announcement of 1 MiB")
        << Reads {number(LinkFramer::MaxAnnouncement), max}
        << QStringList {QString("ann:%1").arg(LinkFramer::MaxAnnouncement), "msg:MAX"};
    QTest::newRow("announcement above 1 MiB")
        << Reads {number(LinkFramer::MaxAnnouncement + 1), a}
        << QStringList {QString("oversized:%1").arg(LinkFramer::MaxAnnouncement + 1), "msg:A"};
    QTest::newRow("nine-digit announcement")
        << Reads {"999999999", a} << QStringList {"oversized:999999999", "msg:A"};
    QTest::newRow("announcement above 1 MiB joined to ciphertext")
        << Reads {number(LinkFramer::MaxAnnouncement + 16) + a, b}
        << QStringList {QString("oversized:%1").arg(LinkFramer::MaxAnnouncement + 16), "msg:B"};
    QTest::newRow("empty read") << Reads {QByteArray()} << QStringList {"empty"};
}

void TestLinkFramer::readPatterns()
{
    QFETCH(Reads, reads);
    QFETCH(QStringList, events);
    LinkFramer framer = keyed();
    QCOMPARE(feedAll(&framer, reads), events);
    QCOMPARE(framer.bufferedSize(), 0);
    QCOMPARE(framer.expectedSize(), 0);
}

void TestLinkFramer::timeoutDropsAnnouncedMessage()
{
    LinkFramer framer = keyed();
    QCOMPARE(feedAll(&framer, {"2048", big().left(1000)}),
             (QStringList {"ann:2048", "part:2048/1000"}));
    QCOMPARE(describeAll(framer.expire()), QStringList {"timeout"});
    QCOMPARE(framer.expectedSize(), 0);
    QCOMPARE(framer.bufferedSize(), 0);
    // The rest of the dropped message is not taken for a message of its own.
    QCOMPARE(feedAll(&framer, {alert("A")}), QStringList {"msg:A"});
    // Nothing pending: the timer's next run drops nothing but still reports.
    QCOMPARE(describeAll(framer.expire()), QStringList {"timeout"});
}

void TestLinkFramer::timeoutPassesHeldBytesOn()
{
    LinkFramer framer = keyed();
    const QByteArray a = alert("A");
    QCOMPARE(feedAll(&framer, {a.left(30)}), QStringList {"part:0/30"});
    QVERIFY(framer.holdsUnannounced());
    QCOMPARE(describeAll(framer.expire()), QStringList {"raw:30?"});
    QVERIFY(!framer.holdsUnannounced());
    QCOMPARE(feedAll(&framer, {a}), QStringList {"msg:A"});
}

// Ciphertext over 500000 bytes is chained afresh from the IV per chunk; the
// boundary search must follow that to find the end of the message.
void TestLinkFramer::messageAcrossCipherChunks()
{
    LinkFramer framer = keyed();
    const QByteArray large = alert("LARGE", 600000);
    QCOMPARE(feedAll(&framer, {large + pong()}), (QStringList {"msg:LARGE", "pong"}));
}

// Random session keys, message sizes, announcements and read boundaries: every
// message comes out whole and in order, whatever the ciphertext bytes happen
// to look like. Reads are cut anywhere except inside an announcement's digits,
// and no read is shorter than a cipher block; those cuts are ambiguous by the
// protocol itself.
void TestLinkFramer::randomisedStreams()
{
    std::mt19937 rng(20240501);
    auto pick
        = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    for (int round = 0; round < 300; ++round) {
        QByteArray key(32, Qt::Uninitialized);
        for (char &c : key)
            c = static_cast<char>(pick(0, 255));
        LinkFramer framer;
        framer.setBootstrapKey(bootstrapKey, iv);
        framer.feed(BigAES::Encrypt(key, bootstrapKey, iv));
        QCOMPARE(framer.sessionKey(), key);

        QByteArray stream;
        QList<QPair<int, int>> digitRuns; // [start, end) of every announcement
        QStringList expected;
        const int messages = pick(2, 5);
        for (int i = 0; i < messages; ++i) {
            if (pick(0, 4) == 0) {
                stream += BigAES::Encrypt(LinkFramer::pongText(), key, iv);
                expected << "pong";
                continue;
            }
            const QString id = QStringLiteral("m%1-%2").arg(round).arg(i);
            const QByteArray cipher = BigAES::Encrypt(alertText(id, pick(0, 400)), key, iv);
            if (pick(0, 1) == 1) {
                const QByteArray digits = number(cipher.size());
                digitRuns << qMakePair(stream.size(), stream.size() + digits.size());
                stream += digits;
            }
            stream += cipher;
            expected << "msg:" + id;
        }
        QList<int> cuts;
        for (int i = pick(0, 3); i > 0; --i) {
            const int at = pick(16, stream.size() - 16);
            bool inDigits = false;
            for (const auto &run : digitRuns)
                inDigits = inDigits || (at > run.first && at < run.second);
            bool nearOther = false;
            for (int other : cuts)
                nearOther = nearOther || qAbs(other - at) < 16;
            if (!inDigits && !nearOther)
                cuts << at;
        }
        std::sort(cuts.begin(), cuts.end());
        Reads reads;
        int from = 0;
        for (int at : cuts) {
            reads << stream.mid(from, at - from);
            from = at;
        }
        reads << stream.mid(from);

        // The session key of this round decrypts the messages.
        QStringList got;
        for (const QByteArray &read : reads) {
            for (const auto &event : framer.feed(read)) {
                if (event.kind != LinkFramer::Event::Message)
                    continue;
                const QByteArray plain = BigAES::Decrypt(event.bytes, key, iv);
                const QJsonObject object = QJsonDocument::fromJson(plain).object();
                // Every message here is whole, and must be known to be.
                got << (plain == LinkFramer::pongText() ? QString("pong")
                        : object.isEmpty()
                            ? QString("raw:%1").arg(event.bytes.size())
                            : "msg:" + object["payload"].toObject()["initid"].toString())
                           + (event.complete ? "" : "?");
            }
        }
        QVERIFY2(got == expected, qPrintable(QString("round %1: %2 != %3 (reads of %4)")
                                                 .arg(round)
                                                 .arg(got.join(','), expected.join(','))
                                                 .arg([&reads]() {
                                                     QStringList sizes;
                                                     for (const auto &r : reads)
                                                         sizes << QString::number(r.size());
                                                     return sizes.join('+');
                                                 }())));
    }
}

QTEST_GUILESS_MAIN(TestLinkFramer)
#include "test_linkframer.moc"
