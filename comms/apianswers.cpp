/*
 * Parses the web API's answer bytes and copies the fields the client needs into plain records. The
 * record readers get their objects from elements() and take single values by key, so a missing or
 * wrongly typed field gives an empty or false value instead of an error. The list readers return
 * an empty list for a failed request as well as for an empty array; callers therefore ask isList()
 * about the same bytes before replacing what they hold. Two further functions turn answers and
 * request texts into what the log may show.
 */
#include "comms/apianswers.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace apianswers {

namespace {

QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

bool flag(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toBool(false);
}

} // namespace

QList<QJsonObject> elements(const QByteArray &answer)
{
    QList<QJsonObject> list;
    const QJsonArray array = QJsonDocument::fromJson(answer).array();
    for (const QJsonValue &value : array)
        list.append(value.toObject());
    return list;
}

// 1000000 gives "1000000" here, where the shortest form alone would give "1e+06".
QString idText(const QJsonValue &value)
{
    if (!value.isDouble())
        return value.toString();
    // Whole numbers as integers (no exponent) as far as a double holds them
    // exactly; any other number in its shortest form.
    const double number = value.toDouble();
    constexpr double exact = 9007199254740992.0; // 2^53
    // The range test also guards the cast: converting a double too large for qint64, such as
    // 1e300, is undefined.
    if (std::floor(number) == number && std::abs(number) <= exact)
        return QString::number(qint64(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// "[]" is true, so a caller empties its list; empty bytes are false, so it keeps the old one.
bool isList(const QByteArray &answer)
{
    return QJsonDocument::fromJson(answer).isArray();
}

bool readSystem(const QByteArray &answer, SystemRecord *record)
{
    bool read = false;
    // Each pass overwrites every field, so a key absent from the last element ends up empty rather
    // than keeping an earlier element's value. Without elements, *record stays untouched.
    for (const QJsonObject &object : elements(answer)) {
        record->systemID = text(object, "systemid");
        record->cid = text(object, "id");
        record->cname = text(object, "name");
        record->adLogin = flag(object, "ad");
        record->webServerAddr = text(object, "webserver");
        record->clientOptPass = text(object, "ClientOptPwd");
        record->exitPassword = text(object, "exitPassword");
        record->autoUpdate = flag(object, "AutoUpdateClient");
        record->currentClientVersion = text(object, "currentclientversion");
        record->apiAddress = text(object, "apiaddress");
        read = true;
    }
    return read;
}

QString loggableSystemRecord(const QByteArray &answer)
{
    QJsonArray records;
    for (QJsonObject record : elements(answer)) {
        // Removal goes by exact key, so the spelling must match the one readSystem uses.
        record.remove(QStringLiteral("ClientOptPwd"));
        record.remove(QStringLiteral("exitPassword"));
        records.append(record);
    }
    return withoutSystemId(
        QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)));
}

QString withoutSystemId(QString text)
{
    // The value ends at "&", "#" or a blank: "systemid=ab12&code=7" becomes
    // "systemid=(withheld)&code=7".
    static const QRegularExpression query(QStringLiteral("(systemid=)[^&#\\s]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The quoted form is tried first and steps over escaped quotes, so a comma or \" inside the
    // value does not end the match early. The second form takes bare values such as 17.
    static const QRegularExpression member(
        QStringLiteral("(\"systemid\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}\\]\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(query, QStringLiteral("\\1(withheld)"));
    // The quotes are written back, so a bare number also becomes a valid JSON string.
    text.replace(member, QStringLiteral("\\1\"(withheld)\""));
    return text;
}

bool readUpdateOffer(const QByteArray &answer, UpdateOffer *offer)
{
    bool read = false;
    for (const QJsonObject &object : elements(answer)) {
        offer->macurl = text(object, "macurl");
        offer->machash = text(object, "machash");
        read = true;
    }
    return read;
}

QList<site> readSites(const QByteArray &answer)
{
    QList<site> list;
    // The braces fill site by position, so their order must follow its members.
    for (const QJsonObject &object : elements(answer))
        list.append({text(object, "id"), text(object, "name"), text(object, "jclih")});
    return list;
}

QList<location> readLocations(const QByteArray &answer)
{
    QList<location> list;
    for (const QJsonObject &object : elements(answer))
        list.append({text(object, "id"), text(object, "name"), text(object, "siteid")});
    return list;
}

QList<alert_group> readGroups(const QByteArray &answer, bool receiveOnly)
{
    QList<alert_group> list;
    for (const QJsonObject &object : elements(answer)) {
        alert_group group;
        group.id = text(object, "id");
        group.name = text(object, "name");
        group.icon = text(object, "icon");
        group.audio = text(object, "audio");
        group.receiveonly = receiveOnly || flag(object, "receiveonly");
        // With receiveOnly set, an element holding "silent":true still gives silent false and
        // receiveonly true.
        group.silent = !receiveOnly && flag(object, "silent");
        list.append(group);
    }
    return list;
}

QList<alert_info> readActiveAlerts(const QByteArray &answer)
{
    QList<alert_info> list;
    for (const QJsonObject &object : elements(answer)) {
        alert_info info;
        info.alertid = text(object, "alertid");
        // text() would read a numeric identifier as empty.
        info.initid = idText(object.value(QLatin1String("initid")));
        info.clientid = text(object, "clientid");
        info.clientname = text(object, "clientname");
        info.message = text(object, "message");
        info.sitename = text(object, "sitename");
        info.locationid = text(object, "locationid");
        info.locationname = text(object, "locationname");
        info.alertgroupid = text(object, "alertgroupid");
        info.alertgroupname = text(object, "alertgroupname");
        info.chat = flag(object, "chat");
        info.time = text(object, "inittime");
        list.append(info);
    }
    return list;
}

QString textUpToNul(const QByteArray &answer)
{
    // The size bounds the search when there is no NUL; "abc\0xyz" gives "abc".
    return QString::fromUtf8(answer.constData(),
                             int(qstrnlen(answer.constData(), uint(answer.size()))));
}

} // namespace apianswers
