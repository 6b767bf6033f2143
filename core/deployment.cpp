#include "core/deployment.h"
#include "core/paths.h"
#include <QSettings>
#include <QUrl>

namespace Deployment {

static QString overrideFile;

static QString read(const char *key, const char *builtIn)
{
    const QString file = overrideFile.isEmpty() ? paths::defaultsFile() : overrideFile;
    if (paths::fileExists(file)) {
        const QSettings defaults(file, QSettings::IniFormat);
        const QString value = defaults.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            return value;
    }
    return QString::fromUtf8(builtIn);
}

QString apiUrl()
{
    return read("api_url", JV_DEFAULT_API_URL);
}
QString jclhKey()
{
    return read("jclh_key", JV_DEFAULT_JCLH_KEY);
}
QString jclhIv()
{
    return read("jclh_iv", JV_DEFAULT_JCLH_IV);
}
QString pubnubPublishKey()
{
    return read("pubnub_publish_key", JV_DEFAULT_PUBNUB_PUBLISH_KEY);
}
QString pubnubSubscribeKey()
{
    return read("pubnub_subscribe_key", JV_DEFAULT_PUBNUB_SUBSCRIBE_KEY);
}
QString pubnubOrigin()
{
    return read("pubnub_origin", JV_DEFAULT_PUBNUB_ORIGIN);
}
QString caFile()
{
    return read("ca_file", JV_DEFAULT_CA_FILE);
}

void setDefaultsFile(const QString &path)
{
    overrideFile = path;
}

Values current()
{
    return {apiUrl(), pubnubOrigin()};
}

static bool isHttpsUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

Verdict check(const Values &values)
{
    const QUrl api(values.apiUrl, QUrl::StrictMode);
    if (!isHttpsUrl(api) || api.path() != QLatin1String("/api/") || api.hasQuery()
        || api.hasFragment())
        return {QStringLiteral("The web API address must be an https URL whose path is /api/"),
                {QStringLiteral("api_url")}};
    if (!values.pubnubOrigin.isEmpty() && !isHttpsUrl(QUrl(values.pubnubOrigin, QUrl::StrictMode)))
        return {QStringLiteral("The chat service address must be an https URL"),
                {QStringLiteral("pubnub_origin")}};
    return {};
}

} // namespace Deployment
