/*
 * Turns the raw bytes of a subscribe, history or publish answer into plain records or a code.
 * Bytes that are not JSON parse to an empty document, so they fail the same shape checks as JSON
 * of the wrong form and need no error path of their own. The two message readers append to the
 * caller's list without clearing it.
 */
#include "platform/pubnubanswers.h"
#include "core/log.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pubnubanswers {

namespace {

// Any JSON value as compact text (Qt 5 documents hold only objects and
// arrays, so the value is written inside an array and unwrapped).
QString jsonText(const QJsonValue &value)
{
    // The string hi is written as ["hi"], 6 bytes; taking 4 from index 1 leaves "hi" with its
    // quotes, which is still valid JSON.
    const QByteArray wrapped = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The region of a subscribe cursor, a small number; empty when absent.
QString regionText(const QJsonValue &value)
{
    if (value.isDouble())
        return QString::number(value.toInt());
    return isTimeToken(value.toString()) ? value.toString() : QString();
}

} // namespace

bool isTimeToken(const QString &text)
{
    // Twenty digits are enough for the largest unsigned 64-bit number, 18446744073709551615. Only
    // the form is checked, not the range.
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (const QChar c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool readSubscribe(const QByteArray &body, Subscribe *answer)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonObject cursor = object.value("t").toObject();
    const QString next = cursor.value("t").toString();
    const QJsonValue envelopes = object.value("m");
    // Checked before anything is appended, so a false return leaves the answer as it was.
    if (!isTimeToken(next) || !envelopes.isArray())
        return false;
    for (const QJsonValue &envelope : envelopes.toArray()) {
        const QJsonObject fields = envelope.toObject();
        if (!fields.contains("d")) {
            jwarn() << "Chat message skipped: not in the expected form";
            continue;
        }
        answer->messages.append(
            {jsonText(fields.value("d")), fields.value("p").toObject().value("t").toString()});
    }
    answer->timeToken = next;
    answer->region = regionText(cursor.value("r"));
    return true;
}

HistoryForm readHistory(const QByteArray &body, const QString &channel, QList<Message> *messages)
{
    const QJsonValue channels = QJsonDocument::fromJson(body).object().value("channels");
    if (!channels.isObject())
        return HistoryForm::NoChannels;
    const QJsonValue entries = channels.toObject().value(channel);
    // A channel that is absent gives an undefined value, which passes here and reads below as an
    // empty list.
    if (!entries.isUndefined() && !entries.isArray())
        return HistoryForm::NotAList;
    for (const QJsonValue &entry : entries.toArray()) {
        const QJsonObject fields = entry.toObject();
        if (!fields.contains("message")) {
            jwarn() << "Chat history entry skipped: not in the expected form";
            continue;
        }
        messages->append({jsonText(fields.value("message")), fields.value("timetoken").toString()});
    }
    return HistoryForm::Read;
}

int publishCode(const QByteArray &body, QString *reason)
{
    const QJsonArray answer = QJsonDocument::fromJson(body).array();
    // The size check also guards at(1) below: [0] alone gives -1, not a refusal without a reason.
    const int code = answer.size() >= 2 && answer.first().isDouble() ? answer.first().toInt() : -1;
    if (code == 0)
        *reason = answer.at(1).toString();
    return code;
}

} // namespace pubnubanswers
