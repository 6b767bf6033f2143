#include "updateoffer.h"
#include <QCryptographicHash>
#include <QUrl>

UpdateOffer::UpdateOffer(const State &initialState)
    : initial(initialState)
    , current(initialState)
{
}

bool UpdateOffer::configure(const QJsonObject &json, const QString &filesBase, QString *error)
{
    State next = state();
    next.autoUpdate = json.value("AutoUpdateClient").toBool(next.autoUpdate);
    next.version = json.value("currentclientversion").toString(next.version);
    next.macurl = json.value("macurl").toString(next.macurl);
    next.machash = json.value("machash").toString(next.machash);
    if (json.contains("file_text") || json.contains("file_base64")) {
        next.fileName = json.value("file_name").toString(QStringLiteral("JorvessenUpdate.dmg"));
        if (next.fileName.contains('/') || next.fileName.contains('\\')
            || next.fileName.startsWith('.')) {
            *error = QStringLiteral("file_name must be a plain file name");
            return false;
        }
        next.file = json.contains("file_base64")
                        ? QByteArray::fromBase64(json.value("file_base64").toString().toLatin1())
                        : json.value("file_text").toString().toUtf8();
        if (!json.contains("macurl"))
            next.macurl = filesBase + QString::fromLatin1(QUrl::toPercentEncoding(next.fileName));
        if (!json.contains("machash"))
            next.machash = QString::fromLatin1(
                QCryptographicHash::hash(next.file, QCryptographicHash::Sha1).toHex().toUpper());
    }
    std::lock_guard<std::mutex> lock(mutex);
    current = next;
    return true;
}

void UpdateOffer::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    current = initial;
}

UpdateOffer::State UpdateOffer::state() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

QJsonObject UpdateOffer::describe() const
{
    const State s = state();
    return {{"AutoUpdateClient", s.autoUpdate},
            {"currentclientversion", s.version},
            {"macurl", s.macurl},
            {"machash", s.machash},
            {"file_name", s.fileName},
            {"file_size", s.file.size()}};
}

bool UpdateOffer::file(const QString &name, QByteArray *bytes) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (current.fileName.isEmpty() || name != current.fileName)
        return false;
    *bytes = current.file;
    return true;
}
