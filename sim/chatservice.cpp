/*
 * Answers the chat's REST calls by turning each HTTP request into calls on a shared ChatStore and
 * the result back into JSON. addRoutes() ties path patterns to four handlers; each cuts the target
 * into segments, tests their count before reading one by index, compares the keys and then calls
 * the store. subscribe() can keep its server thread blocked inside the store until there is
 * something to report. The service holds no chat state of its own, and its destructor still calls
 * the store, so the store must outlive it.
 */
#include "chatservice.h"
#include "chatstore.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <httplib.h>
#include <openssl/ssl.h>
#include <poll.h>

namespace {

// The request target's path cut into segments, each percent-decoded on its
// own, so an encoded "/" stays inside its segment.
QStringList segments(const httplib::Request &req)
{
    QByteArray path = QByteArray::fromStdString(req.target);
    const int mark = path.indexOf('?');
    if (mark >= 0)
        path.truncate(mark);
    QStringList out;
    const QList<QByteArray> raw = path.split('/');
    // The leading slash makes raw[0] empty, so the loop starts at 1: "/v2/subscribe/KEY/a%2Fb/0"
    // gives "v2", "subscribe", "KEY", "a/b", "0".
    for (int i = 1; i < raw.size(); ++i)
        out.append(QString::fromUtf8(QByteArray::fromPercentEncoding(raw[i])));
    return out;
}

// A comma-separated channel list; empty names are dropped.
QStringList channelList(const QString &segment)
{
    return segment.split(',', Qt::SkipEmptyParts);
}

// Any JSON value, by JSON rules (a top-level string or number included).
bool parseValue(const QByteArray &text, QJsonValue *value)
{
    QJsonParseError error {};
    // The brackets turn a lone value into an array document. The size test then refuses empty text
    // (size 0) and "1,2" (size 2), which both parse without an error.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return false;
    *value = doc.array().first();
    return true;
}

// A time token: decimal digits only, as a 64-bit integer.
bool parseTimetoken(const QString &text, quint64 *timetoken)
{
    // The largest 64-bit value has 20 digits, so longer text is refused before the conversion. A
    // 20-digit number above that maximum is caught by toULongLong(), which clears ok.
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (const QChar c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    bool ok = false;
    *timetoken = text.toULongLong(&ok);
    return ok;
}

// A long-polling client that went away: the peer closed or reset the
// connection while its request was parked.
bool clientGone(const httplib::Request &req)
{
    if (!req.ssl)
        return false;
    // A timeout of 0 makes this a quick look, not a wait, which matters because the store calls it
    // with its mutex held. POLLIN alone does not count as gone: unread bytes can come from a
    // client that is still there.
    pollfd watch {SSL_get_fd(req.ssl), POLLIN | POLLRDHUP, 0};
    return poll(&watch, 1, 0) > 0
           && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

QByteArray compact(const QJsonValue &value)
{
    // Callers pass an array or an object; a bare string or number would come out as {}.
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

QByteArray serviceError(int status, const QString &service, const QString &message)
{
    return compact(QJsonObject {{"status", status},
                                {"error", true},
                                {"service", service},
                                {"message", message}});
}

QByteArray publishAnswer(int code, const QString &text, quint64 timetoken)
{
    return compact(QJsonArray {code, text, ChatStore::text(timetoken)});
}

QJsonObject envelope(const ChatStore::Message &message, const QString &subscribeKey)
{
    return {{"a", "1"},
            {"f", 0},
            {"i", message.publisher},
            {"p", QJsonObject {{"t", ChatStore::text(message.timetoken)}, {"r", 1}}},
            {"k", subscribeKey},
            {"c", message.channel},
            {"b", message.channel},
            {"d", message.payload}};
}

} // namespace

ChatService::ChatService(SimContext &context, ChatStore *chatStore, const QString &pubKey,
                         const QString &subKey)
    : HttpService("chat", "/", context, true)
    , store(chatStore)
    , publishKey(pubKey)
    , subscribeKey(subKey)
{
}

// Parked subscribers are woken first, so the listener's threads can end.
ChatService::~ChatService()
{
    store->stop();
}

void ChatService::addRoutes()
{
    // Every parked long-poll holds a thread.
    server().new_task_queue = []() { return new httplib::ThreadPool(64); };
    using Req = const httplib::Request &;
    using Res = httplib::Response &;
    route("GET", R"(/v2/subscribe/.*)", false, [this](Req req, Res res) { subscribe(req, res); });
    route("GET", R"(/publish/.*)", false, [this](Req req, Res res) { publish(req, res); });
    route("POST", R"(/publish/.*)", false, [this](Req req, Res res) { publish(req, res); });
    route("GET", R"(/v3/history/.*)", false, [this](Req req, Res res) { history(req, res); });
    // The pattern takes any path below /v2/presence/; leave() answers 400 unless the seventh
    // segment is "leave".
    route("GET", R"(/v2/presence/.*)", false, [this](Req req, Res res) { leave(req, res); });
}

// The keys in the path are not written to the console.
QString ChatService::loggedPath(const httplib::Request &req) const
{
    QString path = QString::fromStdString(req.path);
    path.replace(publishKey, QStringLiteral("<pub-key>"));
    path.replace(subscribeKey, QStringLiteral("<sub-key>"));
    return path;
}

// /v2/subscribe/SUB/CHANNELS/0?tt=&tr=&uuid=&auth=
void ChatService::subscribe(const httplib::Request &req, httplib::Response &res)
{
    const QStringList parts = segments(req);
    const QMap<QString, QString> params = query(req);
    quint64 after = 0;
    // Four segments are enough: "v2", "subscribe", the key and the channels. The "0" after them is
    // not checked.
    if (parts.size() < 4 || parts[2] != subscribeKey) {
        answer(res, 400, serviceError(400, "Access Manager", "Invalid Subscribe Key"));
        return;
    }
    const QStringList channels = channelList(parts[3]);
    // A request without tt counts as a handshake, while text that is no plain 64-bit decimal
    // number gets the 400.
    if (channels.isEmpty() || !parseTimetoken(params.value("tt", "0"), &after)) {
        answer(res, 400, serviceError(400, "Balancer", "Invalid Arguments"));
        return;
    }
    // The handshake returns at once with an empty list, so messages published before it are not
    // delivered here; a client gets those through history().
    if (after == 0) {
        const QJsonObject cursor {{"t", ChatStore::text(store->handshake())}, {"r", 1}};
        answer(res, 200, compact(QJsonObject {{"t", cursor}, {"m", QJsonArray()}}));
        return;
    }
    // Capturing req by reference works because the call returns before the handler does. The
    // callback runs under the store's mutex, so it must not call the store.
    const ChatStore::Delivery delivery = store->waitForMessages(
        {channels, params.value("uuid"), after}, [&req]() { return clientGone(req); });
    if (delivery.clientGone) {
        // The client closed the request (recorded as 499, nobody reads it).
        answer(res, 499, QByteArray());
        return;
    }
    QJsonArray list;
    for (const ChatStore::Message &message : delivery.messages)
        list.append(envelope(message, subscribeKey));
    // When the hold runs out, the list is empty and the cursor equals the tt that was sent, so the
    // client can poll again from the same place without skipping a message.
    const QJsonObject cursor {{"t", ChatStore::text(delivery.cursor)}, {"r", 1}};
    answer(res, 200, compact(QJsonObject {{"t", cursor}, {"m", list}}));
}

// GET /publish/PUB/SUB/0/CHANNEL/0/MESSAGE or POST /publish/PUB/SUB/0/CHANNEL/0
// with the message as the body; ?uuid=&auth=
void ChatService::publish(const httplib::Request &req, httplib::Response &res)
{
    const QStringList parts = segments(req);
    const bool post = req.method == "POST";
    // A GET needs a seventh segment for the message, a POST carries it in the body and gets by
    // with six. The segments at index 3 and 5 are not checked.
    if (parts.size() < (post ? 6 : 7) || parts[1] != publishKey || parts[2] != subscribeKey) {
        answer(res, 400, compact(QJsonArray {0, "Invalid Key"}));
        return;
    }
    const QString channel = parts[4];
    // Subscribe and history cut their channel segment at commas after decoding, so a channel with
    // a comma in its name could never be addressed there.
    if (channel.isEmpty() || channel.contains(',')) {
        answer(res, 400, publishAnswer(0, "Invalid Character in Channel Name", store->handshake()));
        return;
    }
    // A message with unencoded slashes was cut apart by segments(). Joining everything from index
    // 6 restores it: the pieces "a and b" become "a/b" again.
    const QByteArray text
        = post ? QByteArray::fromStdString(req.body) : parts.mid(6).join('/').toUtf8();
    QJsonValue message;
    if (!parseValue(text, &message)) {
        // handshake() only supplies a fresh time token for the answer; the refused message is not
        // stored.
        answer(res, 400, publishAnswer(0, "Invalid JSON", store->handshake()));
        return;
    }
    const quint64 timetoken = store->publish(channel, query(req).value("uuid"), message);
    answer(res, 200, publishAnswer(1, "Sent", timetoken));
}

// /v3/history/sub-key/SUB/channel/CHANNELS?max=&include_uuid=&uuid=&auth=
void ChatService::history(const httplib::Request &req, httplib::Response &res)
{
    const QStringList parts = segments(req);
    if (parts.size() < 6 || parts[2] != "sub-key" || parts[3] != subscribeKey
        || parts[4] != "channel") {
        answer(res, 400, serviceError(400, "Storage", "Invalid Subscribe Key"));
        return;
    }
    const QStringList channels = channelList(parts[5]);
    const QMap<QString, QString> params = query(req);
    const int limit = channels.size() > 1 ? 25 : 100;
    bool ok = false;
    const int asked = params.value("max").toInt(&ok);
    // A missing, non-numeric, zero or negative max falls back to the limit. With max=500, one
    // channel gives up to 100 messages and two channels give up to 25 each.
    const int max = ok && asked > 0 ? qMin(asked, limit) : limit;
    const bool withUuid = params.value("include_uuid") == "true";
    QJsonObject found;
    for (const QString &channel : channels) {
        QJsonArray list;
        // Each call locks the store anew, so a message published meanwhile can show up in a later
        // channel of the same answer.
        for (const ChatStore::Message &message : store->history(channel, max)) {
            QJsonObject entry {{"message", message.payload},
                               {"timetoken", ChatStore::text(message.timetoken)}};
            if (withUuid)
                entry.insert("uuid", message.publisher);
            list.append(entry);
        }
        // Channels without messages are left out of the answer, so a client must read a missing
        // name as empty.
        if (!list.isEmpty())
            found.insert(channel, list);
    }
    answer(res, 200,
           compact(QJsonObject {{"status", 200},
                                {"error", false},
                                {"error_message", ""},
                                {"channels", found}}));
}

// /v2/presence/sub-key/SUB/channel/CHANNELS/leave?uuid=&auth=
void ChatService::leave(const httplib::Request &req, httplib::Response &res)
{
    const QStringList parts = segments(req);
    if (parts.size() < 7 || parts[2] != "sub-key" || parts[3] != subscribeKey
        || parts[4] != "channel" || parts[6] != "leave") {
        answer(res, 400, serviceError(400, "Presence", "Invalid Subscribe Key"));
        return;
    }
    const QMap<QString, QString> params = query(req);
    // Leaving only records the announcement, one entry per channel. A long-poll of the same uuid
    // stays parked.
    for (const QString &channel : channelList(parts[5]))
        store->leave(channel, params.value("uuid"), params.value("auth"));
    answer(res, 200,
           compact(QJsonObject {{"status", 200},
                                {"message", "OK"},
                                {"action", "leave"},
                                {"service", "Presence"}}));
}
