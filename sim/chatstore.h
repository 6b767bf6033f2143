#pragma once
// The chat service's channels: every message published, in order, with its
// time token; long-polling subscribers parked until a message for them
// arrives, the hold runs out or their client goes; the leaves announced.
// Thread-safe: the chat listener's threads and the control interface share it.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>

class ChatStore
{
public:
    struct Message
    {
        quint64 timetoken = 0;
        QString channel;
        QString publisher; // the publisher's uuid
        QJsonValue payload;
    };

    struct Delivery
    {
        QList<Message> messages; // oldest first
        quint64 cursor = 0;      // the time token the next long-poll continues from
        bool clientGone = false;
    };

    // A subscriber parked on the channels.
    struct Waiter
    {
        QStringList channels;
        QString uuid;
        quint64 after = 0;
    };

    static constexpr int DefaultHoldMs = 280000;
    // How often a parked subscriber looks whether its client is still there.
    static constexpr int GoneCheckMs = 100;
    // At most this many messages go out in one subscribe answer.
    static constexpr int MaxPerDelivery = 100;

    // A fresh cursor for a handshake: every later message is newer.
    quint64 handshake();
    // The messages on `channels` newer than `after`; when there are none,
    // waits for one until the hold runs out, `gone()` turns true or the store
    // stops.
    Delivery waitForMessages(const Waiter &waiter, const std::function<bool()> &gone);
    quint64 publish(const QString &channel, const QString &publisher, const QJsonValue &payload);
    // The newest `max` messages of the channel, oldest first.
    QList<Message> history(const QString &channel, int max) const;
    void leave(const QString &channel, const QString &uuid, const QString &auth);
    // Publishes the system message that closes the chat of the channel.
    quint64 close(const QString &channel);

    void setHoldMs(int ms);
    // The next time token issued (at least; it never goes back).
    void setNextTimetoken(quint64 timetoken);
    QJsonObject describe() const;
    void reset();
    // Wakes every parked subscriber for good (shut-down).
    void stop();

    static QString text(quint64 timetoken) { return QString::number(timetoken); }

private:
    quint64 issue();
    QList<Message> newer(const QStringList &channels, quint64 after) const;

    mutable std::mutex mutex;
    std::condition_variable changed;
    QList<Message> messages;
    QStringList closedChannels;
    QJsonArray leaves;
    QMap<int, Waiter> waiting;
    int lastWaiter = 0;
    int goneCount = 0;
    int holdMs = DefaultHoldMs;
    quint64 lastIssued = 0;
    bool stopping = false;
};
