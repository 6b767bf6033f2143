/*
 * Parses the bytes as they are and mends them only when Qt reports illegal UTF-8; a plain syntax
 * error comes back from the first attempt.
 */
#include "comms/lenientjson.h"
#include <QJsonParseError>
#include <QString>

namespace lenientjson {

QJsonDocument parse(const QByteArray &bytes, bool *repaired)
{
    if (repaired)
        *repaired = false;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::IllegalUTF8String)
        return document;
    const QJsonDocument mended = QJsonDocument::fromJson(QString::fromUtf8(bytes).toUtf8(), &error);
    // Stays false when the mended text still is not JSON.
    if (repaired)
        *repaired = error.error == QJsonParseError::NoError;
    return mended;
}

} // namespace lenientjson
