/*
 * Runs one client's TCP connection from key handover to close. Incoming bytes pass through the
 * splitter, and the decrypted messages it yields are recorded and then emitted. Outgoing text is
 * encrypted, cut into writes and put in one queue, which writeNext empties with a pause of gapMs
 * between writes. handOverKey has to come before sendText, because it sets the session key that
 * both directions use. Closing from either side ends in socketGone, which cleans up once and emits
 * closed last.
 */
#include "clientconnection.h"
#include "aescbc.h"
#include "simlog.h"
#include <QJsonDocument>
#include <QTcpSocket>
#include <openssl/rand.h>

static const QByteArray pingText("|*||||||");

static QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count);
    return bytes;
}

ClientConnection::ClientConnection(int id, const QString &siteId, QTcpSocket *tcp,
                                   const QByteArray &key, const QByteArray &initVector,
                                   const QElapsedTimer *simClock, QObject *parent)
    : QObject(parent)
    , connId(id)
    , site(siteId)
    , socket(tcp)
    , bootstrapKey(key)
    , iv(initVector)
    , clock(simClock)
{
    // The connection owns the socket from here on, so deleting the connection deletes the socket
    // too.
    socket->setParent(this);
    // Without this the system may merge small writes that are meant to reach the client
    // separately.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    openedAt = clock->elapsed();
    gapTimer.setSingleShot(true);
    staleTimer.setSingleShot(true);
    holdTimer.setSingleShot(true);
    connect(&gapTimer, &QTimer::timeout, this, &ClientConnection::writeNext);
    connect(&staleTimer, &QTimer::timeout, this, &ClientConnection::flushStale);
    // Runs when no later message picked up the held bytes in time; they then go out as one write
    // of their own.
    connect(&holdTimer, &QTimer::timeout, this, [this]() {
        const QByteArray joined = held;
        held.clear();
        enqueue({joined});
    });
    connect(socket, &QTcpSocket::readyRead, this, &ClientConnection::readIncoming);
    connect(socket, &QTcpSocket::disconnected, this, &ClientConnection::socketGone);
}

// `bytes` in pieces cut at the rising `offsets` (those inside it).
static QList<QByteArray> cutAt(const QByteArray &bytes, const QList<int> &offsets)
{
    QList<QByteArray> pieces;
    int from = 0;
    for (int at : offsets) {
        // Offsets that do not rise or lie outside the bytes are skipped, so no piece is empty: 48
        // bytes cut at 10, 20 and 60 give pieces of 10, 10 and 28.
        if (at > from && at < bytes.size()) {
            pieces.append(bytes.mid(from, at - from));
            from = at;
        }
    }
    if (from < bytes.size())
        pieces.append(bytes.mid(from));
    return pieces;
}

void ClientConnection::handOverKey(const KeyPlan &plan)
{
    QByteArray wire;
    int keyLength = 0;
    // Neither "garbage" nor "none" sets sessionKey, so on a new connection it stays empty and
    // later sendText calls are recorded as dropped.
    if (plan.mode == "garbage") {
        wire = randomBytes(48);
    } else if (plan.mode != "none") {
        keyLength = plan.mode == "length" ? plan.length : 32;
        sessionKey = randomBytes(keyLength);
        wire = AesCbc::encrypt(sessionKey, bootstrapKey, iv);
    }
    // The splitter gets the key before the client can answer, so the first incoming bytes are
    // already split with it.
    splitter.setKey(sessionKey, iv);
    const QList<QByteArray> writes = cutAt(wire, plan.splitAt);
    QJsonArray sizes;
    for (const QByteArray &w : writes)
        sizes.append(w.size());
    note({{"dir", "out"},
          {"kind", "key"},
          {"mode", plan.mode},
          {"key_length", keyLength},
          {"bytes", wire.size()},
          {"writes", sizes}});
    if (!writes.isEmpty())
        enqueue(writes);
}

void ClientConnection::sendText(const QByteArray &plain, const QString &kind,
                                const SendOptions &options)
{
    if (!open)
        return;
    const QByteArray cipher = AesCbc::encrypt(plain, sessionKey, iv);
    QJsonObject entry {{"dir", "out"}, {"kind", kind}, {"text", QString::fromUtf8(plain)}};
    if (kind == "signal") {
        const QJsonObject json = QJsonDocument::fromJson(plain).object();
        entry.insert("json", json);
        entry.insert("signalType", json.value("signalType").toString());
    }
    // The attempt still enters the record, with the reason in place of the byte counts.
    if (cipher.isEmpty()) {
        entry.insert("dropped", "no valid session key");
        note(entry);
        return;
    }
    QList<QByteArray> writes = writesFor(cipher, options);
    QJsonArray sizes;
    for (const QByteArray &w : writes)
        sizes.append(w.size());
    // "bytes" counts the ciphertext alone, while "writes" also includes the announced number.
    entry.insert("bytes", cipher.size());
    entry.insert("writes", sizes);
    if (options.holdForNext) {
        entry.insert("held", true);
        note(entry);
        held += writes.join();
        // Each further held message restarts the two seconds and is added behind the earlier ones.
        holdTimer.start(2000);
        return;
    }
    if (options.dropAfter > 0)
        entry.insert("drop_after", options.dropAfter);
    note(entry);
    // Held bytes and this message become a single write, so the client can receive several
    // messages in one read.
    if (!held.isEmpty()) {
        writes = {held + writes.join()};
        held.clear();
        holdTimer.stop();
    }
    if (options.dropAfter > 0) {
        // The connection breaks in the middle of the message: the rest
        // never goes out.
        writes = writes.mid(0, options.dropAfter);
        // A default QByteArray is null, which writeNext takes as the order to abort. With a number
        // and two halves to send and dropAfter 2, the number and the first half go out and the
        // abort follows one gap later.
        writes.append(QByteArray()); // where the connection is aborted
    }
    enqueue(writes);
}

void ClientConnection::sendRaw(const QByteArray &bytes, const QString &what)
{
    if (!open)
        return;
    note({{"dir", "out"}, {"kind", "raw"}, {"note", what}, {"bytes", bytes.size()}});
    enqueue({bytes});
}

void ClientConnection::drop(bool graceful)
{
    if (!open)
        return;
    note({{"dir", "out"}, {"kind", "drop"}, {"graceful", graceful}});
    if (graceful) {
        // The socket first writes out what it was already given; the cleanup follows with its
        // disconnected signal.
        socket->disconnectFromHost();
    } else {
        socket->abort();
        // If abort already emitted disconnected, the cleanup has run and this call returns at
        // once.
        socketGone();
    }
}

QJsonObject ClientConnection::describe() const
{
    return {{"conn", connId},
            {"site", site},
            {"open", open},
            {"has_key", hasKey()},
            {"registered", registration.registered},
            {"clientID", registration.clientId},
            {"username", registration.username},
            {"locationID", registration.locationId},
            {"instanceID", registration.instanceId},
            {"version", registration.version},
            {"opened_ms", openedAt}};
}

void ClientConnection::readIncoming()
{
    // One read may complete several messages or none; an unfinished one stays in the splitter for
    // the next read.
    const QList<QByteArray> messages = splitter.feed(socket->readAll());
    for (const QByteArray &plain : messages) {
        recordIncoming(plain);
        emit messageArrived(this, plain);
        // A receiver of messageArrived may have closed the connection; the remaining messages are
        // then neither recorded nor emitted.
        if (!open)
            return;
    }
    // Too many leftover bytes are flushed at once. Fewer get two seconds, counted from the latest
    // read, to become a complete message.
    if (splitter.pendingBytes() > InboundSplitter::maxBuffered)
        flushStale();
    else if (splitter.pendingBytes() > 0)
        staleTimer.start(2000);
    else
        staleTimer.stop();
}

void ClientConnection::recordIncoming(const QByteArray &plain)
{
    QJsonObject entry {{"dir", "in"}, {"bytes", plain.size()}};
    if (plain == pingText) {
        entry.insert("kind", "ping");
    } else {
        const QJsonObject json = QJsonDocument::fromJson(plain).object();
        entry.insert("kind", "signal");
        entry.insert("signalType", json.value("signalType").toString());
        entry.insert("json", json);
    }
    simlog::detail(QStringLiteral("ch conn %1 in %2 %3")
                       .arg(connId)
                       .arg(entry.value("kind").toString(), entry.value("signalType").toString()));
    note(entry);
}

// Bytes that never formed a message: recorded as text when they decrypt
// with valid padding, otherwise as undecryptable.
void ClientConnection::flushStale()
{
    const QByteArray rest = splitter.takeRest();
    if (rest.isEmpty())
        return;
    // An empty result counts as failure, so bytes that decrypt to empty text are also recorded as
    // undecryptable.
    const QByteArray plain = AesCbc::decrypt(rest, sessionKey, iv);
    if (!plain.isEmpty())
        note({{"dir", "in"},
              {"kind", "text"},
              {"text", QString::fromUtf8(plain)},
              {"bytes", rest.size()}});
    else
        note({{"dir", "in"},
              {"kind", "undecryptable"},
              {"bytes", rest.size()},
              {"hex_head", QString::fromLatin1(rest.left(32).toHex())}});
}

QList<QByteArray> ClientConnection::writesFor(const QByteArray &cipher,
                                              const SendOptions &options) const
{
    // By default 48 bytes of ciphertext are announced with the text "48", while 32 bytes go out
    // without a number.
    bool announce = cipher.size() > 32;
    int announced = cipher.size();
    if (options.announce == "always")
        announce = true;
    else if (options.announce == "never")
        announce = false;
    else if (options.announce == "value")
        announce = true, announced = options.announceValue;
    // The caller has ruled out an empty cipher, so the bounds hold. The step is rounded up, so
    // there can be fewer writes than asked for: 16 bytes split by 7 give a step of 3 and six
    // writes.
    const int parts = qBound(1, options.split, cipher.size());
    QList<QByteArray> writes;
    const int step = (cipher.size() + parts - 1) / parts;
    for (int at = 0; at < cipher.size(); at += step)
        writes.append(cipher.mid(at, step));
    if (announce) {
        const QByteArray number = QByteArray::number(announced);
        if (options.joinAnnouncement)
            writes.first().prepend(number);
        else
            writes.prepend(number);
    }
    return writes;
}

void ClientConnection::enqueue(const QList<QByteArray> &writes)
{
    queue.append(writes);
    // The running timer will reach the new writes in their turn; writing now would break the order
    // and the pause.
    if (gapTimer.isActive())
        return;
    // Only the rest of the pause is waited: with a gap of 50 ms and the last write 20 ms ago, the
    // timer runs for 30 ms.
    if (sinceWrite.isValid() && sinceWrite.elapsed() < gapMs)
        gapTimer.start(int(gapMs - sinceWrite.elapsed()));
    else
        writeNext();
}

void ClientConnection::writeNext()
{
    if (queue.isEmpty() || !open)
        return;
    const QByteArray next = queue.takeFirst();
    if (next.isNull()) {
        drop(false);
        return;
    }
    socket->write(next);
    // Hands the bytes to the system now, so that they do not wait in Qt's buffer and join the next
    // write.
    socket->flush();
    sinceWrite.restart();
    if (!queue.isEmpty())
        gapTimer.start(gapMs);
}

void ClientConnection::socketGone()
{
    if (!open)
        return;
    // Cleared first, so that a second call, or a send from a receiver of closed, returns early.
    open = false;
    registration.registered = false;
    gapTimer.stop();
    staleTimer.stop();
    holdTimer.stop();
    queue.clear();
    // Leftover bytes are recorded before the "closed" entry, which keeps the log in order.
    flushStale();
    note({{"dir", "in"}, {"kind", "closed"}});
    simlog::detail(QStringLiteral("ch conn %1 closed").arg(connId));
    emit closed(this);
}

void ClientConnection::note(QJsonObject entry)
{
    // Times are milliseconds on the clock passed to the constructor, as is opened_ms.
    entry.insert("t", clock->elapsed());
    log.append(entry);
}
