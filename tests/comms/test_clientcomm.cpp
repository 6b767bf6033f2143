// clientcomm against a client handler played by the test on 127.0.0.1 (a
// QTcpServer speaking the wire format with BigAES), then against the
// reference server jorvessen-sim.
#include "comms/BigAES.h"
#include "comms/clientcomm.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "logcapture.h"
#include "simserver.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using Writes = QList<QByteArray>;
// The macro has to stand at global scope, so it comes before the anonymous namespace.
// streamPatterns_data uses the type for a column of its table, and QFETCH reads it back by that
// type.
Q_DECLARE_METATYPE(Writes)

namespace {

// Eight bytes that are not JSON, which is why readPeer compares with this text before it tries to
// parse. Encrypted, it fills one block of 16 bytes.
const QByteArray pingText = QByteArrayLiteral("|*||||||");

// Compact JSON without blanks or line breaks. The key order in the source does not matter, because
// QJsonObject sorts its keys.
QByteArray envelopeText(const QString &type, const QJsonObject &payload, const QString &clientID)
{
    const QJsonObject envelope {{"clientID", clientID},
                                {"instanceID", "{srv-instance}"},
                                {"signalType", type},
                                {"payload", payload}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

// With a length above the natural size, the text comes out at exactly that many bytes; a smaller
// length, or 0, gives the natural size. A text of 2040 bytes encrypts to 2048, the count that
// several receive tests announce.
QByteArray alertText(const QString &initid, int length = 0)
{
    QJsonObject payload {{"initid", initid}, {"alertgroupname", "Fire"}, {"message", QString()}};
    QByteArray text = envelopeText("alert", payload, "srv");
    if (length > text.size()) {
        // An 'x' takes one byte in the JSON and needs no escape, so the shortfall in bytes equals
        // the number of letters. For initid "BIG" the text without a message is 133 bytes, and
        // length 2040 adds 1907 letters.
        payload["message"] = QString(length - text.size(), QLatin1Char('x'));
        text = envelopeText("alert", payload, "srv");
    }
    return text;
}

// A listener whose accept queue is full: a connection to it never
// completes the handshake.
class FullListener
{
public:
    // Binds to port 0 on the loopback, so the system picks a free port, then lets the filler
    // socket take up the queue. Nothing here calls accept(), so the filler's place is not given
    // free. If a step fails, port stays 0 and isFull reports it.
    FullListener()
        : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Read by bind as the size of the address and used by getsockname for input and output, so
        // it cannot be const.
        socklen_t size = sizeof(address);
        // The calls depend on this order: getsockname reports the chosen port only once bind has
        // run, and it overwrites the same address structure. An early return leaves the descriptor
        // open for the destructor to close.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(fd, 0) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
        // This only starts the connection. It completes in the event loop, which isFull runs.
        filler.connectToHost(QHostAddress::LocalHost, port);
    }
    ~FullListener()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // To be checked before the address is used: until the filler is connected the queue still has
    // room, and a link would connect instead of hanging. The port is tested first, so a failed
    // setup answers at once without the wait.
    bool isFull()
    {
        return port != 0 && QTest::qWaitFor([this]() {
                   return filler.state() == QAbstractSocket::ConnectedState;
               });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port); }

private:
    // Is -1 when the socket could not be created; the destructor then has nothing to close.
    int fd;
    quint16 port = 0;
    QTcpSocket filler;
};

} // namespace

// The server side of the link, as the test needs it: hands over a session
// key, cuts the client's bare ciphertexts into messages, answers pings.
class FakeHandler : public QObject
{
    Q_OBJECT
public:
    // Serves one connection: accept clears it after use, so a reconnect gets a random key unless
    // the test sets this again, as noKeyMaterialInLog does. The length is not checked, which lets
    // badKeyLength hand over 31 or 33 bytes.
    QByteArray nextKey; // key for the next connection; random when empty
    // Ascending offsets into the ciphertext of the key, which is 48 bytes for a 32-byte key.
    // Unlike nextKey, the cuts stay in force for later connections.
    QList<int> keyCuts; // the key message is written in pieces cut at these offsets
    // Affects the answer alone. With false, pings are still decrypted and recorded in received and
    // pingTimes.
    bool answerPings = true;
    // Set by accept and used in both directions. Until a connection has been accepted it is empty,
    // so tests build their ciphertexts after connected() has succeeded.
    QByteArray sessionKey;
    // Counts accepted connections over the life of the handler, so a test can tell a reconnect (2)
    // from a link that stayed away (1 or 0).
    int connections = 0;
    // Pings are included, so a test that expects a bare count of messages must keep the heartbeat
    // quiet, as quick() does.
    QList<QByteArray> received; // decrypted messages, in order
    QList<qint64> pingTimes;    // ms after the connection opened
    // Restarted by accept, so ping times are relative to the latest connection.
    // silentServerTimesOut also reads it for the moment of failure, which puts both on one clock.
    QElapsedTimer sinceOpen;

    // Port 0 lets the system choose a free port, so tests do not collide with other programs.
    // address() reads the port back.
    FakeHandler()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, &FakeHandler::accept);
    }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }
    quint16 port() const { return server.serverPort(); }
    bool peerOpen() const { return peer && peer->state() == QAbstractSocket::ConnectedState; }

    // Gives the bare ciphertext without a count in front. Key and IV are fixed during a
    // connection, so equal texts give equal bytes; streamPatterns and readPeer both build on that.
    QByteArray enc(const QByteArray &plain) const
    {
        return BigAES::Encrypt(plain, sessionKey, iv());
    }
    // The count is written in decimal digits directly before the ciphertext, with no separator,
    // and gives the size of the ciphertext, not of the text. The 131 bytes of alertText("A")
    // become 144 encrypted, so the result is "144" and 144 bytes, 147 in total.
    static QByteArray announced(const QByteArray &cipher)
    {
        return QByteArray::number(cipher.size()) + cipher;
    }

    // Does nothing without a peer, so a delayed write that fires after the socket is gone is
    // harmless.
    void write(const QByteArray &bytes)
    {
        if (!peer)
            return;
        peer->write(bytes);
        // Hands the bytes to the system now instead of leaving them in the socket's buffer, where
        // they could join the next write and spoil the pattern of reads a test sets up.
        peer->flush();
    }
    // Each write on its own, a little apart, so that each arrives as a read.
    void writeEach(const Writes &writes, int gapMs = 40)
    {
        for (const QByteArray &bytes : writes) {
            write(bytes);
            waiter::pause(gapMs);
        }
    }
    // Sends the message unannounced, so the link has to find its end without a count. The client
    // ID is a parameter because some answers make the link act on it; see connectAnswer and
    // loginAnswers.
    void sendSignal(const QString &type, const QJsonObject &payload = {},
                    const QString &clientID = "srv")
    {
        write(enc(envelopeText(type, payload, clientID)));
    }
    // An orderly close, which the link reports as "The remote host closed the connection". The
    // handler keeps listening, so the link can connect again.
    void dropPeer()
    {
        if (peer)
            peer->close();
    }

    // Parses the stored texts on each call and returns whole envelopes in order of arrival. A ping
    // is not JSON and parses to an empty object, so it does not match a named type.
    QList<QJsonObject> signalsOf(const QString &type) const
    {
        QList<QJsonObject> out;
        for (const QByteArray &text : received) {
            const QJsonObject object = QJsonDocument::fromJson(text).object();
            if (object.value("signalType").toString() == type)
                out << object;
        }
        return out;
    }

private:
    // Read from the deployment at each use instead of being stored, so the handler follows a
    // change of the defaults file such as the one startSim makes.
    static QByteArray bootstrap() { return Deployment::jclhKey().toLatin1(); }
    static QByteArray iv() { return Deployment::jclhIv().toLatin1(); }

    // Starts a fresh stream for the new connection. The session key must be in place before the
    // key message goes out, because the link may answer under it as soon as it has read it.
    void accept()
    {
        peer = server.nextPendingConnection();
        ++connections;
        // Bytes of a message cut off by the previous connection were encrypted with the old key.
        // Left here, they would stand before the new stream, and no prefix of it would decrypt.
        inbound.clear();
        sinceOpen.start();
        connect(peer, &QTcpSocket::readyRead, this, &FakeHandler::readPeer);
        sessionKey = nextKey.isEmpty() ? randomKey() : nextKey;
        nextKey.clear();
        // The session key itself travels under the bootstrap key and without a count. What follows
        // in either direction is encrypted with the session key.
        writeInPieces(BigAES::Encrypt(sessionKey, bootstrap(), iv()), keyCuts);
    }

    // Each piece a little after the one before, so that each arrives as a read.
    void writeInPieces(const QByteArray &bytes, const QList<int> &cuts)
    {
        int from = 0;
        int delay = 0;
        // The full size is added as the last cut. For 48 bytes cut at 16 and 32, the pieces are
        // bytes 0 to 15, 16 to 31 and 32 to 47, written after 0, 40 and 80 ms.
        for (int at : cuts + QList<int> {bytes.size()}) {
            // Copied into the lambda by value, since the loop variable is gone when the timer
            // fires. The handler is the timer's context, so destroying it cancels the pieces still
            // due.
            const QByteArray piece = bytes.mid(from, at - from);
            if (delay == 0)
                write(piece);
            else
                QTimer::singleShot(delay, this, [this, piece]() { write(piece); });
            from = at;
            delay += 40;
        }
    }

    // A UUID yields 16 bytes, so the loop runs twice to reach the 32 bytes of a valid session key.
    static QByteArray randomKey()
    {
        QByteArray key;
        while (key.size() < 32)
            key += QUuid::createUuid().toRfc4122();
        return key.left(32);
    }

    // The client sends ciphertexts back to back without counts, so the end of a message is found
    // by trial: ever longer prefixes in steps of one block are decrypted until one gives a ping or
    // a whole JSON object. What does not yet make a message stays in inbound for the next read.
    void readPeer()
    {
        inbound += peer->readAll();
        for (int end = 16; end <= inbound.size(); end += 16) {
            const QByteArray cipher = inbound.left(end);
            const QByteArray plain = BigAES::Decrypt(cipher, sessionKey, iv());
            const bool complete = plain == pingText || QJsonDocument::fromJson(plain).isObject();
            // Guards against cutting too early. A text whose length is a multiple of 16 is
            // followed by a block of padding alone; a prefix without that block could already
            // decrypt to the complete text, but encrypting it again gives 16 bytes more, so the
            // comparison fails and the search goes on.
            if (!complete || BigAES::Encrypt(plain, sessionKey, iv()) != cipher)
                continue;
            inbound.remove(0, end);
            // The loop's own step raises this to 16, so the search starts again at the first block
            // of what is left. A ping followed by an alertack in one read is thus cut into two
            // messages.
            end = 0;
            received << plain;
            if (plain == pingText) {
                // Recorded before the answer and whether or not one is sent, so tests with a
                // silent server still see when pings came.
                pingTimes << sinceOpen.elapsed();
                if (answerPings)
                    write(enc(pingText));
            }
        }
    }

    QTcpServer server;
    // The server object owns the accepted socket. The QPointer becomes null when that socket is
    // destroyed, which is what write, dropPeer and peerOpen test for.
    QPointer<QTcpSocket> peer;
    // Ciphertext received but not yet cut into a message, at the start of a message whenever
    // readPeer returns.
    QByteArray inbound;
};

// Drives one clientcomm at a time through its public interface and checks the signals it raises,
// the lines it logs and the bytes it sends. The tests up to noKeyMaterialInLog use a new
// FakeHandler per run; those with the prefix sim_ share one reference server, which startSim
// launches on first need and resets before each test.
class TestClientComm : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Made anew by init for each test row, with a new port and default flags, so no setting of one
    // test reaches the next.
    std::unique_ptr<FakeHandler> server;
    // The only owner of the link. Resetting it also frees the list that recordOrder hands out.
    std::unique_ptr<clientcomm> link;
    std::unique_ptr<SimServer> sim;
    // The network state the link sees through the check installed by makeLink. Changing it has no
    // effect until the link runs that check, in runConnTest or networkChangeNoticed.
    bool networkUp = true;

    // Times in milliseconds, short enough for a test. The first ping is ten minutes off, so
    // silence and message counts are not disturbed by the heartbeat. Times not set here keep the
    // defaults of clientcomm::Timings.
    static clientcomm::Timings quick()
    {
        clientcomm::Timings t;
        t.firstPing = 600000; // no heartbeat unless a test asks for it
        t.decryptPause = 10;
        t.forceLogoutPause = 100;
        t.dataTimeout = 300;
        return t;
    }

    // Replaces the previous link, so pointers and recorded lists taken from it become invalid. The
    // new link is not connected yet: timings and network check are set first, because they must
    // hold from the first connection attempt.
    clientcomm *makeLink(const QString &address, const clientcomm::Timings &timings = quick())
    {
        link.reset(new clientcomm(nullptr, address));
        link->setTimings(timings);
        // Reads the member at each call, so a test switches the network on or off without
        // installing a new check.
        link->setNetworkCheck([this]() { return networkUp; });
        return link.get();
    }

    // AttemptConnect and the key hand-over; the key result, -1 for none.
    int connectLink()
    {
        // Set up before the attempt, because AttemptConnect may run the event loop and the key
        // could arrive before it returns. Connecting again on the same link also goes through here
        // and waits for a new key.
        QSignalSpy keys(link.get(), &clientcomm::keyResult);
        if (!link->AttemptConnect())
            return -1;
        if (!QTest::qWaitFor([&]() { return keys.count() > 0; }, 3000))
            return -1;
        // The tests rely on 0 for a key that was taken and 2 for one of the wrong length.
        return keys.first().first().toInt();
    }

    // Null unless the link connected and took the key, so QVERIFY(connected()) ends a test that
    // has no working link to go on with.
    clientcomm *connected(const clientcomm::Timings &timings = quick())
    {
        makeLink(server->address(), timings);
        return connectLink() == 0 ? link.get() : nullptr;
    }

    // Records the named link signals in the order they are raised.
    QStringList *recordOrder()
    {
        auto *order = new QStringList;
        QObject *owner = link.get();
        // The list lives on the heap and is freed with the link, since the connections may still
        // fire after the test function has returned. A test must not use the pointer once the link
        // has been replaced.
        connect(owner, &QObject::destroyed, [order]() { delete order; });
        connect(link.get(), &clientcomm::ConnGeneralFail, owner,
                [order](QString c) { *order << "fail:" + c; });
        connect(link.get(), &clientcomm::ConnGeneralFailN, owner, [order]() { *order << "failN"; });
        connect(link.get(), &clientcomm::LoginSuccess, owner,
                [order]() { *order << "LoginSuccess"; });
        connect(link.get(), &clientcomm::UserPassError, owner,
                [order]() { *order << "UserPassError"; });
        connect(link.get(), &clientcomm::clearError, owner, [order]() { *order << "clearError"; });
        connect(link.get(), &clientcomm::ForceLogout, owner,
                [order]() { *order << "ForceLogout"; });
        connect(link.get(), &clientcomm::ConnOpen, owner, [order]() { *order << "ConnOpen"; });
        connect(link.get(), &clientcomm::ForceLogoutDone, owner,
                [order](QString r) { *order << "ForceLogoutDone:" + r; });
        connect(link.get(), &clientcomm::res_login, owner,
                [order](int r) { *order << QStringLiteral("res_login:%1").arg(r); });
        // The flag for the small popup is left out; alertSignal checks it with a spy instead.
        connect(link.get(), &clientcomm::incomingAlert, owner,
                [order](alert_info a, bool) { *order << "alert:" + a.initid; });
        return order;
    }

    // The first check sees the loss and fails the link, the second sees the network again and sets
    // the restored flag. The link stays disconnected, so a test that needs it must call
    // connectLink afterwards.
    void loseAndRestoreNetwork()
    {
        networkUp = false;
        link->runConnTest();
        networkUp = true;
        link->runConnTest();
    }

    bool startSim();
    int simConnection() const;
    bool simRecorded(int conn, const QString &dir, const QString &signalType,
                     QJsonObject *json = nullptr) const;
    clientcomm *simRegistered(const QString &clientId = "cl-alice");

private slots:
    // Qt Test calls the private slots in the order of their declaration, init and cleanup around
    // each row of data. A slot ending in _data fills the table for the slot of the same name and
    // is not a test itself.
    void initTestCase();
    void init();
    void cleanup();

    void handshakeAndEnvelope();
    void badKeyLength_data();
    void badKeyLength();
    void keyOverSeveralReads_data();
    void keyOverSeveralReads();
    void addressWithoutPort_data();
    void addressWithoutPort();
    void connectionRefused();
    void connectWaitRunsOut();
    void linkDeletedDuringConnectWait_data();
    void linkDeletedDuringConnectWait();
    void serverDropAndReconnect();

    void announcedMessageInThreeReads();
    void streamPatterns_data();
    void streamPatterns();
    void dataDuringPause();
    void wholeMessagesSkipThePause();
    void incompleteAnnouncedMessage();
    void oversizedAnnouncement();
    void emptyReadSendsRetry();

    void silentServerTimesOut();
    void pongsKeepTheLinkAlive();
    void alertDuringOutstandingPing();
    void networkLossAndRestore();
    void networkChangeReported();
    void signalsDuringForceLogoutPause();

    void alertSignal_data();
    void alertSignal();
    void alertWithBytesThatAreNotUtf8_data();
    void alertWithBytesThatAreNotUtf8();
    void alertIdForms_data();
    void alertIdForms();
    void ignoredSignals_data();
    void ignoredSignals();
    void pingReportsAlertCount();
    void connectAnswer_data();
    void connectAnswer();
    void loginAnswers_data();
    void loginAnswers();
    void busyIndicator_data();
    void busyIndicator();
    void noKeyMaterialInLog();

    void sim_handshakeAndRegister();
    void sim_badKeyLength_data();
    void sim_badKeyLength();
    void sim_keyOverTwoReads();
    void sim_alertAndAck();
    void sim_splitAndCoalesced_data();
    void sim_splitAndCoalesced();
    void sim_incompleteAnnouncedMessage();
    void sim_oversizedAnnouncement();
    void sim_garbageIgnored();
    void sim_silentServerTimesOut();
    void sim_dropAndReconnect();
    void sim_alreadyLoggedInAndForceLogout();
    void sim_forceLogoutDoneAfterNetworkRestore();

    void cleanupTestCase();
};

void TestClientComm::initTestCase()
{
    env.reset(new TestEnv);
}

// The svar values are shared by the whole process and the link changes some of them: alerts raise
// the counter, and an alreadyLoggedIn answer overwrites cid. They are set back here so that the
// order of the tests does not matter.
void TestClientComm::init()
{
    env->resetStores();
    server.reset(new FakeHandler);
    networkUp = true;
    svar::alerted = 0;
    svar::cid = QStringLiteral("cl-own");
    svar::sessionID = QStringLiteral("{0b8f4c2e-1111-4a2b-9c3d-abcdefabcdef}");
    svar::FloodModeOn = false;
}

// The link goes first, so that it does not live to see its server vanish and raise failure signals
// into a finished test. This also runs after a failed test.
void TestClientComm::cleanup()
{
    link.reset();
    server.reset();
}

// The reference server outlasts the single tests to save its start-up, so it is ended here and not
// in cleanup.
void TestClientComm::cleanupTestCase()
{
    sim.reset();
}

// ---------------------------------------------------------------- connection

void TestClientComm::handshakeAndEnvelope()
{
    // Begins before the link exists, because the lines checked below are logged while it is made
    // and connected.
    LogCapture log;
    makeLink(server->address());
    QCOMPARE(link->hostName(), QString("127.0.0.1"));
    QCOMPARE(link->portNumber(), int(server->port()));
    QCOMPARE(connectLink(), 0);
    QVERIFY(link->isKeyAccepted());
    QVERIFY(link->isConnectedToServer());
    QVERIFY(log.contains("JORVESSEN MAINCOM"));
    QVERIFY(log.contains("Connection opened to server"));
    QVERIFY(log.contains("Received session AES key from server"));

    link->sendJson("connect", {{"locationID", "loc-1"}, {"version", svar::appVersion}});
    QTRY_COMPARE(server->received.size(), 1);
    const QByteArray text = server->received.first();
    // In JSON with indentation a blank follows each colon and lines are broken, so neither may
    // occur. The payload sent here contains no such characters of its own.
    QVERIFY2(!text.contains(": ") && !text.contains('\n'), text.constData()); // compact
    const QJsonObject envelope = QJsonDocument::fromJson(text).object();
    // QJsonObject returns its keys sorted, hence "payload" before "signalType" whatever the order
    // on the wire. Comparing the full list also rules out extra fields.
    QCOMPARE(envelope.keys(), (QStringList {"clientID", "instanceID", "payload", "signalType"}));
    QCOMPARE(envelope["clientID"].toString(), svar::cid);
    QCOMPARE(envelope["instanceID"].toString(), svar::sessionID);
    QCOMPARE(envelope["signalType"].toString(), QString("connect"));
    QCOMPARE(envelope["payload"].toObject(),
             (QJsonObject {{"locationID", "loc-1"}, {"version", svar::appVersion}}));
    QVERIFY(log.contains("Sent to server: " + QString::fromUtf8(text)));
}

void TestClientComm::badKeyLength_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("31 bytes") << 31;
    QTest::newRow("33 bytes") << 33;
}

// Encrypted, 31 bytes give 32 and 33 bytes give 48, the same as a good key of 32. The size of the
// message alone therefore cannot expose the longer key; the link has to judge the decrypted
// length.
void TestClientComm::badKeyLength()
{
    QFETCH(int, length);
    LogCapture log;
    server->nextKey = QByteArray(length, 'k');
    makeLink(server->address());
    QCOMPARE(connectLink(), 2);
    QVERIFY(!link->isKeyAccepted());
    QVERIFY(log.contains("Bad AES key"));
}

// The key message gathered over the reads that bring it: the link takes the
// server's key, so both directions decrypt.
void TestClientComm::keyOverSeveralReads_data()
{
    QTest::addColumn<QList<int>>("cuts");
    QTest::newRow("32 + 16") << QList<int> {32};
    QTest::newRow("16 + 16 + 16") << QList<int> {16, 32};
    QTest::newRow("1 + 47") << QList<int> {1};
    QTest::newRow("47 + 1") << QList<int> {47};
}

void TestClientComm::keyOverSeveralReads()
{
    QFETCH(QList<int>, cuts);
    LogCapture log;
    // Bytes 15 and 31 read as padding, so no first part decrypts to 32 bytes.
    QByteArray key(32, '\x5a');
    // A last byte of 1 means one byte of padding. The first 16 bytes alone would thus decrypt to
    // 15 and the first 32 to 31, neither of which is a key's length, so the link has to go on
    // reading.
    key[15] = key[31] = '\x01';
    server->nextKey = key;
    server->keyCuts = cuts;
    QVERIFY(connected());
    QVERIFY(link->isKeyAccepted());
    // One report even when three reads brought the key: the earlier parts must neither be taken as
    // a key nor refused as a bad one.
    QCOMPARE(log.count("Received session AES key from server"), 1);
    QVERIFY(!log.contains("Bad AES key"));
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    // The alert proves that the link decrypts with the server's key, and the acknowledgement below
    // that it encrypts with it.
    server->sendSignal("alert", {{"initid", "after-key"}});
    QTRY_COMPARE(alerts.count(), 1);
    QCOMPARE(alerts.first().first().value<alert_info>().initid, QString("after-key"));
    QTRY_COMPARE(server->signalsOf("alertack").size(), 1);
}

void TestClientComm::addressWithoutPort_data()
{
    QTest::addColumn<QString>("address"); // PORT stands for the listening port
    QTest::newRow("no colon") << "127.0.0.1";
    QTest::newRow("empty port") << "127.0.0.1:";
    // This row and "port not a number" carry the real listening port, so a lenient reading of the
    // address could reach the server and would show up in its connection count.
    QTest::newRow("no host") << ":PORT";
    QTest::newRow("port not a number") << "127.0.0.1:PORTx";
    // Cut down to 16 bits, 99999 would become 34463, a valid port; the range has to be checked
    // before the number is narrowed.
    QTest::newRow("port out of range") << "127.0.0.1:99999";
    QTest::newRow("port zero") << "127.0.0.1:0";
}

void TestClientComm::addressWithoutPort()
{
    QFETCH(QString, address);
    LogCapture log;
    makeLink(address.replace("PORT", QString::number(server->port())));
    QVERIFY(!link->hasValidAddress());
    QSignalSpy fails(link.get(), &clientcomm::ConnGeneralFail);
    // An unusable address is refused before any socket work: the answer is false and a log line,
    // without the failure signals that connectionRefused expects.
    QVERIFY(!link->AttemptConnect());
    QVERIFY(log.contains("Client handler address is not host:port"));
    QVERIFY(log.contains("Connect refused: the client handler address has no valid port"));
    // Leaves time for an unwanted connection to reach the server, so that the count of 0 below
    // means something.
    QTest::qWait(50);
    QCOMPARE(server->connections, 0);
    QCOMPARE(fails.count(), 0);
}

void TestClientComm::connectionRefused()
{
    // Listens briefly to learn a free port and then closes, which leaves a port where a connection
    // is refused at once.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    LogCapture log;
    makeLink(QStringLiteral("127.0.0.1:%1").arg(port));
    QStringList *seen = recordOrder();
    QVERIFY(!link->AttemptConnect());
    // Compared without waiting: the signals have been raised, in this order, by the time
    // AttemptConnect returns.
    QCOMPARE(*seen, (QStringList {"fail:Connection refused", "failN", "res_login:3"}));
    QVERIFY(!link->isConnectedToServer());
    QVERIFY(log.contains("** CONNECTION INTERRUPTED **"));
    QVERIFY(log.contains("Error: Connection refused"));
}

void TestClientComm::connectWaitRunsOut()
{
    FullListener listener;
    // Without this check a listener that is not full would accept the connection, and the test
    // would measure something other than the wait.
    QVERIFY(listener.isFull());
    clientcomm::Timings timings = quick();
    timings.connectWait = 300;
    makeLink(listener.address(), timings);
    QSignalSpy fails(link.get(), &clientcomm::ConnGeneralFail);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!link->AttemptConnect());
    QVERIFY(clock.elapsed() >= 270); // coarse timers may fire up to 5% early
    QCOMPARE(fails.count(), 0);      // a wait that runs out is only the answer false
}

// A handler that runs inside the connect wait and replaces the link: the
// wait ends with the link, and nothing of it is touched afterwards.
void TestClientComm::linkDeletedDuringConnectWait_data()
{
    QTest::addColumn<bool>("deleteLater");
    QTest::newRow("deleted") << false;
    QTest::newRow("deleted later") << true;
}

void TestClientComm::linkDeletedDuringConnectWait()
{
    QFETCH(bool, deleteLater);
    FullListener listener;
    QVERIFY(listener.isFull());
    clientcomm::Timings timings = quick();
    // Far longer than the 50 ms after which the link is deleted, so the deletion falls inside the
    // wait.
    timings.connectWait = 2000;
    clientcomm *raw = makeLink(listener.address(), timings);
    QPointer<clientcomm> watched(raw);
    // Fires from the event loop that AttemptConnect runs while it waits, which means the link is
    // destroyed with its own function still on the stack.
    QTimer::singleShot(50, [this, deleteLater]() {
        if (deleteLater)
            link.release()->deleteLater();
        else
            link.reset();
    });
    QVERIFY(!raw->AttemptConnect());
    // In the "deleted later" row this also shows that the deferred deletion took place during the
    // wait and not after the test.
    QVERIFY(!watched);
}

// A dropped connection raises the failure signals; the same object
// reconnects, and nothing of the old stream spoils the new key.
void TestClientComm::serverDropAndReconnect()
{
    QVERIFY(connected());
    LogCapture log;
    QStringList *seen = recordOrder();
    QSignalSpy reconnects(link.get(), &clientcomm::ForceReconnect);
    // Leaves the link waiting for 1548 more bytes with its data timer running, the state that has
    // to be dropped together with the connection.
    server->writeEach({"2048", QByteArray(500, 'x')}); // an announced message left incomplete
    server->dropPeer();
    QTRY_COMPARE(seen->size(), 3);
    QCOMPARE(seen->first(), QString("fail:The remote host closed the connection"));
    QCOMPARE(seen->mid(1), (QStringList {"failN", "res_login:3"}));
    QVERIFY(!link->isConnectedToServer());
    QVERIFY(log.contains("** CONNECTION INTERRUPTED **"));

    // The key comes as the first data of the new stream. Were the old count or the 500 bytes kept,
    // it would be taken as the rest of the old message.
    QCOMPARE(connectLink(), 0);
    QVERIFY(link->isConnectedToServer());
    QCOMPARE(server->connections, 2);
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    // Waits 500 ms, longer than the data timeout of 300, so a timer left over from the old stream
    // would have asked for a reconnect by now.
    QTest::qWait(quick().dataTimeout + 200);
    QCOMPARE(reconnects.count(), 0);
    // Encrypted with the session key of the second connection, so its arrival shows that the link
    // has replaced the old key.
    server->write(server->enc(alertText("after")));
    QTRY_COMPARE(alerts.count(), 1);
}

// ------------------------------------------------------------- receive path

void TestClientComm::announcedMessageInThreeReads()
{
    QVERIFY(connected());
    LogCapture log;
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    // The 2040 bytes of text take 8 bytes of padding to reach 2048, the count announced below in a
    // write of its own.
    const QByteArray big = server->enc(alertText("BIG", 2040));
    QCOMPARE(big.size(), 2048);
    server->writeEach({"2048", big.left(700), big.mid(700, 700), big.mid(1400)});
    QTRY_COMPARE(alerts.count(), 1);
    QCOMPARE(alerts.first().first().value<alert_info>().initid, QString("BIG"));
    // The parts hold 700, 700 and 648 bytes. One decryption shows that the link does not try its
    // hand at unfinished data, and the two waiting lines belong to the first two parts.
    QCOMPARE(log.count("Decrypted something"), 1);
    QCOMPARE(log.count("Expected buffer size 2048"), 1);
    QCOMPARE(log.count("Waiting for data "), 2);
}

void TestClientComm::streamPatterns_data()
{
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<QStringList>("initids");
    // The messages are built in the test with the connection's session key.
    QTest::newRow("announcement and its message in one write")
        << Writes {"ann:A"} << QStringList {"A"};
    QTest::newRow("two announced messages in one write")
        << Writes {"ann:A+ann:B"} << QStringList {"A", "B"};
    // With its count, B takes 147 bytes. The first write ends with "144" and 17 bytes of
    // ciphertext, the second brings the other 127, so count and partial message must both survive
    // the end of a read.
    QTest::newRow("announced message and the start of the next")
        << Writes {"ann:A+ann:B<20", "ann:B>20"} << QStringList {"A", "B"};
    QTest::newRow("two unannounced messages in one write")
        << Writes {"A+B"} << QStringList {"A", "B"};
    // The first 20 bytes hold one whole block and part of the next, so there is no count to go by
    // and the size is no multiple of 16.
    QTest::newRow("unannounced message split in two writes")
        << Writes {"A<20", "A>20"} << QStringList {"A"};
    // The pong is an unannounced single block between a message without a count and one with a
    // count; the link has to find all three borders.
    QTest::newRow("pong between two alerts in one write")
        << Writes {"A+pong+ann:B"} << QStringList {"A", "B"};
}

// Turns the patterns of the table into bytes and sends them as separate writes. The bytes cannot
// stand in the table itself, because the session key is known only after the connection is made.
void TestClientComm::streamPatterns()
{
    QFETCH(Writes, writes);
    QFETCH(QStringList, initids);
    QVERIFY(connected());
    QStringList *seen = recordOrder();
    // A token is X (the message of alert X, or "pong"), "ann:X" (announced),
    // optionally cut: "<N" its first N bytes, ">N" the rest; "+" joins tokens.
    auto token = [this](const QByteArray &part) {
        int cut = part.indexOf('<');
        if (cut < 0)
            cut = part.indexOf('>');
        const QByteArray name = cut < 0 ? part : part.left(cut);
        const bool announce = name.startsWith("ann:");
        const QByteArray id = announce ? name.mid(4) : name;
        QByteArray bytes
            = server->enc(id == "pong" ? pingText : alertText(QString::fromLatin1(id)));
        if (announce)
            bytes = FakeHandler::announced(bytes);
        if (cut < 0)
            return bytes;
        const int at = part.mid(cut + 1).toInt();
        return part.at(cut) == '<' ? bytes.left(at) : bytes.mid(at);
    };
    auto build = [&token](const QByteArray &pattern) {
        QByteArray out;
        for (const QByteArray &part : pattern.split('+'))
            out += token(part);
        return out;
    };
    Writes bytes;
    for (const QByteArray &pattern : writes)
        bytes << build(pattern);
    server->writeEach(bytes);
    QStringList expected;
    for (const QString &id : initids)
        expected << "alert:" + id;
    // The filter leaves out other signals, such as the clearError that a pong raises. Comparing
    // lists checks the order and also that no alert is shown twice.
    QTRY_COMPARE(seen->filter("alert:"), expected);
    QTRY_COMPARE(server->signalsOf("alertack").size(), initids.size());
    QStringList acked;
    for (const QJsonObject &ack : server->signalsOf("alertack"))
        acked << ack["payload"].toObject()["initid"].toString();
    QCOMPARE(acked, initids);
}

// A message not known to be whole waits out the pause before its decryption;
// data that comes meanwhile is kept apart and handled afterwards, in order.
// A's end hides behind a long run of blanks, so the link holds it until B
// comes and then passes it on as it is.
void TestClientComm::dataDuringPause()
{
    clientcomm::Timings timings = quick();
    // B and C are sent 100 ms apart, so a pause of 300 ms that begins no earlier than B's arrival
    // still runs when C comes in.
    timings.decryptPause = 300;
    QVERIFY(connected(timings));
    LogCapture log;
    QStringList *seen = recordOrder();
    // The text grows from 131 to 211 bytes and its ciphertext from 144 to 224.
    const QByteArray a = server->enc(alertText("A") + QByteArray(80, ' '));
    const QByteArray b = server->enc(alertText("B"));
    const QByteArray c = FakeHandler::announced(server->enc(alertText("C")));
    server->write(a);
    QTimer::singleShot(100, server.get(), [this, b]() { server->write(b); });
    QTimer::singleShot(200, server.get(), [this, c]() { server->write(c); });
    QTRY_COMPARE_WITH_TIMEOUT(seen->filter("alert:"),
                              (QStringList {"alert:A", "alert:B", "alert:C"}), 5000);
    // B and C arrived while A was still waiting for its decryption.
    const QStringList lines = log.lines();
    // The lines logged before the first decryption must contain three reads, one for each message.
    // An index of 0 or -1 would mean that nothing came before it or that nothing was decrypted.
    const int firstDecrypt = lines.indexOf(QRegularExpression("^Decrypted something.*"));
    QVERIFY(firstDecrypt > 0);
    QCOMPARE(lines.mid(0, firstDecrypt).filter("Incoming data!").size(), 3);
    QTRY_COMPARE(server->signalsOf("alertack").size(), 3);
}

// A message known to be whole (announced and read to its count, or whole by
// itself) is decrypted without the pause: with a pause of a minute, each is
// handled at once, in order.
void TestClientComm::wholeMessagesSkipThePause()
{
    clientcomm::Timings timings = quick();
    // Longer than the wait of QTRY_COMPARE below, so a single message that takes the pause makes
    // the test fail.
    timings.decryptPause = 60000;
    QVERIFY(connected(timings));
    QStringList *seen = recordOrder();
    const QByteArray big = FakeHandler::announced(server->enc(alertText("BIG", 2040)));
    const QByteArray a = server->enc(alertText("A"));
    const QByteArray b = server->enc(alertText("B"));
    // Count and message of BIG make 2052 bytes: the count alone, 1000 bytes, then the last 1048.
    // After that come two messages in one write and A once more, cut after 20 bytes, which is why
    // alert:A is expected twice.
    server->writeEach({big.left(4), big.mid(4, 1000), big.mid(1004), a + b, a.left(20), a.mid(20)});
    QTRY_COMPARE(seen->filter("alert:"),
                 (QStringList {"alert:BIG", "alert:A", "alert:B", "alert:A"}));
    QTRY_COMPARE(server->signalsOf("alertack").size(), 4);
}

void TestClientComm::incompleteAnnouncedMessage()
{
    QVERIFY(connected());
    LogCapture log;
    QSignalSpy reconnects(link.get(), &clientcomm::ForceReconnect);
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    const QByteArray big = server->enc(alertText("BIG", 2040));
    // Announces 2048 bytes and sends 1000, after which nothing more comes and the data timer of
    // 300 ms runs out.
    server->writeEach({"2048", big.left(1000)});
    QTRY_COMPARE(reconnects.count(), 1);
    QVERIFY(log.contains("BUFFER TIMEOUT!"));
    // The count is forgotten at the timeout. Otherwise the alert sent further down would be
    // swallowed as the missing part of BIG.
    QCOMPARE(link->expectedSize(), 0);
    QCOMPARE(alerts.count(), 0);
    // The data timer keeps running until a message completes.
    QTRY_COMPARE(reconnects.count(), 2);
    server->write(server->enc(alertText("A")));
    QTRY_COMPARE(alerts.count(), 1);
    // Three timeouts long, so a timer that the completed alert had not stopped would have raised
    // further requests.
    QTest::qWait(3 * quick().dataTimeout);
    QCOMPARE(reconnects.count(), 2);
}

// An announcement above 1 MiB is refused: no buffering, no reconnect, and
// the next message is read as usual.
void TestClientComm::oversizedAnnouncement()
{
    QVERIFY(connected());
    LogCapture log;
    QSignalSpy reconnects(link.get(), &clientcomm::ForceReconnect);
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    // The 4000 bytes after the refused count belong to no message and must not spoil the alert
    // that follows.
    server->writeEach({"2000000", QByteArray(4000, 'x')});
    server->sendSignal("alert", {{"initid", "A"}});
    QTRY_COMPARE(alerts.count(), 1);
    QCOMPARE(alerts.first().first().value<alert_info>().initid, QString("A"));
    QVERIFY(log.contains("Announced size too large, stream reset: 2000000"));
    QVERIFY(!log.contains("Expected buffer size 2000000"));
    QTest::qWait(2 * quick().dataTimeout);
    QCOMPARE(reconnects.count(), 0);
}

void TestClientComm::emptyReadSendsRetry()
{
    QVERIFY(connected());
    LogCapture log;
    // Calls the slot by name with no bytes waiting, a read that the socket itself would hardly
    // deliver. The call by name works whatever the slot's access.
    QVERIFY(QMetaObject::invokeMethod(link.get(), "IncomingData"));
    QTRY_VERIFY(log.contains("DATA RECEIVE ERROR: Empty buffer!"));
    QVERIFY(log.contains("Signal from server not understood!! Sending retry!"));
    QTRY_COMPARE(server->signalsOf("retry").size(), 1);
    QCOMPARE(server->signalsOf("retry").first()["payload"].toObject(), QJsonObject());
}

// ---------------------------------------------------------------- heartbeat

// Server silent after the key: pings at 60, 80 and 100 s, the failure at
// 105 s, in the same ratios at a 100th of the scale.
void TestClientComm::silentServerTimesOut()
{
    // An unanswered ping counts as missed after 50 ms, and the next follows 150 ms later, so pings
    // are 200 ms apart: at 600, 800 and 1000 ms, with the failure at 1050.
    clientcomm::Timings timings = quick();
    timings.firstPing = 600;
    timings.pingInterval = 150;
    timings.pongDeadline = 50;
    server->answerPings = false;
    QVERIFY(connected(timings));
    LogCapture log;
    QSignalSpy fails(link.get(), &clientcomm::ConnGeneralFail);
    QSignalSpy failsN(link.get(), &clientcomm::ConnGeneralFailN);
    qint64 failedAt = -1;
    connect(link.get(), &clientcomm::ConnGeneralFail, link.get(),
            [&]() { failedAt = server->sinceOpen.elapsed(); });
    // The link does not run its own heartbeat here; runConnTest is called every 25 ms and decides
    // from the elapsed time whether something is due. Times can therefore be late by one such
    // step.
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, link.get(), &clientcomm::runConnTest);
    heartbeat.start(25);
    QTRY_COMPARE_WITH_TIMEOUT(fails.count(), 1, 10000);
    // The heartbeat goes on for half a second after the failure, to show that it is reported once
    // and not again at each beat.
    QTest::qWait(500);
    heartbeat.stop();

    QCOMPARE(fails.count(), 1);
    QCOMPARE(failsN.count(), 1);
    QCOMPARE(fails.first().first().toString(), QString("Connection Timeout"));
    QCOMPARE(log.count("** CONNECTION TIMED OUT **"), 1);
    QVERIFY(!link->isConnectedToServer());
    QCOMPARE(server->pingTimes.size(), 3);
    const int slack = 30; // the two ends measure the opening a few ms apart
    QVERIFY(server->pingTimes[0] >= 600 - slack);
    QVERIFY(server->pingTimes[1] - server->pingTimes[0] >= 200 - slack);
    QVERIFY(server->pingTimes[2] - server->pingTimes[1] >= 200 - slack);
    QVERIFY(failedAt >= server->pingTimes[2] + 50 - slack);
    const QStringList beats = log.lines().filter("Missed beat... ");
    QVERIFY(beats.size() >= 3);
    // Only the first three lines are compared, because pings after the failure are missed as well
    // and add more.
    QCOMPARE(beats.mid(0, 3),
             (QStringList {"Missed beat...  1", "Missed beat...  2", "Missed beat...  3"}));
    // Pings go on after the failure, but nowhere.
    QVERIFY(log.count("Sent ping - alerts") > 3);
}

// The counterpart of silentServerTimesOut: with pongs coming back, four pings pass without a
// missed beat, although a deadline of 50 ms applies to each.
void TestClientComm::pongsKeepTheLinkAlive()
{
    clientcomm::Timings timings = quick();
    timings.firstPing = 50;
    timings.pingInterval = 100;
    timings.pongDeadline = 50;
    QVERIFY(connected(timings));
    LogCapture log;
    QSignalSpy fails(link.get(), &clientcomm::ConnGeneralFail);
    QSignalSpy cleared(link.get(), &clientcomm::clearError);
    QSignalSpy pulses(link.get(), &clientcomm::Pulse);
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, link.get(), &clientcomm::runConnTest);
    heartbeat.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(server->pingTimes.size() >= 4, 5000);
    heartbeat.stop();
    // One less than the number of pings, since the pong to the last ping may still be under way
    // when the heartbeat stops.
    QVERIFY(cleared.count() >= 3);
    QVERIFY(pulses.count() >= 4);
    QCOMPARE(fails.count(), 0);
    QCOMPARE(log.count("Missed beat"), 0);
    QCOMPARE(link->missedBeatCount(), 0);
}

void TestClientComm::alertDuringOutstandingPing()
{
    clientcomm::Timings timings = quick();
    // With all three times at 0, each call of runConnTest finds a ping due, and its deadline has
    // passed in the same call. The test thus gets a missed beat without waiting.
    timings.firstPing = 0;
    timings.pingInterval = 0;
    timings.pongDeadline = 0;
    server->answerPings = false;
    QVERIFY(connected(timings));
    link->runConnTest(); // a ping, overdue at once
    QCOMPARE(link->missedBeatCount(), 1);
    // The raised deadline keeps the second ping from being counted as missed, so the count stays
    // at 1 until the alert arrives.
    timings.pongDeadline = 600000;
    link->setTimings(timings);
    link->runConnTest(); // the next ping, outstanding
    QVERIFY(link->isPingOutstanding());
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    server->sendSignal("alert", {{"initid", "A"}});
    QTRY_COMPARE(alerts.count(), 1);
    // Data from the server shows that it is alive and clears the missed beats, but an alert is not
    // a pong, so the ping remains open.
    QCOMPARE(link->missedBeatCount(), 0);
    QVERIFY(link->isPingOutstanding());
}

void TestClientComm::networkLossAndRestore()
{
    QVERIFY(connected());
    LogCapture log;
    QStringList *seen = recordOrder();
    QSignalSpy pulses(link.get(), &clientcomm::Pulse);
    networkUp = false;
    // The loss is reported at the first check alone, while the Pulse signal comes with each of the
    // three.
    for (int i = 0; i < 3; ++i)
        link->runConnTest();
    QCOMPARE(seen->mid(0, 3), (QStringList {"fail:Network Lost", "failN", "res_login:3"}));
    QCOMPARE(seen->size(), 3);
    QCOMPARE(pulses.count(), 3);
    QCOMPARE(log.count("** NETWORK LOST **"), 1);
    QVERIFY(!link->isConnectedToServer());
    QTRY_VERIFY(!server->peerOpen());

    networkUp = true;
    link->runConnTest();
    QVERIFY(log.contains("Network restored! Attempting reconnect"));
    QVERIFY(link->isNetworkRestored());
    QTest::qWait(100);
    QCOMPARE(server->connections, 1); // it does not reconnect by itself

    // The reconnect cycle reconnects the same object.
    QCOMPARE(connectLink(), 0);
    // With the restored flag set, this answer leads to ConnOpen in place of ForceLogoutDone.
    server->sendSignal("forceLogoutDone", {{"result", ""}});
    QTRY_VERIFY(seen->contains("ConnOpen"));
    QVERIFY(log.contains("Network restoration state  true"));
    QVERIFY(seen->filter("ForceLogoutDone").isEmpty());

    // An accepted "connect" clears the flag, so the same answer sent next is reported as
    // ForceLogoutDone with its result.
    server->sendSignal("connect", {}, "srv");
    QTRY_VERIFY(seen->contains("res_login:0"));
    QVERIFY(!link->isNetworkRestored());
    server->sendSignal("forceLogoutDone", {{"result", "busy"}});
    QTRY_VERIFY(seen->contains("ForceLogoutDone:busy"));
    QCOMPARE(seen->count("ConnOpen"), 1);
}

// A notice of the network watch runs the network check at once: a loss
// fails the link without waiting for the heartbeat; a return (noticed, or
// seen by the heartbeat) and a change while the network is usable are
// reported, from the event loop.
void TestClientComm::networkChangeReported()
{
    QVERIFY(connected());
    LogCapture log;
    QStringList *seen = recordOrder();
    QSignalSpy changes(link.get(), &clientcomm::NetworkChanged);
    networkUp = false;
    QVERIFY(QMetaObject::invokeMethod(link.get(), "networkChangeNoticed"));
    // The failure is raised inside the call, so no waiting is needed here, unlike the
    // NetworkChanged signal further down.
    QCOMPARE(*seen, (QStringList {"fail:Network Lost", "failN", "res_login:3"}));
    QVERIFY(log.contains("** NETWORK LOST **"));

    networkUp = true;
    QVERIFY(QMetaObject::invokeMethod(link.get(), "networkChangeNoticed"));
    QVERIFY(log.contains("Network restored! Attempting reconnect"));
    QVERIFY(link->isNetworkRestored());
    // Still 0 directly after the call and 1 once the event loop has run: the report is deferred,
    // so its receivers do not run in the middle of the network check.
    QCOMPARE(changes.count(), 0);
    QTRY_COMPARE(changes.count(), 1);

    // The network was usable before and after, yet the notice is passed on, since the change may
    // concern which network is in use.
    QVERIFY(QMetaObject::invokeMethod(link.get(), "networkChangeNoticed"));
    QTRY_COMPARE(changes.count(), 2);

    loseAndRestoreNetwork();
    QTRY_COMPARE(changes.count(), 3);
    // Gives a surplus report the time to appear before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(changes.count(), 3);
    QCOMPARE(seen->size(), 3); // the link was down all along: one failure
    QCOMPARE(server->connections, 1);
}

// The pause of "forceLogoutDone" runs the event loop: a "connect" that
// arrives during it is handled at once, and the restore flag is read after.
void TestClientComm::signalsDuringForceLogoutPause()
{
    clientcomm::Timings timings = quick();
    // Long enough for the "connect" sent after 150 ms to arrive in the middle of the pause.
    timings.forceLogoutPause = 400;
    QVERIFY(connected(timings));
    // Sets the restored flag, which survives the reconnect. Without it the last signal would be
    // ForceLogoutDone in any case and the test would show nothing.
    loseAndRestoreNetwork();
    QCOMPARE(connectLink(), 0);
    QVERIFY(link->isNetworkRestored());
    QStringList *seen = recordOrder();
    server->sendSignal("forceLogoutDone", {{"result", ""}});
    QTimer::singleShot(150, server.get(), [this]() { server->sendSignal("connect"); });
    QTRY_COMPARE_WITH_TIMEOUT(seen->size(), 4, 5000);
    // The "connect" clears the flag during the pause, and the waiting answer then ends as
    // ForceLogoutDone with an empty result. Had the flag been read before the pause, ConnOpen
    // would stand here.
    QCOMPARE(*seen,
             (QStringList {"LoginSuccess", "clearError", "res_login:0", "ForceLogoutDone:"}));
}

// ------------------------------------------------------------- signal table

void TestClientComm::alertSignal_data()
{
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<bool>("smallPopup");
    QTest::addColumn<QVariantMap>("expected"); // alert_info fields that must match
    QTest::addColumn<bool>("mini");

    const QJsonObject full {
        {"alertid", "al-7"},          {"initid", "init-7"},         {"messagetype", 3},
        {"clientid", "cl-bob"},       {"clientname", "Bob Hansen"}, {"message", "Smoke in the lab"},
        {"confbridge", "555-0100"},   {"locationid", "loc-n-lab"},  {"locationname", "Laboratory"},
        {"alertgroupid", "grp-fire"}, {"alertgroupname", "Fire"},   {"chat", true},
        {"time", "2024-05-01 10:00"}};
    const QVariantMap fullFields {{"alertid", "al-7"},
                                  {"initid", "init-7"},
                                  {"messagetype", 3},
                                  {"clientid", "cl-bob"},
                                  {"clientname", "Bob Hansen"},
                                  {"message", "Smoke in the lab"},
                                  {"confbridge", "555-0100"},
                                  {"locationid", "loc-n-lab"},
                                  {"locationname", "Laboratory"},
                                  {"alertgroupid", "grp-fire"},
                                  {"alertgroupname", "Fire"},
                                  {"chat", true},
                                  {"time", "2024-05-01 10:00"},
                                  {"sitename", ""}};
    QTest::newRow("every field") << full << false << fullFields << false;
    QTest::newRow("small popups on") << full << true << fullFields << true;
    QJsonObject strings = full;
    strings["chat"] = "true";
    strings["messagetype"] = "3";
    // Values of the wrong JSON type are not converted: the text "true" reads as false and the text
    // "3" as 0. The alert is still shown.
    QTest::newRow("chat and messagetype as strings")
        << strings << false
        << QVariantMap {{"chat", false}, {"messagetype", 0}, {"initid", "init-7"}} << false;
    QTest::newRow("missing fields") << QJsonObject {{"initid", "init-8"}} << false
                                    << QVariantMap {{"initid", "init-8"},
                                                    {"alertgroupname", ""},
                                                    {"message", ""},
                                                    {"chat", false}}
                                    << false;
}

void TestClientComm::alertSignal()
{
    QFETCH(QJsonObject, payload);
    QFETCH(bool, smallPopup);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, mini);
    // Written before the connection is made, so the setting is in place when the alert arrives and
    // decides the second argument of incomingAlert.
    if (smallPopup)
        svar::np_us.setValue("u_smallpopup", true);
    QVERIFY(connected());
    LogCapture log;
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    server->sendSignal("alert", payload);
    QTRY_COMPARE(alerts.count(), 1);
    const alert_info info = alerts.first().at(0).value<alert_info>();
    QCOMPARE(alerts.first().at(1).toBool(), mini);
    const QVariantMap actual {{"alertid", info.alertid},
                              {"initid", info.initid},
                              {"messagetype", info.messagetype},
                              {"clientid", info.clientid},
                              {"clientname", info.clientname},
                              {"message", info.message},
                              {"confbridge", info.confbridge},
                              {"locationid", info.locationid},
                              {"locationname", info.locationname},
                              {"alertgroupid", info.alertgroupid},
                              {"alertgroupname", info.alertgroupname},
                              {"chat", info.chat},
                              {"time", info.time},
                              {"sitename", info.sitename}};
    // Only the fields named in the row are checked. The key is joined to the value, as in
    // "3=messagetype", so that a failure message says which field differs.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(actual.value(it.key()).toString() + "=" + it.key(),
                 it.value().toString() + "=" + it.key());
    QCOMPARE(svar::alerted, 1);
    QVERIFY(log.contains("ALERT!! " + info.alertgroupname));
    QVERIFY(log.contains("Incoming Alert"));
    // The acknowledgement carries the initid and nothing else; the comparison of whole objects
    // below would reveal further fields.
    QTRY_COMPARE(server->signalsOf("alertack").size(), 1);
    QCOMPARE(server->signalsOf("alertack").first()["payload"].toObject(),
             (QJsonObject {{"initid", payload["initid"]}}));
}

void TestClientComm::alertWithBytesThatAreNotUtf8_data()
{
    QTest::addColumn<bool>("announce");
    QTest::newRow("announced") << true;
    QTest::newRow("unannounced, a whole message per read") << false;
}

// One Latin-1 letter in the message: the alert is still shown and
// acknowledged, the letter read as the replacement character.
void TestClientComm::alertWithBytesThatAreNotUtf8()
{
    QFETCH(bool, announce);
    QVERIFY(connected());
    LogCapture log;
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    QByteArray text = envelopeText("alert",
                                   {{"initid", "init-latin"},
                                    {"alertgroupname", "Fire"},
                                    {"message", "Fire in the caf@ kitchen"}},
                                   "srv");
    // QJsonObject holds Unicode text and could not produce such a byte, so a placeholder is
    // replaced in the finished text. The '@' occurs once, and the length stays the same.
    text.replace('@', '\xe9');
    const QByteArray cipher = server->enc(text);
    server->write(announce ? FakeHandler::announced(cipher) : cipher);
    QTRY_COMPARE(alerts.count(), 1);
    const alert_info info = alerts.first().at(0).value<alert_info>();
    QCOMPARE(info.initid, QString("init-latin"));
    // The three bytes EF BF BD are the UTF-8 form of U+FFFD. The invalid byte becomes one such
    // character and the blank after it is kept.
    QCOMPARE(info.message, QString::fromUtf8("Fire in the caf\xef\xbf\xbd kitchen"));
    QTRY_COMPARE(server->signalsOf("alertack").size(), 1);
    QCOMPARE(server->signalsOf("alertack").first()["payload"].toObject(),
             (QJsonObject {{"initid", "init-latin"}}));
    QVERIFY2(log.contains("Signal repaired: bytes that are not UTF-8 read as U+FFFD; alert "
                          "init-latin"),
             qPrintable(log.text()));
    QVERIFY(!log.contains("Waiting for data")); // known to be whole at once
}

void TestClientComm::alertIdForms_data()
{
    QTest::addColumn<QJsonValue>("initid"); // Undefined: no "initid" at all
    QTest::addColumn<QString>("read");
    QTest::addColumn<QJsonValue>("acked");
    QTest::newRow("text") << QJsonValue("init-9") << "init-9" << QJsonValue("init-9");
    QTest::newRow("number") << QJsonValue(4711) << "4711" << QJsonValue(4711);
    // This is 2 to the power of 53. The id has to come out with all its digits, not in exponent
    // form such as 9.0072e+15.
    QTest::newRow("large whole number")
        << QJsonValue(9007199254740992.0) << "9007199254740992" << QJsonValue(9007199254740992.0);
    QTest::newRow("fraction") << QJsonValue(47.5) << "47.5" << QJsonValue(47.5);
    QTest::newRow("empty text") << QJsonValue("") << "" << QJsonValue("");
    // Missing and null both read as an empty id, but they are acknowledged differently: a missing
    // one as empty text, null as null.
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "" << QJsonValue("");
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "" << QJsonValue(QJsonValue::Null);
}

// How an alert's id is read, and that its acknowledgement carries the id as
// the server sent it.
void TestClientComm::alertIdForms()
{
    QFETCH(QJsonValue, initid);
    QFETCH(QString, read);
    QFETCH(QJsonValue, acked);
    QVERIFY(connected());
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    QJsonObject payload {{"alertgroupname", "Fire"}};
    if (!initid.isUndefined())
        payload.insert("initid", initid);
    server->sendSignal("alert", payload);
    QTRY_COMPARE(alerts.count(), 1);
    // The text form is for the client's own use. The acknowledgement checked below must keep the
    // JSON type, so the number 4711 goes back as a number and not as "4711".
    QCOMPARE(alerts.first().at(0).value<alert_info>().initid, read);
    QTRY_COMPARE(server->signalsOf("alertack").size(), 1);
    QCOMPARE(server->signalsOf("alertack").first()["payload"].toObject(),
             (QJsonObject {{"initid", acked}}));
}

void TestClientComm::ignoredSignals_data()
{
    QTest::addColumn<QByteArray>("plaintext");
    // Signal types are compared with regard to case, so "Alert" is treated like an unknown type.
    QTest::newRow("alert with a capital A") << envelopeText("Alert", {{"initid", "X"}}, "srv");
    QTest::newRow("unknown type") << envelopeText("chat", {{"initid", "X"}}, "srv");
    QTest::newRow("not JSON") << QByteArray("hello server");
    QTest::newRow("JSON array") << QByteArray(R"(["alert"])");
    QTest::newRow("empty object") << QByteArray("{}");
}

void TestClientComm::ignoredSignals()
{
    QFETCH(QByteArray, plaintext);
    QVERIFY(connected());
    LogCapture log;
    QStringList *seen = recordOrder();
    server->write(server->enc(plaintext));
    // The log line shows that the message was decrypted and looked at; without it the empty lists
    // below could simply mean that it had not arrived yet.
    QTRY_VERIFY(log.contains("SIGNAL TYPE (JSON):"));
    QTest::qWait(50);
    QCOMPARE(*seen, QStringList());
    // No retry is sent either, in contrast to the empty read in emptyReadSendsRetry.
    QCOMPARE(server->received.size(), 0);
    QCOMPARE(svar::alerted, 0);
}

void TestClientComm::pingReportsAlertCount()
{
    clientcomm::Timings timings = quick();
    timings.firstPing = 0;
    timings.pingInterval = 0;
    QVERIFY(connected(timings));
    LogCapture log;
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    QSignalSpy cleared(link.get(), &clientcomm::clearError);
    server->sendSignal("alert", {{"initid", "one"}});
    server->sendSignal("alert", {{"initid", "two"}});
    QTRY_COMPARE(alerts.count(), 2);
    // Sends the number of alerts since the last ping and sets the counter back, so the next ping
    // reports 0.
    link->runConnTest();
    QVERIFY(log.contains("Sent ping - alerts 2"));
    QCOMPARE(svar::alerted, 0);
    // Waits until the first ping is answered, so that the second call does not find it still
    // outstanding.
    QTRY_COMPARE(cleared.count(), 1); // the pong
    link->runConnTest();
    QVERIFY(log.contains("Sent ping - alerts 0"));
}

void TestClientComm::connectAnswer_data()
{
    QTest::addColumn<QString>("clientID");
    QTest::addColumn<bool>("flood");
    QTest::addColumn<QString>("stored");
    // The answer names "cl-server", yet the client's own ID is what gets stored. The ID in the
    // envelope matters only as empty or not empty, and flood mode prevents the storing altogether.
    QTest::newRow("client id given") << "cl-server" << false << "cl-own";
    QTest::newRow("empty client id") << "" << false << "";
    QTest::newRow("flood mode") << "cl-server" << true << "";
}

void TestClientComm::connectAnswer()
{
    QFETCH(QString, clientID);
    QFETCH(bool, flood);
    QFETCH(QString, stored);
    svar::FloodModeOn = flood;
    QVERIFY(connected());
    LogCapture log;
    QStringList *seen = recordOrder();
    server->sendSignal("connect", {}, clientID);
    QTRY_COMPARE(seen->size(), 3);
    QCOMPARE(*seen, (QStringList {"LoginSuccess", "clearError", "res_login:0"}));
    QVERIFY(log.contains("Connection accepted by the server"));
    QCOMPARE(svar::np_us.text(uset::clientID), stored);
}

void TestClientComm::loginAnswers_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("raised");
    QTest::addColumn<QString>("cid");
    // Of the three answers, this is the one whose envelope ID is taken over into svar::cid; the
    // other two leave it as it was.
    QTest::newRow("alreadyLoggedIn")
        << "alreadyLoggedIn" << QStringList {"res_login:2"} << "cl-other";
    QTest::newRow("connectError") << "connectError" << QStringList {"UserPassError", "res_login:1"}
                                  << "cl-own";
    QTest::newRow("forceLogout") << "forceLogout" << QStringList {"ForceLogout"} << "cl-own";
}

void TestClientComm::loginAnswers()
{
    QFETCH(QString, type);
    QFETCH(QStringList, raised);
    QFETCH(QString, cid);
    QVERIFY(connected());
    QStringList *seen = recordOrder();
    server->sendSignal(type, {}, "cl-other");
    QTRY_COMPARE(*seen, raised);
    QCOMPARE(svar::cid, cid);
    QTest::qWait(50);
    QCOMPARE(server->received.size(), 0); // none of them is answered
}

void TestClientComm::busyIndicator_data()
{
    QTest::addColumn<bool>("dontExpectReply");
    QTest::addColumn<QVariantList>("states");
    // The indicator is switched off first and then on, both before sendJson returns, which is why
    // the test compares them without waiting.
    QTest::newRow("answer expected") << false << QVariantList {false, true};
    QTest::newRow("no answer expected") << true << QVariantList {};
}

void TestClientComm::busyIndicator()
{
    QFETCH(bool, dontExpectReply);
    QFETCH(QVariantList, states);
    QVERIFY(connected());
    QSignalSpy busy(link.get(), &clientcomm::setLoadIcon);
    link->sendJson("location", {{"locationID", "loc-1"}}, dontExpectReply);
    QVariantList seen;
    for (const auto &args : busy)
        seen << args.first();
    QCOMPARE(seen, states);
    QTRY_COMPARE(server->signalsOf("location").size(), 1);
    // Every complete message turns it off.
    busy.clear();
    // Even a type the link does not know ends the busy state.
    server->sendSignal("unknown");
    QTRY_COMPARE(busy.count(), 1);
    QCOMPARE(busy.first().first().toBool(), false);
}

// The bootstrap key, the IV and the session key never reach the log, in
// any form, through a session that exercises every path that handles them.
void TestClientComm::noKeyMaterialInLog()
{
    // Exactly 32 bytes, so it is accepted, and printable, so that a leak would appear in the log
    // as readable text that the search can find. The second key has 33 bytes and is refused.
    const QByteArray session = QByteArrayLiteral("SESSION-KEY-printable-0123456789");
    const QByteArray badKey = QByteArrayLiteral("BAD-KEY-printable-0123456789abcde");
    LogCapture log;
    server->nextKey = session;
    clientcomm::Timings timings = quick();
    timings.firstPing = 0;
    QVERIFY(connected(timings));
    link->sendJson("connect", {{"locationID", "loc-1"}});
    server->sendSignal("alert", {{"initid", "A"}});
    QTRY_COMPARE(server->signalsOf("alertack").size(), 1);
    link->runConnTest();
    QTRY_VERIFY(server->pingTimes.size() == 1);
    link->Disconnect();
    // Covers the path that refuses a key, where an error message might be tempted to quote it.
    server->nextKey = badKey;
    QCOMPARE(connectLink(), 2);

    const QString text = log.text();
    // Shows that the capture did record the session; an empty log would pass the searches below
    // without proving anything.
    QVERIFY(text.contains("Received session AES key from server"));
    const QList<QByteArray> secrets {Deployment::jclhKey().toLatin1(),
                                     Deployment::jclhIv().toLatin1(), session, badKey};
    // Each value is searched for as plain text, in hexadecimal in either case, and in Base64.
    for (const QByteArray &secret : secrets) {
        QVERIFY2(!text.contains(QString::fromLatin1(secret)), secret.constData());
        QVERIFY2(!text.contains(QString::fromLatin1(secret.toHex()), Qt::CaseInsensitive),
                 secret.constData());
        QVERIFY2(!text.contains(QString::fromLatin1(secret.toBase64())), secret.constData());
    }
}

// ----------------------------------------------------------- reference server

bool TestClientComm::startSim()
{
    if (!sim) {
        sim.reset(new SimServer);
        if (sim->isRunning()) {
            const QString defaults = env->root() + "/sim-defaults.ini";
            // The server writes the deployment defaults that match it, and the client side is
            // pointed at that file. This has to come before a link is made to the server.
            sim->writeDefaultsFile(defaults);
            Deployment::setDefaultsFile(defaults);
        }
    }
    return sim->isRunning() && sim->reset();
}

// The last entry is taken as the current connection, which matters after a reconnect. The result
// is -1 when there is no client.
int TestClientComm::simConnection() const
{
    const QJsonArray clients = sim->clients();
    return clients.isEmpty() ? -1 : clients.last().toObject()["conn"].toInt();
}

// Finds the first message with the given direction and type; "in" is from client to server. When
// nothing matches, the object behind json is left untouched.
bool TestClientComm::simRecorded(int conn, const QString &dir, const QString &signalType,
                                 QJsonObject *json) const
{
    const QJsonArray messages = sim->messages(conn);
    for (const QJsonValue &entry : messages) {
        const QJsonObject record = entry.toObject();
        if (record["dir"].toString() == dir && record["signalType"].toString() == signalType) {
            if (json)
                *json = record["json"].toObject();
            return true;
        }
    }
    return false;
}

// Connected to site-north's handler and registered as `clientId`.
clientcomm *TestClientComm::simRegistered(const QString &clientId)
{
    makeLink(sim->clientHandlerAddress("site-north"));
    if (connectLink() != 0)
        return nullptr;
    // Must precede sendJson, because the envelope takes its client ID from here.
    svar::cid = clientId;
    QSignalSpy login(link.get(), &clientcomm::res_login);
    link->sendJson("connect", {{"locationID", "loc-n-reception"}, {"version", svar::appVersion}});
    if (!QTest::qWaitFor([&]() { return login.count() > 0; }, 5000))
        return nullptr;
    return login.first().first().toInt() == 0 ? link.get() : nullptr;
}

// A macro and not a function, because QFAIL returns from the function it stands in; inside a
// helper the test itself would carry on. The do-while makes it a single statement.
#define REQUIRE_SIM()                                                                              \
    do {                                                                                           \
        if (!startSim())                                                                           \
            QFAIL(qPrintable("jorvessen-sim is not available: " + sim->startError()));             \
    } while (false)

void TestClientComm::sim_handshakeAndRegister()
{
    REQUIRE_SIM();
    QVERIFY(simRegistered());
    QVERIFY(link->isKeyAccepted());
    const QJsonObject client = sim->clients().last().toObject();
    QVERIFY(client["registered"].toBool());
    QCOMPARE(client["clientID"].toString(), QString("cl-alice"));
    QCOMPARE(client["locationID"].toString(), QString("loc-n-reception"));
    QCOMPARE(client["instanceID"].toString(), svar::sessionID);
    QCOMPARE(client["version"].toString(), svar::appVersion);
}

void TestClientComm::sim_badKeyLength_data()
{
    badKeyLength_data();
}

void TestClientComm::sim_badKeyLength()
{
    QFETCH(int, length);
    REQUIRE_SIM();
    // With a count of 1, only the next connection gets the bad key, so the reconnect at the end
    // can expect a good one.
    QVERIFY(sim->ch("keys", {{"mode", "length"}, {"length", length}, {"count", 1}}).ok());
    makeLink(sim->clientHandlerAddress("site-north"));
    QCOMPARE(connectLink(), 2);
    // The next connection gets a good key again.
    link->Disconnect();
    QCOMPARE(connectLink(), 0);
}

// The server's keys are random, and the first 32 bytes of about half of them
// pass for a whole key: several connections, each of which must register.
void TestClientComm::sim_keyOverTwoReads()
{
    REQUIRE_SIM();
    // If about half of the keys are ambiguous at 32 bytes, the chance that none of eight is comes
    // to roughly 1 in 256.
    const int connections = 8;
    QVERIFY(sim->ch("keys", {{"mode", "normal"}, {"split_at", 32}, {"count", connections}}).ok());
    for (int i = 0; i < connections; ++i) {
        // A login needs both directions to decrypt, so a link that had taken a wrong key from the
        // first part would not register.
        QVERIFY(simRegistered("cl-station"));
        QVERIFY(sim->clients().last().toObject()["registered"].toBool());
        const QJsonArray record = sim->messages(simConnection());
        QCOMPARE(record.first().toObject()["kind"].toString(), QString("key"));
        // Confirms that the server did write the key in the two parts the test is about, 32 and 16
        // bytes.
        QCOMPARE(record.first().toObject()["writes"].toArray(), (QJsonArray {32, 16}));
    }
}

void TestClientComm::sim_alertAndAck()
{
    REQUIRE_SIM();
    QVERIFY(simRegistered());
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    const QJsonObject sent
        = sim->sendAlert({{"alertgroupid", "grp-lockdown"}, {"message", "Doors shut"}});
    // Rules out that the comparison of the two IDs below succeeds because both are empty.
    QVERIFY(!sent["initid"].toString().isEmpty());
    QTRY_COMPARE(alerts.count(), 1);
    const alert_info info = alerts.first().first().value<alert_info>();
    QCOMPARE(info.initid, sent["initid"].toString());
    QCOMPARE(info.alertgroupname, QString("Lockdown"));
    QCOMPARE(info.message, QString("Doors shut"));
    // Neither this field nor the message type is given in the call above; the server fills them
    // in.
    QVERIFY(info.chat);
    QCOMPARE(info.messagetype, 1);
    QJsonObject ack;
    QTRY_VERIFY(simRecorded(simConnection(), "in", "alertack", &ack));
    QCOMPARE(ack["payload"].toObject()["initid"].toString(), info.initid);
}

void TestClientComm::sim_splitAndCoalesced_data()
{
    QTest::addColumn<QJsonObject>("next");
    QTest::addColumn<int>("alerts");
    QTest::newRow("split in three writes") << QJsonObject {{"split", 3}} << 1;
    QTest::newRow("announcement joined to its message")
        << QJsonObject {{"coalesce", "announce"}} << 1;
    // Here two alerts are sent, since it takes two messages to share one write.
    QTest::newRow("two messages in one write") << QJsonObject {{"coalesce", "messages"}} << 2;
}

void TestClientComm::sim_splitAndCoalesced()
{
    QFETCH(QJsonObject, next);
    QFETCH(int, alerts);
    REQUIRE_SIM();
    QVERIFY(simRegistered());
    QSignalSpy received(link.get(), &clientcomm::incomingAlert);
    QVERIFY(sim->ch("next", next).ok());
    QStringList sent;
    for (int i = 0; i < alerts; ++i)
        sent << sim->sendAlert({{"alertgroupid", "grp-fire"},
                                {"message", QString("alert %1").arg(i)}})["initid"]
                    .toString();
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), alerts, 8000);
    QStringList got;
    for (const auto &args : received)
        got << args.first().value<alert_info>().initid;
    // Compares the IDs in the order received, so a message that was lost, doubled or out of order
    // is noticed.
    QCOMPARE(got, sent);
}

void TestClientComm::sim_incompleteAnnouncedMessage()
{
    REQUIRE_SIM();
    QVERIFY(simRegistered());
    LogCapture log;
    QSignalSpy reconnects(link.get(), &clientcomm::ForceReconnect);
    QVERIFY(
        sim->ch("send", {{"to", simConnection()}, {"text", QString(1000, 'x')}, {"announce", 2048}})
            .ok());
    QTRY_COMPARE(reconnects.count(), 1);
    QVERIFY(log.contains("BUFFER TIMEOUT!"));
}

void TestClientComm::sim_oversizedAnnouncement()
{
    REQUIRE_SIM();
    QVERIFY(simRegistered());
    LogCapture log;
    QSignalSpy alerts(link.get(), &clientcomm::incomingAlert);
    // One byte above 1 MiB (1048576), the smallest count that must be refused.
    QVERIFY(sim->ch("send",
                    {{"to", simConnection()}, {"text", QString(3000, 'x')}, {"announce", 1048577}})
                .ok());
    const QString initid = sim->sendAlert({{"alertgroupid", "grp-fire"}})["initid"].toString();
    QTRY_COMPARE(alerts.count(), 1);
    QCOMPARE(alerts.first().first().value<alert_info>().initid, initid);
    QVERIFY(log.contains("Announced size too large, stream reset: 1048577"));
    QVERIFY(link->isConnectedToServer());
}

void TestClientComm::sim_garbageIgnored()
{
    REQUIRE_SIM();
    QVERIFY(simRegistered());
    QStringList *seen = recordOrder();
    // Neither 40 nor 5 is a multiple of 16, so these bytes cannot be whole ciphertexts. They must
    // not prevent the alert after them from being read.
    QVERIFY(sim->ch("send", {{"to", simConnection()}, {"garbage", 40}}).ok());
    QVERIFY(sim->ch("send", {{"to", simConnection()}, {"garbage", 5}}).ok());
    const QString initid = sim->sendAlert({{"alertgroupid", "grp-fire"}})["initid"].toString();
    QTRY_COMPARE(seen->filter("alert:"), QStringList {"alert:" + initid});
    QVERIFY(link->isConnectedToServer());
    QCOMPARE(seen->size(), 1);
}

void TestClientComm::sim_silentServerTimesOut()
{
    REQUIRE_SIM();
    QVERIFY(simRegistered());
    QVERIFY(sim->ch("behaviour", {{"no_pong", true}}).ok());
    // Registration used the quiet timings of quick(); the short ones are set afterwards, so that
    // the heartbeat does not disturb the login.
    clientcomm::Timings timings = quick();
    timings.firstPing = 600;
    timings.pingInterval = 150;
    timings.pongDeadline = 50;
    link->setTimings(timings);
    QCOMPARE(connectLink(), 0); // the heartbeat's schedule starts when the connection opens
    // Taken after the reconnect, so that the pings are counted on the new connection.
    const int conn = simConnection();
    QSignalSpy fails(link.get(), &clientcomm::ConnGeneralFail);
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, link.get(), &clientcomm::runConnTest);
    heartbeat.start(25);
    QTRY_COMPARE_WITH_TIMEOUT(fails.count(), 1, 10000);
    QTest::qWait(400);
    heartbeat.stop();
    QCOMPARE(fails.count(), 1);
    QCOMPARE(fails.first().first().toString(), QString("Connection Timeout"));
    int pings = 0;
    for (const QJsonValue &entry : sim->messages(conn))
        pings += entry.toObject()["kind"].toString() == "ping" ? 1 : 0;
    // The same three pings as in silentServerTimesOut, counted by the server. Pings the link logs
    // after the failure do not reach it.
    QCOMPARE(pings, 3);
}

void TestClientComm::sim_dropAndReconnect()
{
    REQUIRE_SIM();
    QVERIFY(simRegistered());
    QStringList *seen = recordOrder();
    QVERIFY(sim->ch("drop", {{"conn", simConnection()}}).ok());
    QTRY_COMPARE(seen->size(), 3);
    // The exact wording depends on how the server ends the connection, so only the prefix and a
    // text behind it are required.
    QVERIFY(seen->first().startsWith("fail:"));
    QVERIFY(seen->first().size() > 5); // the socket's error text
    QCOMPARE(seen->mid(1), (QStringList {"failN", "res_login:3"}));
    QVERIFY(!link->isConnectedToServer());
    QCOMPARE(connectLink(), 0);
    QVERIFY(link->isConnectedToServer());
}

void TestClientComm::sim_alreadyLoggedInAndForceLogout()
{
    REQUIRE_SIM();
    // Applies to one answer only, so the login that follows the forced logout can succeed.
    QVERIFY(sim->ch("answers", {{"connect", "alreadyLoggedIn"}, {"count", 1}}).ok());
    makeLink(sim->clientHandlerAddress("site-north"));
    QCOMPARE(connectLink(), 0);
    svar::cid = "cl-bob";
    QSignalSpy login(link.get(), &clientcomm::res_login);
    QSignalSpy done(link.get(), &clientcomm::ForceLogoutDone);
    link->sendJson("connect", {{"locationID", "loc-n-lab"}, {"version", svar::appVersion}});
    QTRY_COMPARE(login.count(), 1);
    QCOMPARE(login.first().first().toInt(), 2);
    link->sendJson("forceLogoutRequest", {});
    QTRY_COMPARE(done.count(), 1);
    // An empty result stands for success here: the server lists the client as registered
    // afterwards.
    QCOMPARE(done.first().first().toString(), QString());
    QVERIFY(sim->clients().last().toObject()["registered"].toBool());
}

void TestClientComm::sim_forceLogoutDoneAfterNetworkRestore()
{
    REQUIRE_SIM();
    QVERIFY(simRegistered());
    QStringList *seen = recordOrder();
    loseAndRestoreNetwork();
    QCOMPARE(seen->first(), QString("fail:Network Lost"));
    QCOMPARE(connectLink(), 0);
    // An "alreadyLoggedIn" answer leaves the restored flag set, whereas an accepted "connect"
    // would clear it. The forced logout therefore ends in ConnOpen.
    QVERIFY(sim->ch("answers", {{"connect", "alreadyLoggedIn"}, {"count", 1}}).ok());
    link->sendJson("connect", {{"locationID", "loc-n-reception"}, {"version", svar::appVersion}});
    QTRY_VERIFY(seen->contains("res_login:2"));
    link->sendJson("forceLogoutRequest", {});
    QTRY_VERIFY(seen->contains("ConnOpen"));
    QVERIFY(seen->filter("ForceLogoutDone").isEmpty());
}

// Provides a main function with a QCoreApplication, so the test runs without a display. The moc
// output is included below because the Q_OBJECT classes are defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestClientComm)
#include "test_clientcomm.moc"
