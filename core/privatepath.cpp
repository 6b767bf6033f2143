/*
 * Tests and narrows access to folders and files by comparing their owner and their group and other
 * permission bits. ensureFolder() and narrowFile() change what they find and log each failure,
 * while the other two functions only report.
 */
#include "core/privatepath.h"
#include "core/log.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace privatepath {

namespace {

constexpr QFileDevice::Permissions OwnerOnly
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OwnerReadWrite
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A single one of these bits is enough to make a path count as open to others.
constexpr QFileDevice::Permissions Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther | QFileDevice::ExeOther;

bool ownedByThisUser(const QFileInfo &info)
{
#ifdef Q_OS_UNIX
    // The effective user is compared, as that is the one who owns what this process creates.
    return info.ownerId() == uint(geteuid());
#else
    Q_UNUSED(info)
    return true;
#endif
}

} // namespace

bool isPrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && ownedByThisUser(info) && (info.permissions() & Others) == 0;
}

bool inSharedFolder(const QString &path)
{
    // Only the parent is examined, so the path itself need not exist yet.
    const QFileInfo parent(QFileInfo(path).absolutePath());
    return (parent.permissions() & QFileDevice::WriteOther) != 0;
}

bool ensureFolder(const QString &path)
{
    if (!QFileInfo::exists(path) && !QDir().mkpath(path)) {
        jwarn() << "Private folder not made:" << path;
        return false;
    }
    // Read after the creation step, so a folder just made and one found there pass the same
    // checks.
    const QFileInfo info(path);
    if (!info.isDir() || !ownedByThisUser(info)) {
        jwarn() << "Refusing a folder that is not this user's own:" << path;
        return false;
    }
    // Ownership is settled before this: 0755 becomes 0700, while a folder already closed to others
    // keeps its mode.
    if ((info.permissions() & Others) != 0 && !QFile::setPermissions(path, OwnerOnly)) {
        jwarn() << "Private folder open to others, not narrowed:" << path;
        return false;
    }
    return true;
}

bool narrowFile(const QString &path)
{
    if ((QFile::permissions(path) & Others) == 0)
        return true;
    // Unlike a folder, a file gets no execute bit: 0644 becomes 0600.
    if (QFile::setPermissions(path, OwnerReadWrite))
        return true;
    jwarn() << "File open to others, not narrowed:" << path;
    return false;
}

} // namespace privatepath
