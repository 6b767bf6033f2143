#include "update/installrights.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

InstallRights::InstallRights()
    : runningAsRoot(::geteuid() == 0)
    , packageFileList(QStringLiteral("/var/lib/dpkg/info/jorvessen.list"))
{
}

InstallRights &InstallRights::current()
{
    static InstallRights rights;
    return rights;
}

InstallRights::Verdict InstallRights::verdict(const QString &bundlePath,
                                              const QString &executable) const
{
    const QString inBundle = QDir::cleanPath(bundlePath + QStringLiteral("/Contents/MacOS"));
    if (QFileInfo(executable).absolutePath() != inBundle)
        return Verdict::NotItsBundle;
    if (runningAsRoot || packageOwns(executable))
        return Verdict::PackageManaged;
    // The bundle is renamed aside and the new one made beside it.
    const QString parent = QFileInfo(QDir::cleanPath(bundlePath)).absolutePath();
    if (!writable(bundlePath) || !writable(parent))
        return Verdict::NoPermission;
    return Verdict::Install;
}

// True when the package's list of files names the executable.
bool InstallRights::packageOwns(const QString &executable) const
{
    QFile list(packageFileList);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray wanted = QFile::encodeName(QDir::cleanPath(executable));
    while (!list.atEnd()) {
        if (list.readLine().trimmed() == wanted)
            return true;
    }
    return false;
}

// The system's own answer: it knows read-only file systems, which
// permission bits alone do not show, least of all to root.
bool InstallRights::writable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}
