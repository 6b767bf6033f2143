/*
 * Keeps the published messages in one list ordered by time token and lets threads wait for new
 * ones. publish() stamps, appends and wakes the waiters under one mutex; waitForMessages()
 * searches the list again after each wake-up. Since tokens only rise, the token of the last
 * message delivered is enough for a client to continue from. issue() and newer() do not lock, so
 * their callers must hold the mutex.
 */
#include "chatstore.h"
#include <QDateTime>
#include <algorithm>
#include <chrono>

using Clock = std::chrono::steady_clock;

quint64 ChatStore::handshake()
{
    std::lock_guard<std::mutex> lock(mutex);
    return issue();
}

ChatStore::Delivery ChatStore::waitForMessages(const Waiter &waiter,
                                               const std::function<bool()> &gone)
{
    std::unique_lock<std::mutex> lock(mutex);
    const int id = ++lastWaiter;
    waiting.insert(id, waiter);
    // The hold is read once, so setHoldMs() affects later polls and not those already parked.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(holdMs);
    Delivery out;
    out.cursor = waiter.after;
    for (;;) {
        // Searching before waiting finds messages that came between two polls. The mutex is held
        // from here until wait_for() releases it, so a publish cannot slip by unnoticed.
        out.messages = newer(waiter.channels, waiter.after);
        if (!out.messages.isEmpty()) {
            out.cursor = out.messages.last().timetoken;
            break;
        }
        if (stopping || Clock::now() >= deadline)
            break;
        // This runs with the mutex held; a callback that called the store would deadlock, as
        // std::mutex is not recursive.
        if (gone()) {
            out.clientGone = true;
            ++goneCount;
            break;
        }
        // Waking for no reason is harmless because the loop tests everything again. The wait is
        // not shortened to the deadline, so a hold can end about 100 ms late.
        changed.wait_for(lock, std::chrono::milliseconds(GoneCheckMs));
    }
    waiting.remove(id);
    return out;
}

quint64 ChatStore::publish(const QString &channel, const QString &publisher,
                           const QJsonValue &payload)
{
    std::lock_guard<std::mutex> lock(mutex);
    Message message;
    // Issuing the token and appending under the same lock keeps the list in token order, which
    // newer() and the cursor depend on.
    message.timetoken = issue();
    message.channel = channel;
    message.publisher = publisher;
    message.payload = payload;
    messages.append(message);
    changed.notify_all();
    return message.timetoken;
}

QList<ChatStore::Message> ChatStore::history(const QString &channel, int max) const
{
    std::lock_guard<std::mutex> lock(mutex);
    QList<Message> out;
    // Walking from the newest end stops as soon as max are found, and prepending restores the
    // order. A max of 0 or less gives an empty list.
    for (auto it = messages.crbegin(); it != messages.crend() && out.size() < max; ++it) {
        if (it->channel == channel)
            out.prepend(*it);
    }
    return out;
}

void ChatStore::leave(const QString &channel, const QString &uuid, const QString &auth)
{
    std::lock_guard<std::mutex> lock(mutex);
    leaves.append(QJsonObject {{"channel", channel}, {"uuid", uuid}, {"auth", auth}});
}

// The system message in the chat's own form: three strings, the time in
// UTC with seconds and a trailing Z.
quint64 ChatStore::close(const QString &channel)
{
    const QJsonObject system {{"clientname", "Jorvessen System"},
                              {"messagetxt", "Channel Closed"},
                              {"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    // publish() takes the mutex itself, so it must be locked here only afterwards. Closing again
    // sends another message but adds no second entry.
    const quint64 timetoken = publish(channel, QStringLiteral("jorvessen-system"), system);
    std::lock_guard<std::mutex> lock(mutex);
    if (!closedChannels.contains(channel))
        closedChannels.append(channel);
    return timetoken;
}

void ChatStore::setHoldMs(int ms)
{
    std::lock_guard<std::mutex> lock(mutex);
    holdMs = ms;
}

void ChatStore::setNextTimetoken(quint64 timetoken)
{
    std::lock_guard<std::mutex> lock(mutex);
    // issue() adds one, hence the minus one. Zero is skipped because it would wrap to the largest
    // 64-bit value.
    if (timetoken > 0)
        lastIssued = std::max(lastIssued, timetoken - 1);
}

QJsonObject ChatStore::describe() const
{
    std::lock_guard<std::mutex> lock(mutex);
    QMap<QString, QJsonArray> byChannel;
    for (const Message &message : messages) {
        byChannel[message.channel].append(QJsonObject {{"timetoken", text(message.timetoken)},
                                                       {"uuid", message.publisher},
                                                       {"message", message.payload}});
    }
    // operator[] inserts an empty array, so a closed channel without stored messages is listed
    // too.
    for (const QString &channel : closedChannels)
        byChannel[channel];
    QJsonArray channels;
    for (auto it = byChannel.cbegin(); it != byChannel.cend(); ++it) {
        channels.append(QJsonObject {{"channel", it.key()},
                                     {"closed", closedChannels.contains(it.key())},
                                     {"messages", it.value()}});
    }
    QJsonArray parked;
    for (const Waiter &waiter : waiting) {
        parked.append(QJsonObject {{"channels", QJsonArray::fromStringList(waiter.channels)},
                                   {"uuid", waiter.uuid},
                                   {"tt", text(waiter.after)}});
    }
    return {{"channels", channels},
            {"leaves", leaves},
            {"waiting", parked},
            {"gone", goneCount},
            {"hold_ms", holdMs}};
}

void ChatStore::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    // lastIssued stays, so cursors that clients still hold remain older than new messages. Parked
    // waiters stay as well, with their old deadlines.
    messages.clear();
    closedChannels.clear();
    leaves = QJsonArray();
    goneCount = 0;
    holdMs = DefaultHoldMs;
    changed.notify_all();
}

void ChatStore::stop()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Nothing sets this back, reset() included: from now on a poll without messages returns at
    // once.
    stopping = true;
    changed.notify_all();
}

// Unix time in units of 100 ns, strictly increasing.
quint64 ChatStore::issue()
{
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch()) * 10000;
    // Two calls in the same millisecond get N and N + 1, and a clock set back still gives rising
    // tokens.
    lastIssued = std::max(lastIssued + 1, now);
    return lastIssued;
}

QList<ChatStore::Message> ChatStore::newer(const QStringList &channels, quint64 after) const
{
    QList<Message> out;
    for (const Message &message : messages) {
        if (message.timetoken > after && channels.contains(message.channel)) {
            out.append(message);
            // Cutting here loses nothing: 250 pending messages go out as 100, 100 and 50, each
            // poll continuing from the last token delivered.
            if (out.size() == MaxPerDelivery)
                break;
        }
    }
    return out;
}
