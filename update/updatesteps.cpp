/*
 * Holds the update's decisions as functions of their arguments alone, with no shared state and no
 * order of calls. Versions become lists of numbers before they are compared, and text that is not
 * such a list can never lead to an offer. The path helpers only join text, so callers check names
 * with usableName() first.
 */
#include "update/updatesteps.h"
#include <QCryptographicHash>
#include <QStringList>
#include <QVector>
#include <algorithm>

namespace updatesteps {

// The numbers of a dotted version; empty when it is not one.
static QVector<qulonglong> versionNumbers(const QString &version)
{
    QVector<qulonglong> numbers;
    // Empty parts are kept by the split, so "5." and "5..1" are refused rather than read as
    // shorter versions.
    for (const QString &part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        // Digits only: no sign, no blank, no other base.
        const bool digits = !part.isEmpty() && std::all_of(part.cbegin(), part.cend(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        // A part too large for 64 bits clears ok, and the whole version is then refused.
        const qulonglong n = part.toULongLong(&ok);
        if (!digits || !ok)
            return {};
        numbers.append(n);
    }
    return numbers;
}

VersionOrder versionOrder(const QString &offered, const QString &running)
{
    QVector<qulonglong> a = versionNumbers(offered);
    QVector<qulonglong> b = versionNumbers(running);
    if (a.isEmpty() || b.isEmpty())
        return VersionOrder::Unknown;
    const int length = qMax(a.size(), b.size());
    // Growing fills up with zeros, so 5.1 against 5.1.2 is compared as 5.1.0 against 5.1.2.
    a.resize(length);
    b.resize(length);
    if (a == b)
        return VersionOrder::Same;
    return std::lexicographical_compare(b.cbegin(), b.cend(), a.cbegin(), a.cend())
               ? VersionOrder::Newer
               : VersionOrder::Older;
}

bool versionOffered(const QString &offered, const QString &running, bool allowDowngrade)
{
    const VersionOrder order = versionOrder(offered, running);
    // Same and Unknown are refused even when downgrades are allowed.
    return order == VersionOrder::Newer || (order == VersionOrder::Older && allowDowngrade);
}

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QUrl signatureUrl(const QUrl &imageUrl)
{
    QUrl url = imageUrl;
    // Decoded reading and decoded writing belong together: a percent sign in the name stays a
    // character and does not start an escape. A query is kept.
    url.setPath(imageUrl.path(QUrl::FullyDecoded) + QStringLiteral(".sig"), QUrl::DecodedMode);
    return url;
}

QString newBundlePath(const QString &bundlePath, const QString &version)
{
    return bundlePath + QLatin1Char('_') + version + QStringLiteral(".new");
}

QString asideBundlePath(const QString &bundlePath, const QString &version)
{
    return bundlePath + QLatin1Char('_') + version + QStringLiteral(".old");
}

QString imageFilePath(const QString &folder, const QUrl &url)
{
    return folder + url.fileName(QUrl::FullyDecoded);
}

QString scriptFilePath(const QString &folder)
{
    return folder + QStringLiteral("JCUP.sh");
}

QString copySource(const QString &volumePath, const QString &appFileName)
{
    return volumePath + QLatin1Char('/') + appFileName + QStringLiteral(".app");
}

bool usableName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('"')
            || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString sha1Hex(const QByteArray &data)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().toUpper());
}

bool hashMatches(const QByteArray &data, const QString &expected)
{
    return sha1Hex(data) == expected;
}

QString volumeName(const QByteArray &mountOutput)
{
    // A line ending in "/Volumes/App 5.1" gives "App 5.1". The split has at least one piece even
    // for empty output, so last() is valid.
    const QString name = QString::fromUtf8(mountOutput).split(QLatin1Char('/')).last().simplified();
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

} // namespace updatesteps
