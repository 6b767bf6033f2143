#include "inboundsplitter.h"
#include "aescbc.h"
#include <QJsonDocument>
#include <QJsonParseError>

static const QByteArray pingText("|*||||||");

void InboundSplitter::setKey(const QByteArray &newKey, const QByteArray &newIv)
{
    key = newKey;
    iv = newIv;
}

QList<QByteArray> InboundSplitter::feed(const QByteArray &bytes)
{
    buffer.append(bytes);
    QList<QByteArray> messages;
    QByteArray plain;
    while (takeOne(&plain))
        messages.append(plain);
    return messages;
}

QByteArray InboundSplitter::takeRest()
{
    QByteArray rest = buffer;
    buffer.clear();
    return rest;
}

bool InboundSplitter::isCompleteMessage(const QByteArray &plain)
{
    if (plain == pingText)
        return true;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

// CBC decryption of a prefix equals the start of the decryption of the
// whole buffer, so the buffer is decrypted once and every 16-byte boundary
// is tried on that.
bool InboundSplitter::takeOne(QByteArray *plain)
{
    const int usable = qMin(buffer.size(), maxBuffered) / 16 * 16;
    if (usable == 0)
        return false;
    const QByteArray raw = AesCbc::decryptRaw(buffer.left(usable), key, iv);
    for (int length = 16; length <= raw.size(); length += 16) {
        QByteArray candidate = raw.left(length);
        if (!AesCbc::stripPadding(&candidate) || !isCompleteMessage(candidate))
            continue;
        buffer.remove(0, length);
        *plain = candidate;
        return true;
    }
    return false;
}
