// The reference server seen from outside, with a plain network access
// manager and raw sockets: the web API's ticket rules and answer form, the
// organisation web server, the control interface's scripted faults, and the
// client-handler protocol.
#include "core/deployment.h"
#include "tests/support/simserver.h"
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cctype>
#include <memory>
#include <openssl/evp.h>

namespace {

// Heartbeat text, sent by a test and expected back unchanged as the pong. It is not JSON, so
// isComplete() must accept it by comparison. Its 8 bytes pad to one 16-byte AES block, which is
// the cipher size the pong test checks.
const QByteArray pingText("|*||||||");

// AES-256-CBC with the usual padding, for messages far below one chunk.
QByteArray aes(const QByteArray &input, const QByteArray &key, const QByteArray &iv, bool encrypt)
{
    // The context is held with its free function, so the early returns further down release it as
    // well.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // A key of another length leaves the cipher null and the result empty. A peer that never got a
    // valid session key therefore encrypts to nothing and cannot send under a wrong key.
    const EVP_CIPHER *cipher = key.size() == 32 ? EVP_aes_256_cbc() : nullptr;
    if (!cipher || iv.size() != 16 || input.isEmpty())
        return {};
    EVP_CipherInit_ex(ctx.get(), cipher, nullptr,
                      reinterpret_cast<const unsigned char *>(key.constData()),
                      reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0);
    // Padding adds 1 to 16 bytes, so 32 spare bytes are enough. 8 bytes in give 16 out, and a
    // 32-byte key gives 48, because a full last block gets a whole block of padding.
    QByteArray out(input.size() + 32, '\0');
    int n1 = 0;
    int n2 = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    // When decrypting, the final call checks the padding. A cut message or a wrong key usually
    // fails here and gives an empty array, which callers recognise by its size.
    if (EVP_CipherUpdate(ctx.get(), o, &n1,
                         reinterpret_cast<const unsigned char *>(input.constData()), input.size())
            != 1
        || EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1)
        return {};
    out.resize(n1 + n2);
    return out;
}

// CBC decryption without padding removal, each 500000-byte chunk chained
// from the IV afresh, as the link does for long messages.
QByteArray rawDecrypt(const QByteArray &input, const QByteArray &key, const QByteArray &iv)
{
    // Without padding removal the input must be whole blocks. The length check also rejects wrong
    // sizes that take() guesses while it reads an announcement digit by digit.
    if (key.size() != 32 || iv.size() != 16 || input.isEmpty() || input.size() % 16 != 0)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    QByteArray out(input.size(), '\0');
    // 500000 is 31250 blocks of 16, so a chunk ends on a block boundary. 600016 bytes are
    // decrypted as 500000 and then 100016, the second part starting from the IV again.
    for (int at = 0; at < input.size(); at += 500000) {
        const int length = qMin(500000, input.size() - at);
        int written = 0;
        // Initialising inside the loop restarts the chain from the IV. Moving it out of the loop
        // would garble the first block of the second and later chunks.
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()),
                           reinterpret_cast<const unsigned char *>(iv.constData()));
        // With padding on, the update call would hold back the last block until a final call. With
        // it off, every block is written at once and the padding bytes stay in the output for
        // unpad() to judge.
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data() + at), &written,
                          reinterpret_cast<const unsigned char *>(input.constData() + at), length);
    }
    return out;
}

// Checks and removes the padding in place. The data is left untouched when the check fails, so a
// false return means this prefix is not a whole message.
bool unpad(QByteArray *data)
{
    // The last byte states the pad length. For the 8-byte ping it is 8: the block ends in eight
    // bytes of value 8, and chopping them leaves the text. Going through unsigned char keeps bytes
    // above 127 from turning negative.
    const int pad = data->isEmpty() ? 0 : static_cast<unsigned char>(data->back());
    if (pad < 1 || pad > 16 || pad > data->size()
        || *data != data->left(data->size() - pad) + QByteArray(pad, char(pad)))
        return false;
    data->chop(pad);
    return true;
}

// Outcome of one HTTP exchange, filled by finish(). It is a plain copy, so it stays valid after
// the reply and its manager are gone.
struct HttpResult
{
    // Stays 0 when no HTTP status arrived, for instance after a failed connection or a timeout, so
    // a comparison with an expected code fails.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// What a message of the client handler looked like on the wire.
struct Received
{
    QByteArray plain;
    int announced = -1; // the size announcement in front of it, -1 when none
    // Length of the ciphertext without the announcement digits. Tests compare it with the
    // announced size.
    int cipherSize = 0;
};

// Second test after the padding: random bytes can end in a valid pad by chance (a last byte of 1
// is enough), but hardly ever form the ping text or a JSON object as well.
bool isComplete(const QByteArray &plain)
{
    return plain == pingText || QJsonDocument::fromJson(plain).isObject();
}

// A raw client of the client handler: takes the session key, then sends
// and receives encrypted messages, finding announcements in the byte stream
// whatever the read boundaries.
class ChPeer
{
public:
    // The bootstrap key and IV are used as the bytes of their characters, not decoded from hex.
    // The IV serves the key message and the later messages alike.
    explicit ChPeer(const SimServer &sim)
        : bootstrap(sim.jclhKey().toLatin1())
        , iv(sim.jclhIv().toLatin1())
    {
    }

    // Starts connecting and waits for either end state, so a refused connection returns false at
    // once instead of using up the five seconds.
    bool open(int port)
    {
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        waitUntil(
            [this]() {
                return socket.state() == QAbstractSocket::ConnectedState
                       || socket.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        return socket.state() == QAbstractSocket::ConnectedState;
    }

    // Reads the key message (everything of the first read) and decrypts it.
    QByteArray takeKey(int timeoutMs = 5000)
    {
        // Returns as soon as something is there, not when the message is complete. A key sent in
        // several writes can therefore come out short, which the split-key test relies on; drain()
        // then fetches the rest.
        waitUntil([this]() { return socket.bytesAvailable() > 0 || !buffer.isEmpty(); }, timeoutMs);
        keyMessage = buffer + socket.readAll();
        buffer.clear();
        // The session key is empty when decryption fails. Callers check for 32 bytes before they
        // send, as aes() and rawDecrypt() return nothing for another key size.
        key = aes(keyMessage, bootstrap, iv, false);
        return key;
    }

    void sendText(const QByteArray &plain)
    {
        // Client messages go out as bare ciphertext, with no size announcement in front.
        socket.write(aes(plain, key, iv, true));
        // Hands the bytes to the system now, since the test may not enter an event loop until its
        // next wait.
        socket.flush();
    }

    // Builds the envelope around a payload. The client id is a parameter rather than part of the
    // peer, so one connection can speak for whichever client a test needs.
    void send(const QString &type, const QJsonObject &payload, const QString &clientId)
    {
        const QJsonObject envelope {{"clientID", clientId},
                                    {"instanceID", "{test-" + clientId + "}"},
                                    {"signalType", type},
                                    {"payload", payload}};
        sendText(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
    }

    // Waits until take() finds a whole message at the start of the buffer. On false nothing has
    // been removed from the buffer, so a later call can still complete the message.
    bool next(Received *out, int timeoutMs = 5000)
    {
        return waitUntil([this, out]() { return take(out); }, timeoutMs);
    }

    // Gives an empty object on a timeout, and also for a pong, which is not JSON. Its "signalType"
    // then reads as an empty string and the caller's comparison fails.
    QJsonObject nextSignal(int timeoutMs = 5000)
    {
        Received message;
        if (!next(&message, timeoutMs))
            return {};
        return QJsonDocument::fromJson(message.plain).object();
    }

    // Every byte that arrives within `ms`.
    QByteArray drain(int ms)
    {
        // The condition stays false on purpose, so the wait lasts the full time. That makes an
        // empty result a real check that nothing came, at the price of `ms` on each call.
        waitUntil(
            [this]() {
                buffer += socket.readAll();
                return false;
            },
            ms);
        const QByteArray all = buffer;
        buffer.clear();
        return all;
    }

    QTcpSocket socket;
    QByteArray bootstrap;
    QByteArray iv;
    QByteArray key;
    QByteArray keyMessage;
    // Bytes read from the socket but not yet taken as a message. It may hold part of a message or
    // several; take() removes from the front exactly what it recognised.
    QByteArray buffer;

private:
    // Tries to cut one message from the front of the buffer, first as unannounced ciphertext, then
    // as decimal digits followed by ciphertext. Nothing on the wire tells the two forms apart, so
    // a candidate counts only if its padding and its content both fit.
    bool take(Received *out)
    {
        buffer += socket.readAll();
        // Unannounced messages (pongs): the start of the stream decrypted
        // once, every 16-byte boundary tried.
        const QByteArray raw
            = rawDecrypt(buffer.left(qMin(buffer.size(), 4096) / 16 * 16), key, iv);
        // In CBC mode a prefix of the ciphertext decrypts to the same prefix of the text, so one
        // decryption serves all lengths. The shortest one that unpads to a complete message wins;
        // for a pong that is 16.
        for (int length = 16; length <= raw.size(); length += 16) {
            QByteArray plain = raw.left(length);
            if (unpad(&plain) && isComplete(plain))
                return accept(plain, 0, length, -1, out);
        }
        // No separator follows the digits, and ciphertext may itself begin with a digit byte, so
        // each digit count is tried. For "176" the sizes 1 and 17 fail as partial blocks, and 176
        // is tried once 179 bytes are there.
        for (int digits = 1; digits <= 7 && digits < buffer.size(); ++digits) {
            if (!std::isdigit(static_cast<unsigned char>(buffer.at(digits - 1))))
                break;
            const int size = buffer.left(digits).toInt();
            // Goes on rather than giving up. Too few bytes for this reading may mean that the
            // message is still arriving, or that a ciphertext digit was counted in; the next read
            // tries again from the start.
            if (size <= 0 || buffer.size() < digits + size)
                continue;
            QByteArray plain = rawDecrypt(buffer.mid(digits, size), key, iv);
            if (unpad(&plain) && isComplete(plain))
                return accept(plain, digits, size, size, out);
        }
        return false;
    }

    // Records the message and drops its digits and ciphertext from the buffer. Later bytes stay,
    // so a second message from the same write is found by the next call.
    bool accept(const QByteArray &plain, int offset, int length, int announced, Received *out)
    {
        *out = {plain, announced, length};
        buffer.remove(0, offset + length);
        return true;
    }

    // Runs an event loop until the condition holds or the time is up. The condition is tested
    // before the first wait, so data already buffered is found without new socket activity.
    template<typename Condition> bool waitUntil(Condition condition, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() >= timeoutMs)
                return false;
            // A new loop for each pass, woken by data, by a state change, or after 50 ms at most.
            // The connections and the timer end with the loop, so none of them can fire into a
            // later pass.
            QEventLoop loop;
            QObject::connect(&socket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(&socket, &QTcpSocket::stateChanged, &loop, &QEventLoop::quit);
            QTimer::singleShot(int(qMin<qint64>(50, timeoutMs - clock.elapsed() + 1)), &loop,
                               &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }
};

// The four cleaning steps the client applies to every answer.
QByteArray clientClean(QByteArray body)
{
    // Backslashes go first: the next step adds a backslash before each slash, and the other order
    // would strip those again. For example "[{\"n\":\"a\/b\"}]" in its outer quotes becomes
    // [{"n":"a\/b"}].
    body.replace("\\", "");
    body.replace("/", "\\/");
    return body.mid(1, body.size() - 2);
}

// The document inside a JSON string literal, decoded by the JSON rules.
QJsonDocument unwrap(const QByteArray &literal, bool *ok)
{
    // The brackets turn the literal into a one-element array, a form that Qt's parser takes at top
    // level. An unclosed literal gives no element and two literals give two, so the size check
    // refuses both.
    const QJsonArray holder = QJsonDocument::fromJson("[" + literal + "]").array();
    *ok = holder.size() == 1 && holder.first().isString();
    // On a bad literal first() yields an undefined value, its text is empty, and this parse fails
    // too. The caller then gets an empty document with `ok` false.
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(holder.first().toString().toUtf8(), &error);
    *ok = *ok && error.error == QJsonParseError::NoError;
    return doc;
}

// A value in single quotes: its backslashes and single quotes escaped.
QString singleQuoted(QString value)
{
    // Backslashes must be doubled before the quotes are escaped. o'neil becomes 'o\'neil'; in the
    // other order the new backslash would be doubled and the quote after it would end the string.
    value.replace("\\", "\\\\");
    value.replace("'", "\\'");
    return "'" + value + "'";
}

// The login body: the single-quoted object inside a JSON string literal
// (written here by Qt's JSON writer).
QByteArray loginBody(const QString &user, const QString &password, const QString &code)
{
    const QString inner = "{'username':" + singleQuoted(user) + ",'password':"
                          + singleQuoted(password) + ",'customerCode':" + singleQuoted(code) + "}";
    // Qt writes ["..."], and cutting off the two brackets leaves the bare string literal. The
    // literal escapes once more, so the \' of the inner text travels as \\' in the body.
    const QByteArray wrapped = QJsonDocument(QJsonArray {inner}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

// The helpers at the top do the HTTP calls, the logins and the registration of raw clients; the
// slots hold the tests and their data tables. One server process serves most tests, so they depend
// on init() to start from the same state.
class TestSim : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase(). Tests that need other command lines start a server of their
    // own and leave this one running.
    std::unique_ptr<SimServer> sim;

    // One API request. The path is appended to the API address as it stands, so it has no leading
    // slash. An empty bearer sends no authorization header at all, which is how the tests without
    // a ticket work.
    HttpResult call(const QByteArray &method, const QString &path,
                    const QString &bearer = QString(), const QByteArray &body = QByteArray())
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(sim->apiUrl() + path));
        request.setSslConfiguration(sim->sslConfiguration());
        request.setRawHeader("cache-control", "no-cache");
        if (!bearer.isEmpty())
            request.setRawHeader("authorization", "Bearer " + bearer.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Whatever is not "GET" goes out as a POST, and the body is used for the POST alone.
        QNetworkReply *reply = method == "GET" ? manager.get(request) : manager.post(request, body);
        // finish() must run while the manager still exists: the manager is the parent of the reply
        // and would delete it.
        return finish(reply);
    }

    HttpResult fetch(const QString &url)
    {
        QNetworkAccessManager manager;
        // The braces matter: with parentheses, QNetworkRequest request(QUrl(url)) would declare a
        // function taking a parameter named url.
        QNetworkRequest request {QUrl(url)};
        request.setSslConfiguration(sim->sslConfiguration());
        return finish(manager.get(request));
    }

    // Waits for the reply, copies what the tests need and deletes it, so the caller must not touch
    // the reply afterwards.
    static HttpResult finish(QNetworkReply *reply)
    {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        // A reply that has already finished would not emit its signal again, and the loop would
        // then sit until the 15-second limit.
        if (!reply->isFinished())
            loop.exec();
        HttpResult result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        result.body = reply->readAll();
        delete reply;
        return result;
    }

    // Drops the outer quotes without decoding escapes. That is enough for tickets, which
    // acceptedLogins() shows to contain no backslash. An empty body gives an empty string.
    static QString unquote(const QByteArray &body)
    {
        return QString::fromUtf8(body.mid(1, body.size() - 2));
    }

    // Logs in and returns the refresh ticket, or an empty string if refused. Used as a bearer, the
    // empty string sends no header, so the failure shows up as a refusal in the next call.
    QString refreshTicket(const QString &user, const QString &password, const QString &code)
    {
        const HttpResult r = call("POST", "token/refresh", {}, loginBody(user, password, code));
        return r.status == 200 ? unquote(r.body) : QString();
    }

    // Runs both steps, login and then the exchange for an access ticket, so each call adds two
    // requests to the server's record. The customer code is fixed to DEMO.
    QString accessTicket(const QString &user = "alice", const QString &password = "alice-pw")
    {
        const HttpResult r = call("GET", "token", refreshTicket(user, password, "DEMO"));
        return r.status == 200 ? unquote(r.body) : QString();
    }

    // Fills in the system id at run time, because the data tables name it with the placeholder
    // SYS.
    QString withSystem(QString path) const { return path.replace("SYS", sim->systemId()); }

    // A raw client registered as `clientId` on site-north.
    std::unique_ptr<ChPeer> registered(const QString &clientId)
    {
        // Returns null if any step fails, so callers check it first. The answer to "connect" has
        // been consumed, and the next message the peer reads is one the test itself caused.
        auto peer = std::make_unique<ChPeer>(*sim);
        if (!peer->open(sim->clientHandlerPort("site-north")) || peer->takeKey().size() != 32)
            return nullptr;
        peer->send("connect", {{"locationID", "loc-n-lab"}, {"version", "5.0.0.1"}}, clientId);
        if (peer->nextSignal().value("signalType").toString() != "connect")
            return nullptr;
        return peer;
    }

private slots:
    void initTestCase()
    {
        sim = std::make_unique<SimServer>();
        QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
        QVERIFY(QFile::exists(sim->caFile()));
        // The sizes that AES-256-CBC needs for key and IV. Without them the key messages could not
        // be decrypted and the client-handler tests would fail with less clear messages.
        QCOMPARE(sim->jclhKey().size(), 32);
        QCOMPARE(sim->jclhIv().size(), 16);
    }

    // Runs before each test and each data row. Checks on exact counts, such as two active alerts
    // or three recorded requests, depend on what earlier tests left behind being gone.
    void init() { QVERIFY(sim->reset()); }

    void acceptedLogins_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("clientId");
        QTest::newRow("plain") << "alice"
                               << "alice-pw"
                               << "DEMO"
                               << "cl-alice";
        // Single quotes in a password are the delicate case, as the login text itself uses them as
        // delimiters.
        QTest::newRow("quotes in password") << "carol"
                                            << "o'neil's pw"
                                            << "DEMO"
                                            << "cl-carol";
        // A login with three empty strings is a valid one here: it gets tickets and a client
        // record of its own.
        QTest::newRow("receive-only station") << ""
                                              << ""
                                              << ""
                                              << "cl-station";
    }

    // Refresh ticket, access ticket, system record: each answer in the form
    // the client's cleaning steps expect.
    void acceptedLogins()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, clientId);
        const HttpResult refresh
            = call("POST", "token/refresh", {}, loginBody(user, password, code));
        QCOMPARE(refresh.status, 200);
        QVERIFY(refresh.body.startsWith('"') && refresh.body.endsWith('"'));
        // The client strips backslashes and rewrites slashes, so a ticket holding either character
        // would be changed before it is sent back as a bearer.
        QVERIFY(!refresh.body.contains('\\') && !refresh.body.contains('/'));
        QVERIFY(refresh.body.size() > 2);

        const HttpResult access = call("GET", "token", unquote(refresh.body));
        QCOMPARE(access.status, 200);
        // Cleaning the answer must equal merely removing its outer quotes, meaning that the
        // cleaning changed nothing inside the ticket.
        QCOMPARE(clientClean(access.body), access.body.mid(1, access.body.size() - 2));
        QVERIFY(unquote(access.body) != unquote(refresh.body));

        const HttpResult system = call(
            "GET", "client/GetClientID?username=" + user + "&code=" + code, unquote(access.body));
        QCOMPARE(system.status, 200);
        bool ok = false;
        const QJsonArray records = unwrap(system.body, &ok).array();
        QVERIFY(ok);
        QCOMPARE(records.size(), 1);
        const QJsonObject record = records.first().toObject();
        QCOMPARE(record.value("id").toString(), clientId);
        QCOMPARE(record.value("webserver").toString(), sim->webUrl());
        // The record repeats the addresses under which the fixture reached the server, so a client
        // that follows the record ends up at the same place.
        QCOMPARE(record.value("apiaddress").toString(), sim->apiUrl());
        QCOMPARE(record.value("systemid").toString(), sim->systemId());
    }

    // The body's content is a JSON object written with single quotes: every
    // form those rules allow is read, anything else is refused with 400.
    void loginInnerForms_data()
    {
        QTest::addColumn<QString>("inner");
        QTest::addColumn<int>("status");
        QTest::newRow("escaped single quotes")
            << "{'username':'carol','password':'o\\'neil\\'s pw','customerCode':'DEMO'}" << 200;
        QTest::newRow("unicode escapes") << "{'username':'carol','password':'o\\u0027neil\\u0027s "
                                            "pw','customerCode':'\\u0044EMO'}"
                                         << 200;
        QTest::newRow("double-quoted strings")
            << "{\"username\":\"carol\",\"password\":\"o'neil's pw\",\"customerCode\":\"DEMO\"}"
            << 200;
        QTest::newRow("space and another order")
            << " { 'customerCode' : 'DEMO' ,'password':'alice-pw',\r\n\t'username':'alice' } "
            << 200;
        // The password string ends after the o, and neil... then stands where a comma or the
        // closing brace must be.
        QTest::newRow("quotes left unescaped")
            << "{'username':'carol','password':'o'neil's pw','customerCode':'DEMO'}" << 400;
        // The last value is the right code, so a reader that let a later member replace an earlier
        // one would accept this login.
        QTest::newRow("member repeated")
            << "{'username':'alice','password':'alice-pw','customerCode':'X','customerCode':'DEMO'}"
            << 400;
        QTest::newRow("member added")
            << "{'username':'alice','password':'alice-pw','customerCode':'DEMO','x':''}" << 400;
        QTest::newRow("member missing") << "{'username':'alice','password':'alice-pw'}" << 400;
        QTest::newRow("number value")
            << "{'username':'alice','password':'alice-pw','customerCode':1}" << 400;
        // The tab is raw in the inner text only. Qt's writer sends it as \t in the outer literal,
        // so that layer stays valid and the server meets the raw tab after decoding it.
        QTest::newRow("raw control character")
            << "{'username':'alice\t','password':'alice-pw','customerCode':'DEMO'}" << 400;
        QTest::newRow("unknown escape")
            << "{'username':'\\x','password':'alice-pw','customerCode':'DEMO'}" << 400;
        QTest::newRow("short unicode escape")
            << "{'username':'\\u12','password':'alice-pw','customerCode':'DEMO'}" << 400;
        QTest::newRow("text after the object")
            << "{'username':'alice','password':'alice-pw','customerCode':'DEMO'}x" << 400;
    }

    void loginInnerForms()
    {
        QFETCH(QString, inner);
        QFETCH(int, status);
        // The outer literal comes from Qt's writer and is valid in each row, so a 400 is caused by
        // the inner text.
        const QByteArray wrapped = QJsonDocument(QJsonArray {inner}).toJson(QJsonDocument::Compact);
        QCOMPARE(call("POST", "token/refresh", {}, wrapped.mid(1, wrapped.size() - 2)).status,
                 status);
    }

    void refusedLogins_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Two kinds of refusal follow: 401 for a readable body whose credentials do not match, 400
        // for a body that cannot be read in the expected form.
        QTest::newRow("wrong password") << loginBody("alice", "bob-pw", "DEMO") << 401;
        QTest::newRow("unknown user") << loginBody("mallory", "alice-pw", "DEMO") << 401;
        QTest::newRow("wrong customer code") << loginBody("alice", "alice-pw", "DEMO2") << 401;
        // This is the start of the real password up to its second quote. It must not pass, as it
        // could if the server cut the stored or the received password there.
        QTest::newRow("password cut at a quote") << loginBody("carol", "o'neil", "DEMO") << 401;
        QTest::newRow("content outside a string literal")
            << QByteArray("{'username':'alice','password':'alice-pw','customerCode':'DEMO'}")
            << 400;
        // Between brackets this body would be a valid array of two strings, so a server that
        // unwraps it as unwrap() does has to check the count too.
        QTest::newRow("two literals") << QByteArray(
            "\"{'username':'alice','password':'alice-pw','customerCode':'DEMO'}\",\"\"")
                                      << 400;
        QTest::newRow("literal not closed")
            << QByteArray("\"{'username':'alice','password':'alice-pw','customerCode':'DEMO'}")
            << 400;
        QTest::newRow("JSON object body")
            << QByteArray("{\"username\":\"alice\",\"password\":\"alice-pw\"}") << 400;
        QTest::newRow("empty body") << QByteArray() << 400;
    }

    // A refused login answers with an empty body, and a 401 is the network
    // layer's authentication-required error that the client renews on.
    void refusedLogins()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const HttpResult r = call("POST", "token/refresh", {}, body);
        QCOMPARE(r.status, status);
        QVERIFY(r.body.isEmpty());
        if (status == 401)
            QCOMPARE(r.error, QNetworkReply::AuthenticationRequiredError);
    }

    void dataCalls_data()
    {
        QTest::addColumn<QString>("path");
        // Members that must be JSON strings in each element of the answer, while "flags" names the
        // booleans. Rows with a count of 0 leave both empty, since there is no element to look at.
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<int>("count");
        QTest::newRow("system record")
            << "client/GetClientID?username=alice&code=DEMO" << QStringList {"systemid",
                                                                             "id",
                                                                             "name",
                                                                             "webserver",
                                                                             "ClientOptPwd",
                                                                             "exitPassword",
                                                                             "currentclientversion",
                                                                             "apiaddress"}
            << QStringList {"ad", "AutoUpdateClient"} << 1;
        QTest::newRow("sites") << "sites/GetSites?systemid=SYS"
                               << QStringList {"id", "name", "jclih"} << QStringList {} << 2;
        QTest::newRow("locations") << "locations/GetLocations?systemid=SYS"
                                   << QStringList {"id", "name", "siteid"} << QStringList {} << 5;
        QTest::newRow("groups")
            << "alertgroups/GetAlertgroups?clientid=cl-alice&locationid=loc-n-lab&systemid=SYS"
            << QStringList {"id", "name", "icon", "audio"} << QStringList {"silent", "receiveonly"}
            << 5;
        QTest::newRow("active alerts")
            << "alertgroups/ActiveAlerts?clientid=cl-alice&systemid=SYS"
            << QStringList {"alertid",      "initid",         "clientid",   "clientname",
                            "message",      "sitename",       "locationid", "locationname",
                            "alertgroupid", "alertgroupname", "inittime"}
            << QStringList {"chat"} << 2;
        QTest::newRow("no update offered")
            << "client/ClientUpdate?version=5.0.0.1" << QStringList {} << QStringList {} << 0;
        // A foreign system id, customer code or user name is answered with 200 and an empty array,
        // not with an error status, so a client cannot tell these cases from having no data.
        QTest::newRow("other system")
            << "sites/GetSites?systemid=nope" << QStringList {} << QStringList {} << 0;
        QTest::newRow("other customer code") << "client/GetClientID?username=alice&code=XYZ"
                                             << QStringList {} << QStringList {} << 0;
        QTest::newRow("other user's record")
            << "client/GetClientID?username=bob&code=DEMO" << QStringList {} << QStringList {} << 0;
    }

    // Every data answer is an array inside a JSON string literal; decoding
    // it by the JSON rules and by the client's cleaning steps gives the same
    // document; texts are strings and flags JSON booleans.
    void dataCalls()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, flags);
        QFETCH(int, count);
        const HttpResult r = call("GET", withSystem(path), accessTicket());
        QCOMPARE(r.status, 200);
        bool ok = false;
        const QJsonDocument doc = unwrap(r.body, &ok);
        QVERIFY(ok);
        // The strict decoding and the client's text replacements must agree. They would differ if
        // a text held a quote or a backslash, because the client strips those escapes.
        QCOMPARE(QJsonDocument::fromJson(clientClean(r.body)), doc);
        QVERIFY(doc.isArray());
        QCOMPARE(doc.array().size(), count);
        for (const QJsonValue &element : doc.array()) {
            const QJsonObject o = element.toObject();
            for (const QString &key : texts)
                QVERIFY2(o.value(key).isString(), qPrintable(key));
            for (const QString &key : flags)
                QVERIFY2(o.value(key).isBool(), qPrintable(key));
        }
    }

    // What the client's tests rely on: one silent group, one receive-only,
    // one with a sound; sites name their client handler's listening port.
    void demoOrganisation()
    {
        const QString ticket = accessTicket();
        bool ok = false;
        const QJsonArray groups
            = unwrap(call("GET",
                          withSystem(
                              "alertgroups/"
                              "GetAlertgroups?clientid=cl-alice&locationid=loc-n-lab&systemid=SYS"),
                          ticket)
                         .body,
                     &ok)
                  .array();
        QVERIFY(ok);
        int silent = 0, receiveOnly = 0, sound = 0;
        for (const QJsonValue &g : groups) {
            // A missing or non-boolean member counts as false here, so the sums grow for real JSON
            // true values alone.
            silent += g.toObject().value("silent").toBool();
            receiveOnly += g.toObject().value("receiveonly").toBool();
            sound += !g.toObject().value("audio").toString().isEmpty();
        }
        QVERIFY(silent >= 1 && receiveOnly >= 1 && sound >= 1);
        const QJsonArray sites
            = unwrap(call("GET", withSystem("sites/GetSites?systemid=SYS"), ticket).body, &ok)
                  .array();
        for (const QJsonValue &s : sites) {
            const QJsonObject site = s.toObject();
            // Compares the address in the site list with the one the fixture knows for that site
            // id, so two swapped sites would be noticed.
            QCOMPARE(site.value("jclih").toString(),
                     sim->clientHandlerAddress(site.value("id").toString()));
        }
    }

    void bearerRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("which");
        QTest::newRow("data call without ticket") << "sites/GetSites?systemid=SYS"
                                                  << "none";
        QTest::newRow("data call with refresh ticket") << "sites/GetSites?systemid=SYS"
                                                       << "refresh";
        QTest::newRow("data call with made-up ticket") << "sites/GetSites?systemid=SYS"
                                                       << "bogus";
        QTest::newRow("token with access ticket") << "token"
                                                  << "access";
        QTest::newRow("token without ticket") << "token"
                                              << "none";
    }

    void bearerRules()
    {
        QFETCH(QString, path);
        QFETCH(QString, which);
        const QString refresh = refreshTicket("alice", "alice-pw", "DEMO");
        // Both tickets are fetched in each row, even where the row uses neither. The refused call
        // is thus made while valid tickets exist, and the 401 comes from what was sent.
        const QString access = unquote(call("GET", "token", refresh).body);
        // Picks the bearer for the row. "none" falls through to an empty string, and call() then
        // leaves the header out.
        const QString bearer = which == "refresh"  ? refresh
                               : which == "access" ? access
                               : which == "bogus"  ? QStringLiteral("at-0000")
                                                   : QString();
        const HttpResult r = call("GET", withSystem(path), bearer);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.error, QNetworkReply::AuthenticationRequiredError);
        QVERIFY(r.body.isEmpty());
    }

    // Expired access tickets answer 401 until a new one is fetched with the
    // refresh ticket; expiring refresh tickets forces a new login.
    void ticketExpiry()
    {
        const QString path = withSystem("sites/GetSites?systemid=SYS");
        const QString refresh = refreshTicket("alice", "alice-pw", "DEMO");
        QString access = unquote(call("GET", "token", refresh).body);
        QCOMPARE(call("GET", path, access).status, 200);
        // Without an argument this ends the access tickets and leaves the refresh ticket working,
        // as the renewal below shows.
        QVERIFY(sim->expireTickets());
        QCOMPARE(call("GET", path, access).status, 401);
        access = unquote(call("GET", "token", refresh).body);
        QCOMPARE(call("GET", path, access).status, 200);

        // With a lifetime of 0 a ticket has expired by the time it is used, so even a newly
        // fetched one gets 401. The exchange itself must still work, or there would be nothing to
        // test.
        QVERIFY(sim->setAccessLifetimeMs(0));
        QCOMPARE(call("GET", path, unquote(call("GET", "token", refresh).body)).status, 401);
        QVERIFY(sim->setAccessLifetimeMs(60000));
        // The same refresh ticket works again once the lifetime is longer, which shows that the
        // refusal above came from the access ticket.
        QCOMPARE(call("GET", path, unquote(call("GET", "token", refresh).body)).status, 200);

        // With true the refresh tickets end too. Fetching an access ticket then fails, and a login
        // with name and password is the way back.
        QVERIFY(sim->expireTickets(true));
        QCOMPARE(call("GET", "token", refresh).status, 401);
        QVERIFY(!accessTicket().isEmpty());
    }

    // The next N data requests fail; ticket requests do not count.
    void scripted401()
    {
        const QString path = withSystem("sites/GetSites?systemid=SYS");
        const QString access = accessTicket();
        QVERIFY(sim->failNext("data", 2));
        // Two ticket requests run here while the fault is armed. If they used up the count of 2,
        // the data calls below would succeed too early.
        QVERIFY(!accessTicket().isEmpty());
        QCOMPARE(call("GET", path, access).status, 401);
        // Another path on purpose: "data" counts requests across data paths, so this is the second
        // and last failure and the next call succeeds.
        QCOMPARE(call("GET", withSystem("locations/GetLocations?systemid=SYS"), access).status,
                 401);
        QCOMPARE(call("GET", path, access).status, 200);
    }

    void scriptedAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << "status" << 500 << QByteArray();
        QTest::newRow("empty") << "empty" << 200 << QByteArray();
        QTest::newRow("custom body") << "body" << 200 << QByteArray("\"[{\\\"id\\\":\\\"x\\\"}]\"");
    }

    // A scripted answer replaces the next request of that path only.
    void scriptedAnswers()
    {
        QFETCH(QString, mode);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // The ticket is fetched before the fault is set, so the login traffic lies outside the
        // scripted part.
        const QString access = accessTicket();
        const QString sites = withSystem("sites/GetSites?systemid=SYS");
        QVERIFY(
            sim->failNext("sites/GetSites", 1, mode, status, {{"body", QString::fromUtf8(body)}}));
        // A call to another path must neither get the scripted answer nor use it up.
        QCOMPARE(call("GET", withSystem("locations/GetLocations?systemid=SYS"), access).status,
                 200);
        const HttpResult faulted = call("GET", sites, access);
        QCOMPARE(faulted.status, status);
        QCOMPARE(faulted.body, body);
        const HttpResult normal = call("GET", sites, access);
        QCOMPARE(normal.status, 200);
        // The second answer must differ from the scripted body, so the count of 1 really ended
        // after one request.
        QVERIFY(normal.body != body);
    }

    void malformedAndDelayed()
    {
        const QString access = accessTicket();
        QVERIFY(sim->failNext("token/refresh", 1, "malformed", 200));
        const HttpResult broken
            = call("POST", "token/refresh", {}, loginBody("alice", "alice-pw", "DEMO"));
        // Starts as true, so the false checked below can only have been set by unwrap().
        bool ok = true;
        unwrap(broken.body, &ok);
        QVERIFY(!broken.body.isEmpty() && !ok);

        QVERIFY(sim->delayNext("alertgroups/ActiveAlerts", 400));
        QElapsedTimer clock;
        clock.start();
        const HttpResult late = call(
            "GET", withSystem("alertgroups/ActiveAlerts?clientid=cl-alice&systemid=SYS"), access);
        // Set 50 ms under the scripted 400, so that small differences between the timers of the
        // two processes do not fail the test.
        QVERIFY(clock.elapsed() >= 350);
        QCOMPARE(late.status, 200);
        QVERIFY(!late.body.isEmpty());
    }

    // A fault may cut every client-handler link as its request arrives; the
    // request itself is answered as the mode says.
    void faultDropsTheLinks()
    {
        auto peer = registered("cl-alice");
        QVERIFY(peer);
        const QString access = accessTicket();
        // The delay mode still gives the normal answer, 100 ms later, while "drop_links" cuts the
        // client-handler links. The ticket above is fetched first, as the fault is bound to this
        // one path.
        QVERIFY(sim->failNext("alertgroups/GetAlertgroups", 1, "delay", 200,
                              {{"delay_ms", 100}, {"drop_links", true}}));
        // Arming the fault must not cut anything yet; the links go when the matching request
        // arrives.
        QCOMPARE(peer->socket.state(), QAbstractSocket::ConnectedState);
        const HttpResult groups
            = call("GET",
                   withSystem("alertgroups/GetAlertgroups?clientid=cl-alice&locationid=loc-n-lab"
                              "&systemid=SYS"),
                   access);
        QCOMPARE(groups.status, 200);
        QVERIFY(groups.body.contains("grp-fire"));
        // The test has to run the event loop before the socket notices the closed connection,
        // hence a check that is repeated.
        QTRY_COMPARE(peer->socket.state(), QAbstractSocket::UnconnectedState);
        QTRY_VERIFY(registered("cl-alice") != nullptr); // the handler still takes connections
    }

    // The record says whether a ticket came and was valid, but never holds
    // a ticket or a password.
    void requestRecord()
    {
        const QString refresh = refreshTicket("carol", "o'neil's pw", "DEMO");
        const QString access = unquote(call("GET", "token", refresh).body);
        call("GET", withSystem("sites/GetSites?systemid=SYS&x=a+b%20c&y=%2B%26%23%25"), access);
        // Login, ticket exchange and data call make three. The fixed positions 0, 1 and 2 used
        // below follow that order.
        const QJsonArray records = sim->requests("api");
        QCOMPARE(records.size(), 3);
        const QByteArray all = QJsonDocument(records).toJson();
        QVERIFY(!all.contains(refresh.toUtf8()));
        QVERIFY(!all.contains(access.toUtf8()));
        QVERIFY(!all.contains("o'neil's pw"));
        // Lower-cased first, so the scheme is found in whatever case it might have been recorded.
        QVERIFY(!all.toLower().contains("bearer "));

        const QJsonObject login = records[0].toObject();
        QCOMPARE(login.value("path").toString(), QString("/api/token/refresh"));
        // The login body is kept in the record, so the checks above that the password is absent
        // are about more than the headers.
        QVERIFY(login.value("body").toString().contains("'username':'carol'"));
        QVERIFY(!login.value("authorization").toObject().value("present").toBool());
        const QJsonObject token = records[1].toObject().value("authorization").toObject();
        QCOMPARE(token.value("ticket").toString(), QString("refresh"));
        QVERIFY(token.value("valid").toBool());
        const QJsonObject data = records[2].toObject();
        QCOMPARE(data.value("authorization").toObject().value("ticket").toString(),
                 QString("access"));
        // Decoded as a web server does: "+" is a space, %XX the byte it names.
        QCOMPARE(data.value("params").toObject().value("x").toString(), QString("a b c"));
        QCOMPARE(data.value("params").toObject().value("y").toString(), QString("+&#%"));
        QCOMPARE(data.value("headers").toObject().value("cache-control").toString(),
                 QString("no-cache"));
        QCOMPARE(data.value("status").toInt(), 200);
    }

    // A raised alert is answered with a non-empty body and heads the active list.
    void initAlert()
    {
        const QString access = accessTicket();
        const QJsonObject body {{"systemid", sim->systemId()},      {"clientid", "cl-alice"},
                                {"clientname", "Alice Larsen"},     {"message", "Test / alert"},
                                {"locationid", "loc-n-lab"},        {"locationname", "Laboratory"},
                                {"alertgroupid", "grp-fire"},       {"alertgroupname", "Fire"},
                                {"inittime", "2024-05-06 07:08:09"}};
        // This body is a plain JSON object, unlike the login, which travels inside a string
        // literal; refusedAlerts() checks that a literal is refused here.
        const HttpResult sent = call("POST", "alertgroups/InitAlertGroup", access,
                                     QJsonDocument(body).toJson(QJsonDocument::Compact));
        QCOMPARE(sent.status, 200);
        bool ok = false;
        const QString initid = unwrap(sent.body, &ok).object().value("initid").toString();
        QVERIFY(ok && !initid.isEmpty());

        const QJsonArray active
            = unwrap(call("GET",
                          withSystem("alertgroups/ActiveAlerts?clientid=cl-alice&systemid=SYS"),
                          access)
                         .body,
                     &ok)
                  .array();
        // The demo data starts with two active alerts, as dataCalls() checks, and the new one
        // makes three.
        QCOMPARE(active.size(), 3);
        const QJsonObject newest = active.first().toObject();
        QCOMPARE(newest.value("initid").toString(), initid);
        QCOMPARE(newest.value("message").toString(), QString("Test / alert"));
        QCOMPARE(newest.value("inittime").toString(), QString("2024-05-06 07:08:09"));
        // The request carried no site name: the server found it through the location id.
        QCOMPARE(newest.value("sitename").toString(), QString("North Campus"));
        QVERIFY(newest.value("chat").toBool());
    }

    void refusedAlerts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("not JSON") << QByteArray("alert please") << 400;
        QTest::newRow("JSON string literal")
            << QByteArray("\"{\\\"alertgroupid\\\":\\\"grp-fire\\\"}\"") << 400;
        // The groups that may not be raised give the same 403, whether they are unknown,
        // receive-only or another user's. The bodies name just the group, so that alone decides
        // the answer.
        QTest::newRow("unknown group") << QByteArray(R"({"alertgroupid":"grp-none"})") << 403;
        QTest::newRow("receive-only group") << QByteArray(R"({"alertgroupid":"grp-drill"})") << 403;
        QTest::newRow("group of another user")
            << QByteArray(R"({"alertgroupid":"grp-lockdown"})") << 403;
    }

    void refusedAlerts()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const HttpResult r
            = call("POST", "alertgroups/InitAlertGroup", accessTicket("bob", "bob-pw"), body);
        QCOMPARE(r.status, status);
        QVERIFY(r.body.isEmpty());
    }

    // Each demo group has a user who may raise it; a user raises none of the
    // groups listed to them as receive-only.
    void everyDemoGroupHasARaiser()
    {
        const QList<QStringList> users {{"alice", "alice-pw"},
                                        {"bob", "bob-pw"},
                                        {"carol", "o'neil's pw"}};
        // Collects each group id listed to some user, while "raised" collects those that someone
        // could raise. Equal sets at the end mean that no demo group is without a user to raise
        // it.
        QSet<QString> all;
        QSet<QString> raised;
        for (const QStringList &user : users) {
            const QString ticket = accessTicket(user[0], user[1]);
            const QString clientId = "cl-" + user[0];
            bool ok = false;
            const QJsonArray groups
                = unwrap(call("GET",
                              withSystem("alertgroups/GetAlertgroups?clientid=" + clientId
                                         + "&locationid=loc-n-lab&systemid=SYS"),
                              ticket)
                             .body,
                         &ok)
                      .array();
            QVERIFY(ok);
            for (const QJsonValue &g : groups) {
                const QString id = g.toObject().value("id").toString();
                const bool receiveOnly = g.toObject().value("receiveonly").toBool();
                const QJsonObject body {{"clientid", clientId},
                                        {"alertgroupid", id},
                                        {"locationid", "loc-n-lab"}};
                const HttpResult sent = call("POST", "alertgroups/InitAlertGroup", ticket,
                                             QJsonDocument(body).toJson(QJsonDocument::Compact));
                // The listing and the permission check must agree: a group shown as receive-only
                // answers 403, and one shown without the flag accepts the alert.
                QCOMPARE(sent.status, receiveOnly ? 403 : 200);
                all << id;
                if (!receiveOnly)
                    raised << id;
            }
        }
        QCOMPARE(all.size(), 5);
        QCOMPARE(raised, all);
    }

    // The groups' icons are pictures of their own, each on its own colour,
    // which is also the colour at (8, 32) that a popup's frame takes.
    void demoIconsAreDistinct()
    {
        QSet<QRgb> colours;
        for (const QString &name :
             {"fire.png", "medical.png", "panic.png", "drill.png", "lockdown.png"}) {
            const QImage icon
                = QImage::fromData(fetch(sim->webUrl() + "/icons64x64/" + name).body, "PNG");
            // A failed download or a broken PNG gives a null image, and its size stops the test
            // here before any pixel is read.
            QCOMPARE(icon.size(), QSize(64, 64));
            QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
            const QRgb background = icon.pixel(8, 32);
            QCOMPARE(qAlpha(background), 255);
            // Keeps the 24 colour bits and drops alpha, so the set compares colours alone. Five
            // entries at the end mean that no two icons share one.
            colours << (background & 0xffffff);
            int white = 0;
            // Looks at the middle 40 by 40 pixels, 1600 in all. More than 200 pure white ones show
            // that a symbol is drawn on the background and that the icon is not a plain coloured
            // square.
            for (int y = 12; y < 52; ++y)
                for (int x = 12; x < 52; ++x)
                    white += icon.pixel(x, y) == 0xffffffff;
            QVERIFY2(white > 200, qPrintable(name));
        }
        QCOMPARE(colours.size(), 5);
    }

    void webFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("icon") << "/icons64x64/fire.png" << 200 << QByteArray("\x89PNG");
        QTest::newRow("sound") << "/clientaudio/fire.wav" << 200 << QByteArray("RIFF");
        QTest::newRow("unknown icon") << "/icons64x64/nothing.png" << 404 << QByteArray();
        QTest::newRow("unknown sound") << "/clientaudio/fire.png" << 404 << QByteArray();
        // Decoded, the name becomes ../clientaudio/fire.wav, which leads to a sound that exists.
        // The server must not resolve it from the icon folder.
        QTest::newRow("encoded separator")
            << "/icons64x64/..%2Fclientaudio%2Ffire.wav" << 404 << QByteArray();
        QTest::newRow("sub folder") << "/icons64x64/x/fire.png" << 404 << QByteArray();
        QTest::newRow("backslash") << "/icons64x64/..%5Cfire.png" << 404 << QByteArray();
    }

    // Known names give the file; anything else 404 with an empty body (the
    // client would store any body it gets).
    void webFiles()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, magic);
        const HttpResult r = fetch(sim->webUrl() + path);
        QCOMPARE(r.status, status);
        // An empty "magic" marks the rows that expect 404. The return is needed because every body
        // starts with an empty prefix, so the check below would prove nothing.
        if (magic.isEmpty()) {
            QVERIFY(r.body.isEmpty());
            return;
        }
        QVERIFY(r.body.startsWith(magic));
        if (path.endsWith(".png"))
            QCOMPARE(QImage::fromData(r.body, "PNG").size(), QSize(64, 64));
    }

    // The offered update: named in the update record, and its file served
    // by the organisation's web server, to HEAD and GET.
    void updateOffer()
    {
        QVERIFY(sim->post("/control/update", {{"AutoUpdateClient", true},
                                              {"currentclientversion", "5.0.0.2"},
                                              {"file_name", "Jorvessen-5.0.0.2.dmg"},
                                              {"file_text", "image"}})
                    .ok());
        const QString access = accessTicket();
        bool ok = false;
        const QJsonObject system
            = unwrap(call("GET", "client/GetClientID?username=alice&code=DEMO", access).body, &ok)
                  .array()
                  .first()
                  .toObject();
        QVERIFY(system.value("AutoUpdateClient").toBool());
        QCOMPARE(system.value("currentclientversion").toString(), QString("5.0.0.2"));
        // Asking for the old version gives an empty list, and the offer comes when the request
        // names the offered version.
        QVERIFY(unwrap(call("GET", "client/ClientUpdate?version=5.0.0.1", access).body, &ok)
                    .array()
                    .isEmpty());
        const QJsonObject offer
            = unwrap(call("GET", "client/ClientUpdate?version=5.0.0.2", access).body, &ok)
                  .array()
                  .first()
                  .toObject();
        // The hash in the offer is the upper-case hex SHA-1 of the file's bytes, here the text
        // "image".
        QCOMPARE(
            offer.value("machash").toString(),
            QString(QCryptographicHash::hash("image", QCryptographicHash::Sha1).toHex().toUpper()));
        const QUrl url(offer.value("macurl").toString());
        QCOMPARE(url.toString(), sim->webUrl() + "/files/Jorvessen-5.0.0.2.dmg");

        // call() and fetch() send no HEAD request, so this one is built by hand. The manager has
        // to outlive the finish() call below, which deletes the reply.
        QNetworkAccessManager manager;
        QNetworkRequest head(url);
        head.setSslConfiguration(sim->sslConfiguration());
        QCOMPARE(finish(manager.head(head)).status, 200);
        QCOMPARE(fetch(url.toString()).body, QByteArray("image"));
    }

    void updateSignatures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("valid");
        QTest::newRow("signed by the demo key") << "" << 200 << true;
        QTest::newRow("bad signature") << "bad_signature" << 200 << false;
        QTest::newRow("foreign key") << "foreign_signature" << 200 << false;
        QTest::newRow("no signature") << "no_signature" << 404 << false;
    }

    // Beside every image its detached Ed25519 signature, made with the key
    // the port file names, unless a fault breaks it.
    void updateSignatures()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(bool, valid);
        // The same offer in each row, with "fault" the one difference, so a changed result can be
        // traced to it.
        const SimServer::Reply offered
            = sim->post("/control/update", {{"AutoUpdateClient", true},
                                            {"currentclientversion", "5.0.0.2"},
                                            {"file_name", "Jorvessen 5.dmg"},
                                            {"fake_app", "Jorvessen"},
                                            {"fault", fault}});
        QVERIFY(offered.ok());
        const QString url = offered.json.value("macurl").toString();
        const QByteArray image = fetch(url).body;
        QVERIFY(!image.isEmpty());
        const HttpResult signature = fetch(url + ".sig");
        QCOMPARE(signature.status, status);
        const QByteArray key = QByteArray::fromBase64(sim->updatePublicKey().toLatin1());
        // Checked before the raw pointer is used, since OpenSSL is told below to read 32 bytes
        // from it.
        QCOMPARE(key.size(), 32);
        EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
            32);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, so no digest is named and the whole image is verified in
        // one call. In the row without a signature the body is not a valid one and the result is
        // false, as expected.
        const bool verified
            = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1
              && EVP_DigestVerify(
                     ctx, reinterpret_cast<const unsigned char *>(signature.body.constData()),
                     size_t(signature.body.size()),
                     reinterpret_cast<const unsigned char *>(image.constData()),
                     size_t(image.size()))
                     == 1;
        // Freed before the comparison, because a failing QCOMPARE leaves the function at once and
        // would skip the clean-up.
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(pkey);
        QCOMPARE(verified, valid);
        if (status == 200)
            QCOMPARE(signature.body.size(), 64);
    }

    // "http_url" names the image by http; "fake_start" is "report" or "exit".
    void updateOfferFaults()
    {
        const SimServer::Reply http
            = sim->post("/control/update", {{"currentclientversion", "5.0.0.2"},
                                            {"fake_app", "Jorvessen"},
                                            {"fault", "http_url"}});
        QVERIFY(http.ok());
        // No file name was posted, so the server uses one of its own. The address must begin with
        // http even though the file is offered by the same web port.
        QCOMPARE(http.json.value("macurl").toString(),
                 "http://127.0.0.1:" + QString::number(sim->webPort())
                     + "/files/JorvessenUpdate.dmg");
        QVERIFY(!sim->post("/control/update", {{"fake_app", "Jorvessen"}, {"fake_start", "later"}})
                     .ok());
    }

    // The session key: 32 bytes encrypted with the bootstrap key and IV.
    void keyHandOver()
    {
        ChPeer peer(*sim);
        QVERIFY(peer.open(sim->clientHandlerPort("site-south")));
        QCOMPARE(peer.takeKey().size(), 32);
        // The 32 key bytes fill two blocks exactly, so the padding takes a third: 32 + 16 = 48.
        QCOMPARE(peer.keyMessage.size(), 48);
        ChPeer second(*sim);
        QVERIFY(second.open(sim->clientHandlerPort("site-south")));
        // A second connection to the same site gets another key, so the key belongs to the
        // connection and not to the site.
        QVERIFY(second.takeKey() != peer.key);
    }

    void keyFaults_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("wireSize");
        QTest::addColumn<int>("keySize");
        // "length" is the key size before encryption and "wireSize" the padded size: 31 bytes pad
        // to 32, but 33 need a third block and give 48.
        QTest::newRow("31 bytes") << "length" << 31 << 32 << 31;
        QTest::newRow("33 bytes") << "length" << 33 << 48 << 33;
        QTest::newRow("garbage") << "garbage" << 0 << 48 << -1;
        QTest::newRow("no key") << "none" << 0 << 0 << 0;
    }

    void keyFaults()
    {
        QFETCH(QString, mode);
        QFETCH(int, length);
        QFETCH(int, wireSize);
        QFETCH(int, keySize);
        // The count of 1 limits the fault to the next connection. The second client at the end of
        // the test relies on that to get a normal key.
        QVERIFY(sim->ch("keys", {{"mode", mode}, {"length", length}, {"count", 1}}).ok());
        ChPeer peer(*sim);
        QVERIFY(peer.open(sim->clientHandlerPort("site-north")));
        // If no key is expected, the wait would run to its end each time, so it is cut to 300 ms.
        const int taken = peer.takeKey(wireSize ? 5000 : 300).size();
        // 48 random bytes can unpad to 32 only if the whole last block happens to be valid
        // padding, which is too unlikely to matter.
        if (keySize < 0)
            QVERIFY(taken != 32); // whatever random bytes decrypt to, never a valid key
        else
            QCOMPARE(taken, keySize);
        QCOMPARE(peer.keyMessage.size(), wireSize);
        ChPeer next(*sim);
        QVERIFY(next.open(sim->clientHandlerPort("site-north")));
        QCOMPARE(next.takeKey().size(), 32);
    }

    // The key message cut into writes of its own, each arriving as a read.
    void splitKeyWrite()
    {
        // The offsets 16 and 32 cut the 48-byte message into three writes of 16, the sizes the
        // server's record shows below.
        QVERIFY(sim->ch("keys", {{"mode", "normal"}, {"split_at", QJsonArray {16, 32}}}).ok());
        ChPeer peer(*sim);
        QVERIFY(peer.open(sim->clientHandlerPort("site-north")));
        // The returned key is not used: this read holds just the first block, and the full message
        // is decrypted below from both parts.
        peer.takeKey();
        QCOMPARE(peer.keyMessage.size(), 16);
        const QByteArray rest = peer.drain(500);
        QCOMPARE(rest.size(), 32);
        QCOMPARE(aes(peer.keyMessage + rest, peer.bootstrap, peer.iv, false).size(), 32);
        // The newest client in the list is this connection, and the key is the first message the
        // server recorded for it.
        const QJsonObject key
            = sim->messages(sim->clients().last().toObject()["conn"].toInt()).first().toObject();
        QCOMPARE(key["writes"].toArray(), (QJsonArray {16, 16, 16}));
        // Offsets out of order, and a bare 0 instead of a list, are refused and not silently
        // corrected.
        QVERIFY(!sim->ch("keys", {{"mode", "normal"}, {"split_at", QJsonArray {32, 16}}}).ok());
        QVERIFY(!sim->ch("keys", {{"mode", "normal"}, {"split_at", 0}}).ok());
    }

    // Registration, a ping and its pong, and the record of what the server decrypted.
    void connectPingAndRecord()
    {
        auto peer = registered("cl-alice");
        QVERIFY(peer);
        peer->sendText(pingText);
        Received pong;
        QVERIFY(peer->next(&pong));
        QCOMPARE(pong.plain, pingText);
        // Pongs come without a size in front, unlike signals, which is why take() needs its first
        // search.
        QCOMPARE(pong.announced, -1);
        QCOMPARE(pong.cipherSize, 16);
        peer->send("location", {{"locationID", "loc-n-ward3"}}, "cl-alice");
        peer->send("retry", {}, "cl-alice");

        QJsonObject mine;
        // The lambda runs again on each retry, until the server has processed the "location"
        // message and lists this client with its new location.
        QTRY_VERIFY([&]() {
            for (const QJsonValue &c : sim->clients()) {
                if (c.toObject().value("locationID").toString() == "loc-n-ward3")
                    mine = c.toObject();
            }
            return !mine.isEmpty();
        }());
        QVERIFY(mine.value("registered").toBool());
        QCOMPARE(mine.value("clientID").toString(), QString("cl-alice"));
        const int conn = mine.value("conn").toInt();
        // Writes each record entry as direction, kind and signal type. Entries other than signals
        // have no type and end in a colon, such as "out:key:".
        auto kinds = [this, conn]() {
            QStringList out;
            for (const QJsonValue &m : sim->messages(conn)) {
                const QJsonObject entry = m.toObject();
                out.append(entry.value("dir").toString() + ":" + entry.value("kind").toString()
                           + ":" + entry.value("signalType").toString());
            }
            return out;
        };
        // Retried because "retry" was sent last and may not have been recorded yet. The full list
        // also shows that nothing else was sent in between.
        QTRY_COMPARE(kinds(), (QStringList {"out:key:", "in:signal:connect", "out:signal:connect",
                                            "in:ping:", "out:pong:", "in:signal:location",
                                            "in:signal:retry"}));
    }

    void connectAnswers_data()
    {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("scripted");
        QTest::addColumn<QString>("answer");
        QTest::newRow("known client") << "cl-bob"
                                      << ""
                                      << "connect";
        QTest::newRow("unknown client") << "cl-nobody"
                                        << ""
                                        << "connectError";
        QTest::newRow("scripted refusal") << "cl-bob"
                                          << "connectError"
                                          << "connectError";
        QTest::newRow("scripted already logged in") << "cl-bob"
                                                    << "alreadyLoggedIn"
                                                    << "alreadyLoggedIn";
    }

    void connectAnswers()
    {
        QFETCH(QString, clientId);
        QFETCH(QString, scripted);
        QFETCH(QString, answer);
        // Rows with no script use the server's own decision, so "known client" and "unknown
        // client" test the real lookup.
        if (!scripted.isEmpty())
            QVERIFY(sim->ch("answers", {{"connect", scripted}, {"count", 1}}).ok());
        ChPeer peer(*sim);
        QVERIFY(peer.open(sim->clientHandlerPort("site-north")));
        QCOMPARE(peer.takeKey().size(), 32);
        peer.send("connect", {{"locationID", "loc-n-lab"}, {"version", "5.0.0.1"}}, clientId);
        Received reply;
        QVERIFY(peer.next(&reply));
        const QJsonObject envelope = QJsonDocument::fromJson(reply.plain).object();
        QCOMPARE(envelope.value("signalType").toString(), answer);
        QCOMPARE(envelope.value("clientID").toString(), clientId);
        QVERIFY(envelope.value("payload").isObject());
        // Signals carry their ciphertext size in front. A message found without an announcement
        // would have -1 here.
        QCOMPARE(reply.announced, reply.cipherSize);
    }

    // The same user on a second connection: "alreadyLoggedIn"; after
    // "forceLogoutRequest" the first one gets "forceLogout" and the second
    // takes over the registration.
    void forcedLogout()
    {
        auto first = registered("cl-carol");
        QVERIFY(first);
        ChPeer second(*sim);
        // The second connection goes to the other site, so the server must look for the existing
        // login across its sites.
        QVERIFY(second.open(sim->clientHandlerPort("site-south")));
        QCOMPARE(second.takeKey().size(), 32);
        second.send("connect", {{"locationID", "loc-s-gym"}, {"version", "5.0.0.1"}}, "cl-carol");
        QCOMPARE(second.nextSignal().value("signalType").toString(), QString("alreadyLoggedIn"));
        second.send("forceLogoutRequest", {}, "cl-carol");
        const QJsonObject done = second.nextSignal();
        QCOMPARE(done.value("signalType").toString(), QString("forceLogoutDone"));
        // toString() also gives an empty string for a missing member, so the type is checked
        // first. The empty result means success; a scripted failure puts a text here.
        QVERIFY(done.value("payload").toObject().value("result").isString());
        QCOMPARE(done.value("payload").toObject().value("result").toString(), QString());
        QCOMPARE(first->nextSignal().value("signalType").toString(), QString("forceLogout"));

        const QJsonObject alert = sim->sendAlert({{"alertgroupid", "grp-fire"}}, "client:cl-carol");
        QCOMPARE(alert.value("sent_to").toArray().size(), 1);
        QCOMPARE(second.nextSignal().value("signalType").toString(), QString("alert"));
        // The old connection may stay open, but alerts for this client must no longer reach it.
        QVERIFY(first->drain(300).isEmpty());
    }

    void scriptedForceLogoutFailure()
    {
        auto first = registered("cl-bob");
        QVERIFY(first);
        QVERIFY(sim->ch("answers", {{"forceLogoutResult", "Session busy"}, {"count", 1}}).ok());
        ChPeer second(*sim);
        QVERIFY(second.open(sim->clientHandlerPort("site-north")));
        QCOMPARE(second.takeKey().size(), 32);
        // This peer asks without having sent "connect", so the request is handled before
        // registration as well.
        second.send("forceLogoutRequest", {}, "cl-bob");
        QCOMPARE(second.nextSignal().value("payload").toObject().value("result").toString(),
                 QString("Session busy"));
        // A result text means that the logout did not happen, so the first client must hear
        // nothing.
        QVERIFY(first->drain(300).isEmpty());

        // Unanswered: nobody is logged out, the next request is answered again.
        QVERIFY(sim->ch("answers", {{"forceLogoutRequest", "none"}, {"count", 1}}).ok());
        second.send("forceLogoutRequest", {}, "cl-bob");
        QVERIFY(second.drain(300).isEmpty());
        QVERIFY(first->drain(300).isEmpty());
        // Both scripted answers had a count of 1 and are used up, so this request takes the normal
        // path and logs the first client out.
        second.send("forceLogoutRequest", {}, "cl-bob");
        QCOMPARE(second.nextSignal().value("signalType").toString(), QString("forceLogoutDone"));
        QCOMPARE(first->nextSignal().value("signalType").toString(), QString("forceLogout"));
    }

    // An alert raised through the web API reaches every registered client,
    // announced, with the field types of the signal.
    void alertFanOut()
    {
        auto alice = registered("cl-alice");
        auto bob = registered("cl-bob");
        // Both are registered before the alert is raised, so that both are connected when it is
        // sent.
        QVERIFY(alice && bob);
        const QJsonObject body {{"systemid", sim->systemId()}, {"clientid", "cl-bob"},
                                {"clientname", "Bob Hansen"},  {"message", "Fire drill"},
                                {"locationid", "loc-n-lab"},   {"locationname", "Laboratory"},
                                {"alertgroupid", "grp-fire"},  {"alertgroupname", "Fire"},
                                {"inittime", "12:00"}};
        const HttpResult sent
            = call("POST", "alertgroups/InitAlertGroup", accessTicket("bob", "bob-pw"),
                   QJsonDocument(body).toJson(QJsonDocument::Compact));
        bool ok = false;
        const QString initid = unwrap(sent.body, &ok).object().value("initid").toString();
        QVERIFY(ok);
        // The client that raised the alert gets it as well, with the same initid that the web API
        // returned.
        for (ChPeer *peer : {alice.get(), bob.get()}) {
            Received message;
            QVERIFY(peer->next(&message));
            QCOMPARE(message.announced, message.cipherSize);
            const QJsonObject envelope = QJsonDocument::fromJson(message.plain).object();
            QCOMPARE(envelope.value("signalType").toString(), QString("alert"));
            const QJsonObject payload = envelope.value("payload").toObject();
            QCOMPARE(payload.value("initid").toString(), initid);
            QCOMPARE(payload.value("message").toString(), QString("Fire drill"));
            // The signal calls this field "time", but it holds the "inittime" text of the request
            // unchanged.
            QCOMPARE(payload.value("time").toString(), QString("12:00"));
            QVERIFY(payload.value("chat").isBool());
            QVERIFY(payload.value("messagetype").isDouble());
            QVERIFY(payload.value("confbridge").isString());
            peer->send("alertack", {{"initid", initid}}, envelope.value("clientID").toString());
        }
    }

    void writePatterns_data()
    {
        QTest::addColumn<QJsonObject>("next");
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("announcedInline");
        // Four writes: the announcement by itself and the ciphertext in three parts.
        QTest::newRow("split in three") << QJsonObject {{"split", 3}} << 4 << false;
        QTest::newRow("announcement joined") << QJsonObject {{"coalesce", "announce"}} << 1 << true;
    }

    // The write pattern of the next message changes; the byte stream stays
    // an announcement followed by the ciphertext.
    void writePatterns()
    {
        QFETCH(QJsonObject, next);
        QFETCH(int, writes);
        QFETCH(bool, announcedInline);
        auto peer = registered("cl-alice");
        QVERIFY(peer);
        // Set after registration, so the connect answer does not use up the pattern meant for the
        // alert.
        QVERIFY(sim->ch("next", next).ok());
        const QJsonObject sent = sim->sendAlert({{"message", "pattern"}});
        Received message;
        QVERIFY(peer->next(&message));
        QCOMPARE(QJsonDocument::fromJson(message.plain)
                     .object()
                     .value("payload")
                     .toObject()
                     .value("initid"),
                 sent.value("initid"));
        QCOMPARE(message.announced, message.cipherSize);
        const int conn = sent.value("sent_to").toArray().first().toInt();
        const QJsonArray record = sim->messages(conn);
        const QJsonArray sizes = record.last().toObject().value("writes").toArray();
        QCOMPARE(sizes.size(), writes);
        // The first write is longer than the ciphertext only if the announcement shares it: 3
        // digits and 176 bytes would be 179. Sent separately, the first write is just the digits.
        QCOMPARE(sizes.first().toInt() > message.cipherSize, announcedInline);
    }

    // Two messages in one write, both still readable from the stream.
    void twoMessagesInOneWrite()
    {
        auto peer = registered("cl-alice");
        QVERIFY(peer);
        QVERIFY(sim->ch("next", {{"coalesce", "messages"}}).ok());
        sim->sendAlert({{"message", "one"}});
        sim->sendAlert({{"message", "two"}});
        // Reading the first message leaves the second in the buffer, so the next call finds it
        // without any new data from the socket.
        QCOMPARE(peer->nextSignal().value("payload").toObject().value("message").toString(),
                 QString("one"));
        QCOMPARE(peer->nextSignal().value("payload").toObject().value("message").toString(),
                 QString("two"));
    }

    // A message longer than one 500000-byte chunk: every chunk chained from the IV afresh.
    void longMessageInChunks()
    {
        auto peer = registered("cl-alice");
        QVERIFY(peer);
        // The text alone passes 500000 bytes, so the ciphertext takes two chunks. Its six-digit
        // size is within the seven digits that take() tries.
        const QString text(600000, 'x');
        sim->sendAlert({{"message", text}, {"record", false}});
        Received message;
        // A longer limit than usual, since the message arrives over many reads and each of them
        // makes take() look at the buffer again.
        QVERIFY(peer->next(&message, 20000));
        QVERIFY(message.cipherSize > 500000);
        QCOMPARE(message.announced, message.cipherSize);
        QCOMPARE(QJsonDocument::fromJson(message.plain)
                     .object()
                     .value("payload")
                     .toObject()
                     .value("message")
                     .toString(),
                 text);
    }

    // Silence, garbage, dropped and refused connections.
    void misbehaviour()
    {
        auto peer = registered("cl-alice");
        QVERIFY(peer);
        QVERIFY(sim->ch("behaviour", {{"no_pong", true}}).ok());
        peer->sendText(pingText);
        // The ping is sent but stays unanswered, while the link remains open for the next step.
        QVERIFY(peer->drain(300).isEmpty());

        QVERIFY(sim->ch("send", {{"to", "all"}, {"garbage", 40}}).ok());
        // drain() returns the bytes as they came, so exactly 40 shows that garbage is sent without
        // an announcement or encryption.
        QCOMPARE(peer->drain(300).size(), 40);

        QVERIFY(sim->ch("drop", {}).ok());
        QTRY_COMPARE(peer->socket.state(), QAbstractSocket::UnconnectedState);

        QVERIFY(sim->ch("refuse", {{"ms", 500}}).ok());
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost,
                              quint16(sim->clientHandlerPort("site-north")));
        QVERIFY(!refused.waitForConnected(2000));
        // Separates a real refusal from a connection attempt that merely timed out, as both return
        // false above.
        QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
        // The port refuses for 500 ms, so the first attempts may fail. Each retry builds a new
        // client, until the handler listens again.
        QTRY_VERIFY_WITH_TIMEOUT(registered("cl-alice") != nullptr, 5000);
    }

    // The fixture's defaults file is what the client's deployment settings read.
    void defaultsFileForTheClient()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("jconfig.ini");
        QVERIFY(sim->writeDefaultsFile(path, {{"receive_only", "true"}}));
        Deployment::setDefaultsFile(path);
        QCOMPARE(Deployment::apiUrl(), sim->apiUrl());
        QCOMPARE(Deployment::jclhKey(), sim->jclhKey());
        QCOMPARE(Deployment::jclhIv(), sim->jclhIv());
        QCOMPARE(Deployment::caFile(), sim->caFile());
        // The path is set through a static function and would outlast this test, while its folder
        // is deleted when the function ends.
        Deployment::setDefaultsFile(QString());
    }

    // Another organisation and bootstrap key from the command line.
    void customOrganisationAndKey()
    {
        QTemporaryDir dir;
        QFile config(dir.filePath("org.json"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(R"({"customerCode": "ACME", "system": {"systemid": "sys-acme"},
            "users": [{"username": "dave", "password": "d", "clientid": "cl-dave", "groups": ["g1"]}],
            "sites": [{"id": "s1", "name": "One", "port": 1}],
            "alertgroups": [{"id": "g1", "name": "G", "icon": "g.png"}]})");
        // Closing writes out the buffered text; the server process started below reads the file by
        // name.
        config.close();
        // 32 and 16 characters, used as key and IV bytes directly. Decoded as hex they would give
        // half the length that the cipher needs.
        const QString key = "0123456789abcdef0123456789abcdef";
        const QString iv = "fedcba9876543210";
        SimServer other({"--config", config.fileName(), "--jclh-key", key, "--jclh-iv", iv});
        QVERIFY2(other.isRunning(), qPrintable(other.startError()));
        QCOMPARE(other.systemId(), QString("sys-acme"));
        QCOMPARE(other.jclhKey(), key);
        // The file asks for port 1, yet the site must be reachable on a higher one, so the test
        // reads the port from the fixture.
        QVERIFY(other.clientHandlerPort("s1") > 1);
        ChPeer peer(other);
        QVERIFY(peer.open(other.clientHandlerPort("s1")));
        // The peer decrypts with the key given on the command line, so 32 bytes here show that the
        // server really encrypts with it.
        QCOMPARE(peer.takeKey().size(), 32);
        // This organisation defines no locations, and an empty location id must still be accepted.
        peer.send("connect", {{"locationID", ""}, {"version", "1"}}, "cl-dave");
        QCOMPARE(peer.nextSignal().value("signalType").toString(), QString("connect"));
    }

    // No key is built in: each state folder gets a random bootstrap key and
    // IV of its own, kept for its next start and reported in the port file.
    void bootstrapKeyPerStateFolder()
    {
        QTemporaryDir state;
        const QStringList inState {"--state-dir", state.filePath("state")};
        QString key;
        QString iv;
        {
            // The inner block ends the first server before the second one starts on the same
            // folder, so the second reads what was kept rather than sharing it.
            SimServer first(inState);
            QVERIFY2(first.isRunning(), qPrintable(first.startError()));
            key = first.jclhKey();
            iv = first.jclhIv();
        }
        const QRegularExpression hex32("^[0-9a-f]{32}$");
        const QRegularExpression hex16("^[0-9a-f]{16}$");
        QVERIFY2(hex32.match(key).hasMatch(), qPrintable(key));
        QVERIFY2(hex16.match(iv).hasMatch(), qPrintable(iv));
        // The shared server has its own state, so an equal pair would mean that the values are
        // built in and not random.
        QVERIFY(key != sim->jclhKey());
        QVERIFY(iv != sim->jclhIv());
        const QFileInfo stored(state.filePath("state/bootstrap.json"));
        QVERIFY(stored.exists());
        // The stored file holds the key, so neither the group nor others may read it. The owner's
        // rights are not checked.
        QCOMPARE(stored.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());

        SimServer again(inState);
        QVERIFY2(again.isRunning(), qPrintable(again.startError()));
        QCOMPARE(again.jclhKey(), key);
        QCOMPARE(again.jclhIv(), iv);
        // The pair the server hands its session keys under.
        ChPeer peer(again);
        QVERIFY(peer.open(again.clientHandlerPort("site-north")));
        // Reporting the old pair is not enough: decrypting a session key shows that the restarted
        // server uses it too.
        QCOMPARE(peer.takeKey().size(), 32);
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        // Each row must stop the server from starting. A mistyped switch or a missing value is an
        // error and is not skipped.
        QTest::newRow("fixed ports other than 0") << QStringList {"--ports", "5"};
        QTest::newRow("short key") << QStringList {"--jclh-key", "abc"};
        QTest::newRow("missing data file") << QStringList {"--config", "/nonexistent/org.json"};
        QTest::newRow("unknown switch") << QStringList {"--bogus"};
        QTest::newRow("missing value") << QStringList {"--state-dir"};
    }

    void badCommandLines()
    {
        QFETCH(QStringList, args);
        SimServer bad(args, 5000);
        QVERIFY(!bad.isRunning());
        // A failed start has to leave a text, because the other tests print it when their server
        // does not come up.
        QVERIFY(!bad.startError().isEmpty());
    }
};

// Creates a core application, which gives the event loops something to run on and needs no
// display. QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestSim)
#include "test_sim.moc"
