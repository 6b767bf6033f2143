/*
 * Reads deployment values by key from one INI file and judges whether they allow the client to
 * connect. Each getter goes through read, which opens and scans the file anew, so nothing is
 * cached and an edited file shows at the next call. check works only on the Values it is given and
 * reads no file; current gathers them for it.
 */
#include "core/deployment.h"
#include "core/inivalues.h"
#include "core/log.h"
#include "core/paths.h"
#include <QFile>
#include <QSettings>
#include <QUrl>

namespace Deployment {

static QString overrideFile;

static QString read(const char *key)
{
    // The override is shared by all getters and has no lock, so it should be set before other
    // threads read values.
    const QString file = overrideFile.isEmpty() ? paths::defaultsFile() : overrideFile;
    if (!paths::fileExists(file))
        return QString();
    // A value in binary form would be decoded without limits: nothing of
    // such a file is read.
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QString binaryKey;
    if (inivalues::findBinaryValue(in.readAll(), &binaryKey)) {
        jwarn() << "Defaults file not read, it holds a value in binary form:" << file << "key"
                << binaryKey;
        return QString();
    }
    const QSettings defaults(file, QSettings::IniFormat);
    return defaults.value(QLatin1String(key)).toString();
}

// A switch of the administrator's: on only when "true" (any letter case) or "1".
static bool readSwitch(const char *key)
{
    // This is stricter than ConfigStore::readsTrue: " TRUE " and "1" turn the switch on, but "yes"
    // leaves it off, as does a file that cannot be read.
    const QString value = read(key).trimmed();
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
           || value == QLatin1String("1");
}

QString apiUrl()
{
    return read("api_url");
}
QString jclhKey()
{
    return read("jclh_key");
}
QString jclhIv()
{
    return read("jclh_iv");
}
QString pubnubPublishKey()
{
    return read("pubnub_publish_key");
}
QString pubnubSubscribeKey()
{
    return read("pubnub_subscribe_key");
}
QString pubnubOrigin()
{
    return read("pubnub_origin");
}
QString caFile()
{
    return read("ca_file");
}
bool allowHttpMedia()
{
    return readSwitch("allow_http_media");
}

QString updatePublicKey()
{
    return read("update_public_key");
}
bool updateAllowDowngrade()
{
    return readSwitch("update_allow_downgrade");
}

void setDefaultsFile(const QString &path)
{
    overrideFile = path;
}

Values current()
{
    return {apiUrl(), jclhKey(), jclhIv(), pubnubOrigin()};
}

static bool isHttpsUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

Verdict check(const Values &values)
{
    // All absent keys are collected before returning, so one verdict names every key to fill in.
    // The address is looked at only once these three are present.
    QStringList missing;
    if (values.apiUrl.isEmpty())
        missing << QStringLiteral("api_url");
    if (values.jclhKey.isEmpty())
        missing << QStringLiteral("jclh_key");
    if (values.jclhIv.isEmpty())
        missing << QStringLiteral("jclh_iv");
    if (!missing.isEmpty())
        return {QStringLiteral("This client is not configured for a server"), missing};

    const QUrl api(values.apiUrl, QUrl::StrictMode);
    if (!isHttpsUrl(api) || api.path() != QLatin1String("/api/") || api.hasQuery()
        || api.hasFragment())
        return {QStringLiteral("The web API address must be an https URL whose path is /api/"),
                {QStringLiteral("api_url")}};
    // The chat address is optional: empty passes, and its path is not restricted.
    if (!values.pubnubOrigin.isEmpty() && !isHttpsUrl(QUrl(values.pubnubOrigin, QUrl::StrictMode)))
        return {QStringLiteral("The chat service address must be an https URL"),
                {QStringLiteral("pubnub_origin")}};
    return {};
}

} // namespace Deployment
