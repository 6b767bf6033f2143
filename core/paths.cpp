/*
 * Derives per-user folders from the platform's standard locations, and bundle paths from one
 * executable path that tests can replace. The folder texts built by withSeparator() end in a
 * slash, so a file name can be appended directly. init() stores the settings folder and file in
 * svar for later readers.
 */
#include "core/paths.h"
#include "core/svar.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace paths {

static QString withSeparator(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void init()
{
    svar::uConfigPath = settingsDirectory();
    svar::configPath = svar::uConfigPath + svar::configFileName;
}

QString cacheDirectory()
{
    // The per-user entry only: the machine-wide locations after it are
    // neither the user's nor writable.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
    QDir().mkpath(dir);
    return withSeparator(dir);
}

QString settingsDirectory()
{
    // Only the configuration location is created on the way; the client's own folder below it is
    // not made here.
    return cacheDirectory() + QStringLiteral("Jorvessen_Client/");
}

QString tempDirectory()
{
    return withSeparator(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

static QString &executableOverride()
{
    // Local to the function, so it is constructed on first use, whatever the caller.
    static QString path;
    return path;
}

QString executable()
{
    const QString &set = executableOverride();
    return set.isEmpty() ? QCoreApplication::applicationFilePath() : set;
}

void setExecutable(const QString &path)
{
    executableOverride() = path;
}

static QString executableDirectory()
{
    return QFileInfo(executable()).absolutePath();
}

QString defaultsFile()
{
    return executableDirectory() + QStringLiteral("/../Resources/") + svar::configFileName;
}

QString bundlePath()
{
    const QString dir = executableDirectory();
    const int at = dir.indexOf(QLatin1String(".app"));
    // "/Apps/X.app/Contents/MacOS" gives "/Apps/X.app"; without a bundle, "/opt/x" gives
    // "/opt/x.app".
    return (at < 0 ? dir : dir.left(at)) + QStringLiteral(".app");
}

QString appName()
{
    return QFileInfo(executable()).fileName();
}

bool fileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

} // namespace paths
