#pragma once
// The chat service's answers read into plain records, with no state and no
// network, so the publish/subscribe client only decides what to do with
// them. Messages are handed on as compact JSON texts.
#include <QByteArray>
#include <QList>
#include <QString>

namespace pubnubanswers {

struct Message
{
    QString json;      // the message as compact JSON text
    QString timeToken; // when it was published; empty when the answer omits it
};

// {"t": {"t": "<time token>", "r": <region>}, "m": [{"d": <message>,
// "p": {"t": "<its time token>"}, ...}, ...]}
struct Subscribe
{
    QString timeToken; // the cursor for the next subscribe
    QString region;    // empty when absent
    QList<Message> messages;
};

// Time tokens are decimal digits, at most 20 of them.
bool isTimeToken(const QString &text);

// False when the answer is not in that form; envelopes without a message
// are skipped with a warning.
bool readSubscribe(const QByteArray &body, Subscribe *answer);

enum class HistoryForm { Read, NoChannels, NotAList };
// {"channels": {"<channel>": [{"message": <message>, "timetoken": "..."},
// ...]}, ...}; a channel without messages is left out. Entries without a
// message are skipped with a warning.
HistoryForm readHistory(const QByteArray &body, const QString &channel, QList<Message> *messages);

// [1, "Sent", "<time token>"] is 1, [0, "<reason>", ...] (a refusal) is 0
// with its reason; anything else is -1.
int publishCode(const QByteArray &body, QString *reason);

} // namespace pubnubanswers
