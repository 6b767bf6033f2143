/*
 * Plays the server side of the client connections and lets control requests script how it
 * misbehaves. Each site's ClientHandler passes new sockets to accept(), which wraps them in a
 * ClientConnection and hands over the key; arriving plaintext then goes through handle(), which
 * answers and keeps the login state. Control calls either send or drop at once on the connections
 * that targets() picks, or store settings in behaviour that later traffic uses up. A connection
 * holds what it asked for in pending and what it was granted in registration. Closed connections
 * stay in the list until reset(), so code that looks for live sessions has to test isOpen().
 */
#include "chhub.h"
#include "alertfactory.h"
#include "clienthandler.h"
#include "orgdata.h"
#include "simlog.h"
#include <QJsonDocument>
#include <QTcpSocket>
#include <openssl/rand.h>

static const QByteArray pingText("|*||||||");

static QJsonObject failed(const QString &error)
{
    return {{"ok", false}, {"error", error}};
}

ChHub::ChHub(const OrgData *orgData, const QByteArray &key, const QByteArray &initVector,
             QObject *parent)
    : QObject(parent)
    , org(orgData)
    , bootstrapKey(key)
    , iv(initVector)
{
    clock.start();
}

bool ChHub::listen(bool ephemeral, QString *error)
{
    for (const SimSite &site : org->sites()) {
        auto *handler = new ClientHandler(site.id, this);
        // Port 0 lets the system choose a free port, which port() and ports() then report. The
        // first site that cannot listen ends the start, while handlers opened before it stay in
        // the list.
        if (!handler->listen(ephemeral ? 0 : site.port, error))
            return false;
        connect(handler, &ClientHandler::accepted, this, &ChHub::accept);
        handlers.append(handler);
    }
    return true;
}

int ChHub::port(const QString &siteId) const
{
    for (const ClientHandler *handler : handlers) {
        if (handler->siteId() == siteId)
            return handler->port();
    }
    // 0 stands for an unknown site.
    return 0;
}

QJsonObject ChHub::ports() const
{
    QJsonObject out;
    for (const ClientHandler *handler : handlers)
        out.insert(handler->siteId(), handler->port());
    return out;
}

QJsonObject ChHub::fanOutAlert(const QJsonObject &alert, const QJsonValue &to)
{
    QJsonArray sentTo;
    const QJsonObject payload = alertfactory::signalPayload(alert);
    for (ClientConnection *conn : targets(to)) {
        // The envelope carries the ids of each receiver, so it is built per connection. One-shot
        // faults are taken by the first send, so with three targets only the first one sees them.
        // No target at all still counts as ok, with an empty sent_to.
        sendSignal(conn, "alert", payload, conn->registration.clientId,
                   conn->registration.instanceId);
        sentTo.append(conn->id());
    }
    return {{"ok", true},
            {"initid", alert.value("initid")},
            {"alertid", alert.value("alertid")},
            {"sent_to", sentTo}};
}

void ChHub::accept(ClientHandler *handler, QTcpSocket *socket)
{
    auto *conn
        = new ClientConnection(++lastId, handler->siteId(), socket, bootstrapKey, iv, &clock, this);
    // The gap and the messageArrived connection are set up before the key hand-over, so they are
    // in place for the first bytes exchanged.
    conn->setGapMs(behaviour.gapMs);
    connect(conn, &ClientConnection::messageArrived, this, &ChHub::handle);
    connections.append(conn);
    simlog::detail(QStringLiteral("ch %1 conn %2 opened").arg(handler->siteId()).arg(conn->id()));
    conn->handOverKey(takeKeyPlan());
}

void ChHub::handle(ClientConnection *conn, const QByteArray &plain)
{
    // The ping is not JSON, so it has to be recognised before the parsing below, which would turn
    // it into an empty object and ignore it.
    if (plain == pingText) {
        if (!behaviour.noPong && !behaviour.noReply)
            conn->sendText(pingText, "pong", {});
        return;
    }
    // Leaving here skips more than the answer: a "connect" registers nothing and a "location"
    // changes nothing while noReply is set.
    if (behaviour.noReply)
        return;
    const QJsonObject envelope = QJsonDocument::fromJson(plain).object();
    const QString type = envelope.value("signalType").toString();
    if (type == "connect") {
        onConnect(conn, envelope);
    } else if (type == "location") {
        const QString location
            = envelope.value("payload").toObject().value("locationID").toString();
        conn->registration.locationId = location;
        // registerSession() copies pending over registration, so a location stored in registration
        // alone would be lost at the next forced login.
        conn->pending.locationId = location;
    } else if (type == "forceLogoutRequest") {
        onForceLogoutRequest(conn, envelope);
    } else if (type == "forceLogout") {
        onClientForceLogout(conn, envelope);
    }
    // "alertack", "retry" and unknown types are recorded only.
}

void ChHub::onConnect(ClientConnection *conn, const QJsonObject &envelope)
{
    const QString clientId = envelope.value("clientID").toString();
    const QString instanceId = envelope.value("instanceID").toString();
    const QJsonObject payload = envelope.value("payload").toObject();
    const SimUser *user = org->findByClientId(clientId);
    // Stored before any answer is chosen, because a "forceLogoutRequest" that follows
    // "alreadyLoggedIn" registers from it. The initialisers are positional, so they must follow
    // the member order; false is the registered flag.
    conn->pending = {false,
                     clientId,
                     user ? user->username : QString(),
                     payload.value("locationID").toString(),
                     instanceId,
                     payload.value("version").toString()};
    QString answer;
    // A scripted answer replaces the normal decision for this connect and uses up one count. With
    // a count of 2, the third connect is decided normally again.
    if (behaviour.connectAnswerCount > 0) {
        --behaviour.connectAnswerCount;
        answer = behaviour.connectAnswer;
    }
    if (answer == "none")
        return;
    // This test also guards the user pointer: past it, an empty answer means the user was found. A
    // scripted "alreadyLoggedIn" can still come with a null user, but the condition below then
    // stops before reading it.
    if (answer == "connectError" || (answer.isEmpty() && !user)) {
        sendSignal(conn, "connectError", {}, clientId, instanceId);
        return;
    }
    // The connection itself is excluded, so a client that repeats "connect" on the same connection
    // does not collide with its own session.
    const QList<ClientConnection *> others = sessionsOf(clientId, conn);
    if (answer == "alreadyLoggedIn"
        || (answer.isEmpty() && !user->multipleSessions && !others.isEmpty())) {
        // The answer names the instance that is already logged in. When the answer was scripted
        // and there is no other session, the caller's own id is used, since first() on an empty
        // list is not allowed.
        const QString otherInstance
            = others.isEmpty() ? instanceId : others.first()->registration.instanceId;
        sendSignal(conn, "alreadyLoggedIn", {}, clientId, otherInstance);
        return;
    }
    registerSession(conn);
    sendSignal(conn, "connect", {}, clientId, instanceId);
}

// The client agreed to end its other session: those get "forceLogout",
// this connection takes over the registration it asked for.
void ChHub::onForceLogoutRequest(ClientConnection *conn, const QJsonObject &envelope)
{
    const QString instanceId = envelope.value("instanceID").toString();
    QString clientId = envelope.value("clientID").toString();
    if (clientId.isEmpty())
        clientId = conn->pending.clientId;
    // Silence comes before a scripted result: with one of each set, the first request gets no
    // answer and the second gets the result. Neither one touches the sessions.
    if (behaviour.forceLogoutSilentCount > 0) {
        --behaviour.forceLogoutSilentCount;
        return;
    }
    if (behaviour.forceLogoutResultCount > 0) {
        --behaviour.forceLogoutResultCount;
        sendSignal(conn, "forceLogoutDone", {{"result", behaviour.forceLogoutResult}}, clientId,
                   instanceId);
        return;
    }
    const SimUser *user = org->findByClientId(clientId);
    if (!user) {
        sendSignal(conn, "forceLogoutDone", {{"result", "Unknown client"}}, clientId, instanceId);
        return;
    }
    // This ends the other sessions even for a user who may have several. They are ended before
    // this connection registers.
    for (ClientConnection *other : sessionsOf(clientId, conn))
        kick(other);
    // After a normal "connect", pending already holds the location and version and is kept. It is
    // rebuilt, with both empty, when the request names another client id than the last connect.
    if (conn->pending.clientId != clientId)
        conn->pending = {false, clientId, user->username, QString(), instanceId, QString()};
    registerSession(conn);
    sendSignal(conn, "forceLogoutDone", {{"result", ""}}, clientId, instanceId);
}

// A client whose reconnect found its other session still logged in.
void ChHub::onClientForceLogout(ClientConnection *conn, const QJsonObject &envelope)
{
    // The sender gets no answer and its own registration stays as it is; only the other sessions
    // are ended.
    for (ClientConnection *other : sessionsOf(envelope.value("clientID").toString(), conn))
        kick(other);
}

void ChHub::registerSession(ClientConnection *conn)
{
    conn->registration = conn->pending;
    // pending is built with the flag false, so it must be set after the copy.
    conn->registration.registered = true;
}

void ChHub::kick(ClientConnection *conn)
{
    sendSignal(conn, "forceLogout", {}, conn->registration.clientId, conn->registration.instanceId);
    // The connection is not closed here. It drops out of "all", "client:" and "site:", but "open"
    // and its number still reach it.
    conn->registration.registered = false;
}

void ChHub::sendSignal(ClientConnection *conn, const QString &type, const QJsonObject &payload,
                       const QString &clientId, const QString &instanceId)
{
    const QJsonObject envelope {{"clientID", clientId},
                                {"instanceID", instanceId},
                                {"signalType", type},
                                {"payload", payload}};
    // Signals sent through this overload use up the one-shots, the hub's own answers included. A
    // "forceLogout" from kick() can therefore take a fault that was meant for a later signal.
    sendSignal(conn, QJsonDocument(envelope).toJson(QJsonDocument::Compact), takeOneShots());
}

void ChHub::sendSignal(ClientConnection *conn, const QByteArray &envelope,
                       ClientConnection::SendOptions options)
{
    simlog::detail(QStringLiteral("ch conn %1 out %2")
                       .arg(conn->id())
                       .arg(QString::fromUtf8(envelope.left(80))));
    conn->sendText(envelope, "signal", options);
}

ClientConnection::SendOptions ChHub::takeOneShots()
{
    ClientConnection::SendOptions options;
    // Values of 0 and 1 leave the default in place, as one piece is no split.
    if (behaviour.splitNext > 1)
        options.split = behaviour.splitNext;
    options.joinAnnouncement = behaviour.coalesceNext == "announce";
    options.holdForNext = behaviour.coalesceNext == "messages";
    options.dropAfter = behaviour.dropAfterNext;
    // Clearing right after reading is what makes these settings last for a single signal.
    behaviour.splitNext = 0;
    behaviour.dropAfterNext = 0;
    behaviour.coalesceNext.clear();
    return options;
}

ClientConnection::KeyPlan ChHub::takeKeyPlan()
{
    ClientConnection::KeyPlan plan;
    // One count is used per accepted connection, whether or not the client ever logs in. Without a
    // fault pending, the plan stays as constructed.
    if (behaviour.keyFaultCount > 0) {
        --behaviour.keyFaultCount;
        plan.mode = behaviour.keyFaultMode;
        plan.length = behaviour.keyFaultLength;
        plan.splitAt = behaviour.keySplitAt;
    }
    return plan;
}

// "all": every registered session; a number: that connection; "open": every
// open connection; "client:ID": the sessions of a client id; "site:ID":
// the registered sessions of a site.
QList<ClientConnection *> ChHub::targets(const QJsonValue &to) const
{
    QList<ClientConnection *> out;
    // For a number this is empty, so none of the text cases can match. A text that fits no case
    // selects nothing.
    const QString text = to.toString();
    for (ClientConnection *conn : connections) {
        if (!conn->isOpen())
            continue;
        const bool registered = conn->registration.registered;
        // A number and "open" also reach connections that never logged in. The offsets skip the
        // prefixes: "client:" has 7 characters, "site:" has 5.
        if ((to.isDouble() && conn->id() == to.toInt()) || (text == "open")
            || (text == "all" && registered)
            || (text.startsWith("client:") && registered
                && conn->registration.clientId == text.mid(7))
            || (text.startsWith("site:") && registered && conn->siteId() == text.mid(5)))
            out.append(conn);
    }
    return out;
}

QList<ClientConnection *> ChHub::sessionsOf(const QString &clientId,
                                            const ClientConnection *except) const
{
    QList<ClientConnection *> out;
    for (ClientConnection *conn : connections) {
        // Without isOpen(), a session whose connection is gone could still be found here and make
        // a new login look like a second one.
        if (conn != except && conn->isOpen() && conn->registration.registered
            && conn->registration.clientId == clientId)
            out.append(conn);
    }
    return out;
}

// Send options named in a control request, on top of `base`.
static ClientConnection::SendOptions requestedOptions(const QJsonObject &request,
                                                      ClientConnection::SendOptions base)
{
    // A number is sent as the announced value, a string selects the mode by name; any other type
    // leaves the base as it was.
    const QJsonValue announce = request.value("announce");
    if (announce.isDouble()) {
        base.announce = "value";
        base.announceValue = announce.toInt();
    } else if (announce.isString()) {
        base.announce = announce.toString();
    }
    base.split = request.value("split").toInt(base.split);
    base.joinAnnouncement = request.value("join_announcement").toBool(base.joinAnnouncement);
    return base;
}

// The message of a control "send" request: raw bytes (sent as they are) or
// a plaintext to encrypt.
static bool requestedMessage(const QJsonObject &request, QByteArray *raw, QByteArray *plain,
                             QString *kind)
{
    // The first key present wins, in this order, so a request with both "garbage" and "text" sends
    // garbage. Its length is held between 1 and 1048576 bytes: 0 becomes 1, and a value that is no
    // number becomes 16.
    if (request.contains("garbage")) {
        *raw = QByteArray(qBound(1, request.value("garbage").toInt(16), 1 << 20), '\0');
        RAND_bytes(reinterpret_cast<unsigned char *>(raw->data()), raw->size());
        *kind = "garbage";
    } else if (request.contains("raw_base64")) {
        *raw = QByteArray::fromBase64(request.value("raw_base64").toString().toLatin1());
        *kind = "raw";
    } else if (request.contains("text")) {
        *plain = request.value("text").toString().toUtf8();
        *kind = "text";
    } else if (request.contains("text_base64")) {
        *plain = QByteArray::fromBase64(request.value("text_base64").toString().toLatin1());
        *kind = "text";
    } else if (request.contains("envelope")) {
        *plain = QJsonDocument(request.value("envelope").toObject()).toJson(QJsonDocument::Compact);
        *kind = "signal";
    } else if (request.contains("signalType")) {
        *kind = "signal";
    } else {
        return false;
    }
    // Empty text or bytes are refused. "signalType" passes with both buffers empty, which tells
    // send() to build an envelope for each connection.
    return raw->size() + plain->size() > 0 || *kind == "signal";
}

QJsonObject ChHub::send(const QJsonObject &request)
{
    QByteArray raw;
    QByteArray fixed;
    QString kind;
    if (!requestedMessage(request, &raw, &fixed, &kind))
        return failed(
            "needs signalType, envelope, text, text_base64, raw_base64 or garbage (not empty)");
    // Taken after the request has been checked, so a refused request leaves the one-shots for the
    // next signal. They are used up even when no connection matches or the message is raw.
    ClientConnection::SendOptions options = requestedOptions(request, takeOneShots());
    const QJsonValue to
        = request.value("to").isUndefined() ? QJsonValue("all") : request.value("to");
    QJsonArray sentTo;
    for (ClientConnection *conn : targets(to)) {
        if (!raw.isEmpty()) {
            // Raw bytes go out without the send options, so split and announce have no effect on
            // them.
            conn->sendRaw(raw, kind);
        } else if (!fixed.isEmpty()) {
            conn->sendText(fixed, kind, options);
        } else {
            // Ids missing from the request come from the receiver's registration, so one request
            // to "all" gives each client its own.
            const QJsonObject envelope {
                {"clientID", request.value("clientID").toString(conn->registration.clientId)},
                {"instanceID", request.value("instanceID").toString(conn->registration.instanceId)},
                {"signalType", request.value("signalType").toString()},
                {"payload", request.value("payload").toObject()}};
            // This overload takes the options as given and does not collect the one-shots a second
            // time.
            sendSignal(conn, QJsonDocument(envelope).toJson(QJsonDocument::Compact), options);
        }
        // From the second target on, only what the request itself names applies. With a stored
        // split of 3 and none in the request, the first connection gets 3 pieces and the rest get
        // the default.
        options = requestedOptions(request, {});
        sentTo.append(conn->id());
    }
    return {{"ok", true}, {"sent_to", sentTo}};
}

QJsonObject ChHub::setBehaviour(const QJsonObject &request)
{
    // Each missing key keeps its current value, so an empty request just reports the settings. A
    // negative gap becomes 0.
    behaviour.gapMs = qMax(0, request.value("gap_ms").toInt(behaviour.gapMs));
    behaviour.noPong = request.value("no_pong").toBool(behaviour.noPong);
    behaviour.noReply = request.value("no_reply").toBool(behaviour.noReply);
    // Existing connections hold their own copy of the gap and must be told; new ones get it in
    // accept().
    for (ClientConnection *conn : connections)
        conn->setGapMs(behaviour.gapMs);
    return {{"ok", true},
            {"gap_ms", behaviour.gapMs},
            {"no_pong", behaviour.noPong},
            {"no_reply", behaviour.noReply}};
}

QJsonObject ChHub::setNext(const QJsonObject &request)
{
    const QString coalesce = request.value("coalesce").toString();
    if (!coalesce.isEmpty() && coalesce != "announce" && coalesce != "messages")
        return failed("coalesce is \"announce\" or \"messages\"");
    behaviour.splitNext = request.value("split").toInt(behaviour.splitNext);
    behaviour.dropAfterNext = qMax(0, request.value("drop_after").toInt(behaviour.dropAfterNext));
    // An absent key keeps the stored value, while an explicit empty string clears it.
    if (request.contains("coalesce"))
        behaviour.coalesceNext = coalesce;
    return {{"ok", true},
            {"split", behaviour.splitNext},
            {"coalesce", behaviour.coalesceNext},
            {"drop_after", behaviour.dropAfterNext}};
}

// "split_at": one offset or a rising list of them; absent means none.
static bool splitOffsets(const QJsonValue &value, QList<int> *offsets)
{
    if (value.isUndefined())
        return true;
    const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray {value};
    // A single value was wrapped into a list of one. [16, 40] passes; [16, 16], [0], ["5"] and 1.5
    // are refused, the last because toInt() returns its default for a fraction.
    for (const QJsonValue &offset : list) {
        const int at = offset.toInt(0);
        if (!offset.isDouble() || at < 1 || (!offsets->isEmpty() && at <= offsets->last()))
            return false;
        offsets->append(at);
    }
    return true;
}

QJsonObject ChHub::setKeys(const QJsonObject &request)
{
    const QString mode = request.value("mode").toString("length");
    if (mode != "normal" && mode != "length" && mode != "none" && mode != "garbage")
        return failed("mode is \"normal\", \"length\", \"none\" or \"garbage\"");
    const int length = request.value("length").toInt(31);
    // The length is checked for the "length" mode alone; the other modes store it unchecked.
    if (mode == "length" && (length < 1 || length > 4096))
        return failed("length out of range");
    QList<int> splitAt;
    if (!splitOffsets(request.value("split_at"), &splitAt))
        return failed("split_at is an offset or a rising list of offsets, each at least 1");
    // All checks come before the first assignment, so a refused request leaves the earlier plan
    // intact. A count of 0 switches the fault off.
    behaviour.keyFaultMode = mode;
    behaviour.keyFaultLength = length;
    behaviour.keySplitAt = splitAt;
    behaviour.keyFaultCount = request.value("count").toInt(1);
    return {{"ok", true}};
}

QJsonObject ChHub::setAnswers(const QJsonObject &request)
{
    if (request.contains("connect")) {
        const QString answer = request.value("connect").toString();
        if (answer != "connectError" && answer != "alreadyLoggedIn" && answer != "none")
            return failed("connect is \"connectError\", \"alreadyLoggedIn\" or \"none\"");
        behaviour.connectAnswer = answer;
        // One "count" serves all the answers named in the request: {"connect": "none", "count": 2}
        // leaves the next two connects unanswered, and other keys beside it get 2 as well.
        behaviour.connectAnswerCount = request.value("count").toInt(1);
    }
    if (request.contains("forceLogoutResult")) {
        behaviour.forceLogoutResult = request.value("forceLogoutResult").toString();
        behaviour.forceLogoutResultCount = request.value("count").toInt(1);
    }
    if (request.contains("forceLogoutRequest")) {
        if (request.value("forceLogoutRequest").toString() != "none")
            return failed("forceLogoutRequest is \"none\"");
        behaviour.forceLogoutSilentCount = request.value("count").toInt(1);
    }
    return {{"ok", true}};
}

QJsonObject ChHub::drop(const QJsonObject &request)
{
    QJsonArray dropped;
    const bool graceful = request.value("graceful").toBool(false);
    // "conn" takes the same forms as "to" in send(), so "site:ID" works here too. Without it, all
    // open connections are dropped, logged in or not.
    for (ClientConnection *conn : targets(
             request.value("conn").isUndefined() ? QJsonValue("open") : request.value("conn"))) {
        conn->drop(graceful);
        dropped.append(conn->id());
    }
    return {{"ok", true}, {"dropped", dropped}};
}

QJsonObject ChHub::refuse(const QJsonObject &request)
{
    const int ms = request.value("ms").toInt(10000);
    const QString site = request.value("site").toString();
    const bool hangUp = request.value("mode").toString() == QLatin1String("hangup");
    for (ClientHandler *handler : handlers) {
        // An empty site means all handlers. An unknown one matches none, and the answer is still
        // ok.
        if (!site.isEmpty() && handler->siteId() != site)
            continue;
        if (hangUp)
            handler->hangUpFor(ms);
        else
            handler->refuseFor(ms);
    }
    return {{"ok", true}, {"ms", ms}};
}

QJsonObject ChHub::clients() const
{
    QJsonArray list;
    for (const ClientConnection *conn : connections)
        list.append(conn->describe());
    return {{"ok", true}, {"clients", list}};
}

QJsonObject ChHub::messages(int connId) const
{
    QJsonArray list;
    for (const ClientConnection *conn : connections) {
        // A negative id selects all connections, closed ones included, so their records can be
        // read until reset().
        if (connId < 0 || conn->id() == connId)
            list.append(QJsonObject {{"conn", conn->id()},
                                     {"site", conn->siteId()},
                                     {"messages", conn->record()}});
    }
    return {{"ok", true}, {"connections", list}};
}

void ChHub::reset()
{
    // This must come first, as the loop below hands the default gap to the connections that stay.
    behaviour = ChBehaviour {};
    for (ClientHandler *handler : handlers)
        handler->refuseFor(0);
    // Going backwards keeps the remaining indexes valid: removing index 2 moves only entries
    // already visited. Open connections keep their registration, and lastId goes on counting, so
    // an id is not given out twice.
    for (int i = connections.size() - 1; i >= 0; --i) {
        if (!connections[i]->isOpen()) {
            connections[i]->deleteLater();
            connections.removeAt(i);
        } else {
            connections[i]->setGapMs(behaviour.gapMs);
        }
    }
}
