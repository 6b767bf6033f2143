/*
 * Makes folders hard to write through tmpfs and bind mounts when running as root, or through
 * permission bits when not. The mounting paths enter a private mount namespace first and give up
 * if that fails. release() tells the two kinds apart by the table of saved modes: a folder found
 * there gets its mode back, another is unmounted.
 */
#include "testmounts.h"
#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testmounts {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Enters a mount namespace of this process's own once, where nothing
// mounted propagates back. Empty when done, else the reason.
QString enterPrivateNamespace()
{
    // Runs at the first call; success or failure is kept for the life of the process and not tried
    // again.
    static const QString reason = []() -> QString {
        if (::geteuid() != 0)
            return QStringLiteral("only root may mount file systems");
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("no mount namespace of its own: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        // A new namespace inherits how mounts propagate, and shared ones would still show up
        // outside.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("mounts would not stay private: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }();
    return reason;
}

// Folders whose write permission lock() took away, with their modes.
QHash<QString, mode_t> &unwritable()
{
    static QHash<QString, mode_t> folders;
    return folders;
}

} // namespace

QString unavailable()
{
    return enterPrivateNamespace();
}

bool smallDisk(const QString &folder, int kilobytes)
{
    if (!enterPrivateNamespace().isEmpty())
        return false;
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=755";
    return ::mount("jv-test-disk", native(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                   options.constData())
           == 0;
}

bool lock(const QString &folder)
{
    if (::geteuid() != 0) {
        struct stat info;
        if (::stat(native(folder).constData(), &info) != 0)
            return false;
        // Keeps the permission bits without the file type: 0755 is stored and 0555 set.
        const mode_t mode = info.st_mode & 07777;
        if (::chmod(native(folder).constData(), mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) != 0)
            return false;
        unwritable().insert(folder, mode);
        return true;
    }
    if (!enterPrivateNamespace().isEmpty())
        return false;
    const QByteArray path = native(folder);
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    // The first bind call ignores MS_RDONLY, so read-only needs this remount; if it fails, the
    // plain bind is taken off again.
    if (::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr)
        != 0) {
        ::umount2(path.constData(), MNT_DETACH);
        return false;
    }
    return true;
}

void release(const QString &folder)
{
    if (unwritable().contains(folder)) {
        ::chmod(native(folder).constData(), unwritable().take(folder));
        return;
    }
    ::umount2(native(folder).constData(), MNT_DETACH);
}

} // namespace testmounts
