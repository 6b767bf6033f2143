#pragma once
// The client of the chat's publish/subscribe service. It speaks the
// service's public REST protocol over HTTPS to the deployment's origin
// ("pubnub_origin"), verified like the web API and never over plain HTTP.
//
// One object runs one transaction at a time. Each operation either returns
// PNR_STARTED and later emits outcome() exactly once with the result, or
// returns PNR_IN_PROGRESS and does nothing because another transaction of
// this object is running. cancel() ends a running transaction at once, and
// no outcome or message of it is delivered afterwards; so does destruction,
// except that a publish or leave already under way still reaches the
// service (its answer is dropped).
//
// Time tokens are kept as the decimal text the service sends: they are
// 64-bit integers beyond a double's precision.
//
// Whatever the service does, one object asks it at a bounded rate: a
// subscribe after failed ones waits a back-off that doubles from
// `retryDelayMs` up to `maxRetryDelayMs` and starts again after a success,
// and no long-poll starts sooner than `minPollIntervalMs` after the one
// before it, so a service that answers at once cannot draw a tight loop.
// Every answer is read up to a limit of its kind; a longer one fails the
// transaction.
#include <QElapsedTimer>
#include <QMetaType>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

// The result of an operation or of a finished transaction; only PNR_OK is
// success.
enum pubnub_res {
    PNR_OK = 0,                     // the transaction finished successfully
    PNR_ADDR_RESOLUTION_FAILED = 1, // the origin's host name was not found
    PNR_CONNECT_FAILED = 2,         // no connection to the origin
    PNR_TLS_FAILED = 3,             // the origin's certificate was not accepted
    PNR_TIMEOUT = 4,                // no answer within the transaction's time-out
    PNR_ABORTED = 5,                // the origin closed the connection
    PNR_IO_ERROR = 6,               // any other network failure
    PNR_HTTP_ERROR = 7,             // the origin answered with an HTTP error status
    PNR_FORMAT_ERROR = 8,           // the answer is not in the expected form
    PNR_INVALID_CHANNEL = 9,        // no channel, or a channel group where none is possible
    PNR_STARTED = 10,               // under way: the result comes with outcome()
    PNR_IN_PROGRESS = 11,           // another transaction of this object is running
    PNR_PUBLISH_FAILED = 12,        // the service refused the message
    PNR_BAD_ORIGIN = 13,            // the configured origin is not an https URL
    PNR_REPLY_TOO_BIG = 14,         // the answer was longer than its kind may be
};
Q_DECLARE_METATYPE(pubnub_res)

class pubnub_qt : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultLongPollTimeoutMs = 310000;
    static constexpr int DefaultRequestTimeoutMs = 15000;
    static constexpr int DefaultRetryDelayMs = 1000;
    static constexpr int DefaultMaxRetryDelayMs = 30000;
    static constexpr int DefaultMinPollIntervalMs = 1000;
    // Up to a hundred messages of the service's largest size, and some.
    static constexpr qint64 DefaultMessagesAnswerBytes = 8 * 1024 * 1024;
    static constexpr qint64 DefaultShortAnswerBytes = 64 * 1024;

    pubnub_qt(const QString &pubkey, const QString &keysub, QObject *parent = nullptr);
    ~pubnub_qt() override;

    // Sent as "auth" and "uuid" with every later request (empty: not sent).
    void set_auth(const QString &auth);
    void set_uuid(const QString &uuid);

    // The first subscribe of an object (the handshake) only fetches the
    // service's current time token and delivers nothing. Each later one
    // long-polls from the time token of the previous success and delivers
    // the messages published since, oldest first. After failed subscribes
    // the next one waits out the back-off before it asks again, and a
    // long-poll waits for the minimum interval. Messages that the last
    // history already delivered are not delivered twice.
    pubnub_res subscribe(const QString &channel, const QString &channel_group);
    // The last `count` (at most 100) messages of the channel, oldest first.
    // History knows no channel groups: `channel_group` must be empty.
    pubnub_res history(const QString &channel, const QString &channel_group, int count = 100);
    // Sends `message`, a JSON text, to every subscriber of the channel.
    pubnub_res publish(const QString &channel, const QString &message);
    // Announces that this client leaves the channel. A running subscribe or
    // history is cancelled first: leaving ends them.
    pubnub_res leave(const QString &channel, const QString &channel_group);

    // The messages the last finished transaction delivered, as JSON texts;
    // each is handed out once.
    QStringList get_all();
    // Ends the running transaction without an outcome.
    void cancel();
    bool is_busy() const { return phase != Phase::Idle; }
    // "0" until the first successful subscribe.
    QString last_time_token() const { return timeToken; }

    static QString pubnubqt_res_2_string(pubnub_res result);

    // Time-outs of a long-poll and of every other request; the back-off
    // after a failed subscribe (doubled for each further one, up to the
    // cap) and the least time from one long-poll's start to the next.
    int longPollTimeoutMs = DefaultLongPollTimeoutMs;
    int requestTimeoutMs = DefaultRequestTimeoutMs;
    int retryDelayMs = DefaultRetryDelayMs;
    int maxRetryDelayMs = DefaultMaxRetryDelayMs;
    int minPollIntervalMs = DefaultMinPollIntervalMs;
    // The longest answer to a subscribe or a history, and to a publish or
    // a leave.
    qint64 messagesAnswerBytes = DefaultMessagesAnswerBytes;
    qint64 shortAnswerBytes = DefaultShortAnswerBytes;

signals:
    void outcome(pubnub_res result);

private:
    enum class Kind { Subscribe, History, Publish, Leave };
    // Idle; Waiting to send (retry pause); Running (request out); Failing
    // (a start that failed, reported from the event loop).
    enum class Phase { Idle, Waiting, Running, Failing };
    using Query = QList<QPair<QByteArray, QString>>;

    struct Request
    {
        Kind kind = Kind::Subscribe;
        QString channel;
        QStringList path; // segments, not yet encoded
        Query query;
        bool post = false;
        QByteArray body;
        int delayMs = 0;
    };

    static const char *name(Kind of);
    int subscribeDelayMs() const;
    qint64 answerLimit() const;
    pubnub_res begin(const Request &request);
    pubnub_res failLater(pubnub_res result);
    QUrl makeUrl(const Request &request) const;
    void send();
    void onTimer();
    void onReplyFinished();
    void dropReply();
    void finishInBackground();
    void finish(pubnub_res result);
    pubnub_res evaluate(QNetworkReply *done);
    pubnub_res readSubscribe(int status, const QByteArray &body);
    pubnub_res readHistory(int status, const QByteArray &body);
    pubnub_res readPublish(int status, const QByteArray &body);

    QString publishKey;
    QString subscribeKey;
    QString authKey;
    QString userId;
    QNetworkAccessManager *manager;
    QNetworkReply *reply = nullptr;
    QTimer timer;
    Phase phase = Phase::Idle;
    Kind kind = Kind::Subscribe;
    QString channel;
    QNetworkRequest pending;
    bool pendingPost = false;
    QByteArray pendingBody;
    bool longPoll = false;
    pubnub_res failure = PNR_OK;
    int failedSubscribes = 0; // in a row, up to the last success
    QElapsedTimer lastPoll;   // since the last long-poll was sent
    QString timeToken = QStringLiteral("0");
    QString region;
    QSet<QString> historyTokens; // time tokens of the last history's messages
    QStringList delivered;
};
