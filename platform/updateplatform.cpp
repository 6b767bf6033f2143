#include "platform/updateplatform.h"
#include "core/paths.h"
#include <QCoreApplication>

#if defined(Q_OS_MACOS)

UpdatePlatform::UpdatePlatform()
    : volumesRoot(QStringLiteral("/Volumes/"))
{
}

QString UpdatePlatform::mountCommand(const QString &imageFile) const
{
    return QStringLiteral("hdiutil mount ") + commandArgument(imageFile);
}

QString UpdatePlatform::unmountCommand(const QString &volumePath) const
{
    return QStringLiteral("hdiutil unmount ") + commandArgument(volumePath);
}

QString UpdatePlatform::relaunchLine(const QString &bundlePath, const QString &) const
{
    return QStringLiteral("open -a ") + scriptArgument(bundlePath) + QStringLiteral(" --args n");
}

#else

// The unpacked volumes live in the user's own configuration folder, out of
// reach of other users, and the tool is the copy shipped with this bundle.
UpdatePlatform::UpdatePlatform()
    : volumesRoot(paths::cacheDirectory() + QStringLiteral("Jorvessen_Client/Volumes/"))
    , volumeTool(QCoreApplication::applicationDirPath() + QStringLiteral("/jorvessen-volume"))
{
}

QString UpdatePlatform::mountCommand(const QString &imageFile) const
{
    return QStringLiteral("sh ") + commandArgument(volumeTool) + QStringLiteral(" mount ")
           + commandArgument(imageFile) + QLatin1Char(' ') + commandArgument(volumesRoot);
}

QString UpdatePlatform::unmountCommand(const QString &volumePath) const
{
    return QStringLiteral("sh ") + commandArgument(volumeTool) + QStringLiteral(" unmount ")
           + commandArgument(volumePath);
}

QString UpdatePlatform::relaunchLine(const QString &bundlePath, const QString &appFileName) const
{
    return scriptArgument(executablePath(bundlePath, appFileName)) + QStringLiteral(" n &");
}

#endif

QString UpdatePlatform::volumePath(const QString &volumeName) const
{
    return volumesRoot + volumeName;
}

QString UpdatePlatform::commandArgument(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QString UpdatePlatform::scriptArgument(const QString &path)
{
    QString word = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$')
            || c == QLatin1Char('`'))
            word += QLatin1Char('\\');
        word += c;
    }
    return word + QLatin1Char('"');
}

QString UpdatePlatform::executablePath(const QString &bundlePath, const QString &appFileName)
{
    return bundlePath + QStringLiteral("/Contents/MacOS/") + appFileName;
}
