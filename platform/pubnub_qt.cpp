/*
 * Carries chat requests over HTTPS, at most one at a time for each object. A public call fills a
 * Request, begin() checks it and either sends it or arms the timer, and the reply's end, the size
 * limit or a time-out leads to finish(), which emits outcome(). One single-shot timer serves the
 * pause, the deferred failure and the time-out, and the phase tells which is meant. Messages
 * gather in a list that get_all() empties, and a successful subscribe leaves behind the time token
 * and region that the next one sends.
 */
#include "platform/pubnub_qt.h"
#include "core/deployment.h"
#include "core/log.h"
#include "core/replylimit.h"
#include "core/tlsconfig.h"
#include "platform/pubnubanswers.h"
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>

namespace {

// Consulted only when a reply ended without an HTTP status, so these are failures to connect or to
// get an answer.
pubnub_res networkResult(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError: return PNR_ADDR_RESOLUTION_FAILED;
    case QNetworkReply::ConnectionRefusedError: return PNR_CONNECT_FAILED;
    case QNetworkReply::SslHandshakeFailedError: return PNR_TLS_FAILED;
    case QNetworkReply::RemoteHostClosedError: return PNR_ABORTED;
    case QNetworkReply::TimeoutError: return PNR_TIMEOUT;
    default: return PNR_IO_ERROR;
    }
}

pubnub_res httpError(int status)
{
    jwarn() << "Chat service answered HTTP" << status;
    return PNR_HTTP_ERROR;
}

// The back-off after `failures` failed subscribes in a row: `firstMs`,
// doubled for each further failure, never more than `capMs`.
int backoffMs(int failures, int firstMs, int capMs)
{
    qint64 delay = firstMs;
    // With firstMs 1000 and capMs 5000, failures one to four give 1000, 2000, 4000 and 5000 (8000
    // cut to the cap). Doubling stops once the cap is reached, so a long run of failures cannot
    // overflow the delay.
    for (int n = 1; n < failures && delay < capMs; ++n)
        delay *= 2;
    return int(qMin<qint64>(delay, capMs));
}

pubnub_res formatError(const char *what)
{
    jwarn() << "Chat service answer not understood:" << what;
    return PNR_FORMAT_ERROR;
}

} // namespace

pubnub_qt::pubnub_qt(const QString &pubkey, const QString &keysub, QObject *parent)
    : QObject(parent)
    , publishKey(pubkey)
    , subscribeKey(keysub)
    , manager(new QNetworkAccessManager(this))
{
    // Lets the result type pass through queued signal connections.
    qRegisterMetaType<pubnub_res>("pubnub_res");
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &pubnub_qt::onTimer);
}

pubnub_qt::~pubnub_qt()
{
    // Only a publish or leave that has already been sent is left to complete. Anything else, a
    // start failure still waiting to be reported included, ends here without an outcome().
    if (reply && (kind == Kind::Publish || kind == Kind::Leave))
        finishInBackground();
    else
        cancel();
}

void pubnub_qt::set_auth(const QString &auth)
{
    authKey = auth;
}

void pubnub_qt::set_uuid(const QString &uuid)
{
    userId = uuid;
}

pubnub_res pubnub_qt::subscribe(const QString &channel, const QString &channel_group)
{
    Request request;
    request.kind = Kind::Subscribe;
    request.channel = channel;
    request.path = QStringList {"v2", "subscribe", subscribeKey, channel, "0"};
    // The token of the last understood subscribe goes back to the server, so the next answer
    // continues from there.
    request.query.append({"tt", timeToken});
    if (!region.isEmpty())
        request.query.append({"tr", region});
    if (!channel_group.isEmpty())
        request.query.append({"channel-group", channel_group});
    request.delayMs = subscribeDelayMs();
    return begin(request);
}

pubnub_res pubnub_qt::history(const QString &channel, const QString &channel_group, int count)
{
    Request request;
    request.kind = Kind::History;
    // Giving a channel group empties the channel here, and begin() then reports
    // PNR_INVALID_CHANNEL through outcome().
    request.channel = channel_group.isEmpty() ? channel : QString();
    request.path = QStringList {"v3", "history", "sub-key", subscribeKey, "channel", channel};
    // The count is held between 1 and 100: 0 asks for 1 message, 250 for 100.
    request.query.append({"max", QString::number(qBound(1, count, 100))});
    return begin(request);
}

pubnub_res pubnub_qt::publish(const QString &channel, const QString &message)
{
    Request request;
    request.kind = Kind::Publish;
    request.channel = channel;
    request.path = QStringList {"publish", publishKey, subscribeKey, "0", channel, "0"};
    request.post = true;
    // The text is sent as it was given, under the JSON content type that begin() sets, so the
    // caller must pass valid JSON.
    request.body = message.toUtf8();
    return begin(request);
}

pubnub_res pubnub_qt::leave(const QString &channel, const QString &channel_group)
{
    // A subscribe or history gives way without an outcome(), so the leave can start at once. A
    // publish or another leave is not interrupted; begin() then returns PNR_IN_PROGRESS.
    if (phase != Phase::Idle && (kind == Kind::Subscribe || kind == Kind::History))
        cancel();
    Request request;
    request.kind = Kind::Leave;
    request.channel = channel;
    request.path
        = QStringList {"v2", "presence", "sub-key", subscribeKey, "channel", channel, "leave"};
    if (!channel_group.isEmpty())
        request.query.append({"channel-group", channel_group});
    return begin(request);
}

QStringList pubnub_qt::get_all()
{
    QStringList out;
    // Swapping empties the stored list, so a message is handed over once. Collect it before
    // starting the next transaction, because begin() clears whatever is left.
    out.swap(delivered);
    return out;
}

void pubnub_qt::cancel()
{
    // Stopping the timer also ends a request that is still pausing or a failure not yet reported.
    // No outcome() follows, and the count of failed subscribes stays as it was.
    timer.stop();
    if (reply)
        dropReply();
    phase = Phase::Idle;
}

QString pubnub_qt::pubnubqt_res_2_string(pubnub_res result)
{
    switch (result) {
    case PNR_OK: return QStringLiteral("Transaction finished successfully");
    case PNR_ADDR_RESOLUTION_FAILED:
        return QStringLiteral("The chat server's name could not be resolved");
    case PNR_CONNECT_FAILED: return QStringLiteral("Could not connect to the chat server");
    case PNR_TLS_FAILED: return QStringLiteral("The chat server's certificate was not accepted");
    case PNR_TIMEOUT: return QStringLiteral("The chat server did not answer in time");
    case PNR_ABORTED: return QStringLiteral("The chat server closed the connection");
    case PNR_IO_ERROR: return QStringLiteral("Network error while talking to the chat server");
    case PNR_HTTP_ERROR: return QStringLiteral("The chat server answered with an HTTP error");
    case PNR_FORMAT_ERROR: return QStringLiteral("The chat server's answer was not understood");
    case PNR_INVALID_CHANNEL: return QStringLiteral("Invalid chat channel");
    case PNR_STARTED: return QStringLiteral("Pubnub API transaction started");
    case PNR_IN_PROGRESS: return QStringLiteral("Another chat transaction is in progress");
    case PNR_PUBLISH_FAILED: return QStringLiteral("The chat server refused the message");
    case PNR_BAD_ORIGIN: return QStringLiteral("The chat server's address is not an https URL");
    case PNR_REPLY_TOO_BIG: return QStringLiteral("The chat server's answer was too long");
    }
    return QStringLiteral("Unknown result %1").arg(int(result));
}

// The back-off after failed subscribes, or what is left of the minimum
// interval since the last long-poll when this subscribe is one too.
int pubnub_qt::subscribeDelayMs() const
{
    int delay = 0;
    if (failedSubscribes > 0) {
        delay = backoffMs(failedSubscribes, retryDelayMs, maxRetryDelayMs);
        jlog() << "Chat subscribe waits" << delay << "ms after" << failedSubscribes
               << "failed in a row";
    }
    // If the minimum were 1000 ms and the last long-poll was sent 300 ms ago, 700 ms would remain;
    // a back-off of 2000 ms would win over that. Once the interval has passed the difference is
    // negative and the larger value, at least 0, is kept.
    if (timeToken != QLatin1String("0") && lastPoll.isValid())
        delay = qMax<qint64>(delay, minPollIntervalMs - lastPoll.elapsed());
    return delay;
}

qint64 pubnub_qt::answerLimit() const
{
    return kind == Kind::Subscribe || kind == Kind::History ? messagesAnswerBytes
                                                            : shortAnswerBytes;
}

const char *pubnub_qt::name(Kind of)
{
    switch (of) {
    case Kind::Subscribe: return "subscribe";
    case Kind::History: return "history";
    case Kind::Publish: return "publish";
    case Kind::Leave: return "leave";
    }
    return "request";
}

// Starts a transaction: sent at once or after the request's pause. A start
// that cannot be made is reported through outcome() like any other result.
pubnub_res pubnub_qt::begin(const Request &request)
{
    // Tested before any member is changed, so a refused start leaves the running transaction's
    // kind, channel and messages alone. This is the one result returned directly instead of
    // through outcome().
    if (phase != Phase::Idle)
        return PNR_IN_PROGRESS;
    kind = request.kind;
    channel = request.channel;
    delivered.clear();
    if (request.channel.isEmpty())
        return failLater(PNR_INVALID_CHANNEL);
    const QUrl url = makeUrl(request);
    if (!url.isValid()) {
        jwarn() << "Chat service origin is not an https URL";
        return failLater(PNR_BAD_ORIGIN);
    }
    pending = QNetworkRequest(url);
    pending.setSslConfiguration(tlsconfig::configuration());
    if (request.post)
        pending.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=UTF-8");
    pendingPost = request.post;
    pendingBody = request.body;
    // A subscribe with token "0" counts as an ordinary request: it gets the ordinary time-out and
    // does not start the minimum interval between polls.
    longPoll = kind == Kind::Subscribe && timeToken != "0";
    if (request.delayMs > 0) {
        phase = Phase::Waiting;
        timer.start(request.delayMs);
    } else {
        send();
    }
    return PNR_STARTED;
}

pubnub_res pubnub_qt::failLater(pubnub_res result)
{
    failure = result;
    phase = Phase::Failing;
    // A zero timer reports the failure from the event loop, after the caller has received
    // PNR_STARTED. Until then the Failing phase keeps other transactions out.
    timer.start(0);
    return PNR_STARTED;
}

// The origin followed by the percent-encoded path segments and query
// values (everything but unreserved characters encoded); invalid when the
// origin is not a plain https URL.
QUrl pubnub_qt::makeUrl(const Request &request) const
{
    QByteArray base = Deployment::pubnubOrigin().trimmed().toUtf8();
    while (base.endsWith('/'))
        base.chop(1);
    const QUrl origin = QUrl::fromEncoded(base, QUrl::StrictMode);
    if (!origin.isValid() || origin.scheme() != QLatin1String("https") || origin.host().isEmpty()
        || origin.hasQuery() || origin.hasFragment() || !origin.userInfo().isEmpty())
        return QUrl();
    QByteArray text = base;
    // Encoding each segment by itself keeps a slash inside a channel name from splitting the path:
    // "a/b" becomes "a%2Fb".
    for (const QString &segment : request.path)
        text += '/' + QUrl::toPercentEncoding(segment);
    Query query = request.query;
    if (!userId.isEmpty())
        query.append({"uuid", userId});
    if (!authKey.isEmpty())
        query.append({"auth", authKey});
    // The keys are plain literals and go in as they are; only the values are encoded, so an "&" or
    // "=" in one cannot start another parameter. The text is then parsed as already encoded, which
    // keeps its percent signs from being encoded again.
    for (int i = 0; i < query.size(); ++i)
        text += (i == 0 ? '?' : '&') + query[i].first + '='
                + QUrl::toPercentEncoding(query[i].second);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

void pubnub_qt::send()
{
    phase = Phase::Running;
    reply = pendingPost ? manager->post(pending, pendingBody) : manager->get(pending);
    // Measured from the sending, so the minimum interval runs from the start of one poll to the
    // start of the next.
    if (longPoll)
        lastPoll.start();
    connect(reply, &QNetworkReply::finished, this, &pubnub_qt::onReplyFinished);
    // An answer over the limit ends the transaction here. The timer is stopped and the reply
    // disconnected before finish(), so neither can report a second result.
    replylimit::watch(reply, answerLimit(), QStringLiteral("chat ") + name(kind), this, [this]() {
        timer.stop();
        dropReply();
        finish(PNR_REPLY_TOO_BIG);
    });
    // This only logs: without a call to ignoreSslErrors(), Qt still fails the connection.
    connect(reply, &QNetworkReply::sslErrors, this, [](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            jlog() << "Chat TLS error:" << error.errorString();
    });
    timer.start(longPoll ? longPollTimeoutMs : requestTimeoutMs);
}

void pubnub_qt::onTimer()
{
    switch (phase) {
    case Phase::Waiting: send(); return;
    case Phase::Failing: finish(failure); return;
    case Phase::Running:
        jlog() << "Chat" << name(kind) << "timed out after"
               << (longPoll ? longPollTimeoutMs : requestTimeoutMs) << "ms";
        dropReply();
        finish(PNR_TIMEOUT);
        return;
    case Phase::Idle: return;
    }
}

void pubnub_qt::onReplyFinished()
{
    QNetworkReply *done = reply;
    // Cleared before finish(), because a receiver of outcome() may start a new transaction that
    // stores its own reply here. The old one stays readable through the local pointer, since
    // deleteLater() waits for the event loop.
    reply = nullptr;
    timer.stop();
    disconnect(done, nullptr, this, nullptr);
    done->deleteLater();
    finish(evaluate(done));
}

void pubnub_qt::dropReply()
{
    // Must come before abort(), which emits finished() and would otherwise run onReplyFinished()
    // for a transaction that is being given up.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    reply = nullptr;
}

// A message or a leave already on its way is not cut off: the manager
// outlives this object until the answer is in (or the request time-out has
// passed), and the answer is dropped.
void pubnub_qt::finishInBackground()
{
    timer.stop();
    disconnect(reply, nullptr, this, nullptr);
    // A new parent keeps the manager, and with it the reply, from being deleted as a child of this
    // object.
    manager->setParent(QCoreApplication::instance());
    connect(reply, &QNetworkReply::finished, manager, &QObject::deleteLater);
    // Whichever comes first, the answer or the time-out, deletes the manager. With the manager as
    // context, the timer's call is dropped if it is already gone.
    QTimer::singleShot(requestTimeoutMs, manager, &QObject::deleteLater);
    reply = nullptr;
    phase = Phase::Idle;
}

// The object may be deleted, or a new transaction started, by a receiver
// of outcome(): nothing is touched after it.
void pubnub_qt::finish(pubnub_res result)
{
    // The phase and the failure count are settled before the signal, so a receiver can start the
    // next transaction at once and a new subscribe already gets the right back-off.
    phase = Phase::Idle;
    if (kind == Kind::Subscribe)
        failedSubscribes = result == PNR_OK ? 0 : failedSubscribes + 1;
    if (result != PNR_OK)
        jlog() << "Chat" << name(kind) << "failed:" << pubnubqt_res_2_string(result);
    emit outcome(result);
}

pubnub_res pubnub_qt::evaluate(QNetworkReply *done)
{
    // An answer with an HTTP status, even an error status, goes to the reader for its kind, since
    // its body may say more than the network error does.
    const QVariant status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return networkResult(done->error());
    const QByteArray body = done->readAll();
    switch (kind) {
    case Kind::Subscribe: return readSubscribe(status.toInt(), body);
    case Kind::History: return readHistory(status.toInt(), body);
    case Kind::Publish: return readPublish(status.toInt(), body);
    // Integer division accepts 200 to 299: 204 / 100 is 2, while 302 / 100 is 3.
    case Kind::Leave: return status.toInt() / 100 == 2 ? PNR_OK : httpError(status.toInt());
    }
    return PNR_IO_ERROR;
}

// Messages the last history delivered are not delivered again.
pubnub_res pubnub_qt::readSubscribe(int status, const QByteArray &body)
{
    if (status != 200)
        return httpError(status);
    pubnubanswers::Subscribe answer;
    if (!pubnubanswers::readSubscribe(body, &answer))
        return formatError("subscribe");
    for (const pubnubanswers::Message &message : answer.messages) {
        // A message without a time token cannot be compared with the history, so it is delivered.
        if (message.timeToken.isEmpty() || !historyTokens.contains(message.timeToken))
            delivered.append(message.json);
    }
    // Moved forward only once the answer was understood; after a failure the next subscribe asks
    // from the same place again.
    timeToken = answer.timeToken;
    region = answer.region;
    return PNR_OK;
}

pubnub_res pubnub_qt::readHistory(int status, const QByteArray &body)
{
    if (status != 200)
        return httpError(status);
    QList<pubnubanswers::Message> messages;
    switch (pubnubanswers::readHistory(body, channel, &messages)) {
    case pubnubanswers::HistoryForm::NoChannels: return formatError("history");
    case pubnubanswers::HistoryForm::NotAList: return formatError("history is not a list");
    case pubnubanswers::HistoryForm::Read: break;
    }
    // The tokens are replaced only after a good read, so a failed history keeps the earlier set
    // for readSubscribe() to compare with.
    historyTokens.clear();
    for (const pubnubanswers::Message &message : messages) {
        delivered.append(message.json);
        if (!message.timeToken.isEmpty())
            historyTokens.insert(message.timeToken);
    }
    return PNR_OK;
}

// [1, "Sent", "<time token>"], or [0, "<reason>", ...] when refused.
pubnub_res pubnub_qt::readPublish(int status, const QByteArray &body)
{
    QString reason;
    // The body's code is read before the status, so a refusal sent with HTTP 400 and code 0 is
    // logged with its reason and returned as PNR_PUBLISH_FAILED. Code 1 with status 500 is an HTTP
    // error, and status 200 with a code other than 0 or 1 is a format error.
    const int code = pubnubanswers::publishCode(body, &reason);
    if (code == 1 && status / 100 == 2)
        return PNR_OK;
    if (code == 0) {
        jwarn() << "Chat message refused:" << reason;
        return PNR_PUBLISH_FAILED;
    }
    if (status / 100 != 2)
        return httpError(status);
    return formatError("publish");
}
