#include "core/settingsseed.h"
#include "core/log.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace settingsseed {

bool seed(const QString &defaultsFile, const QString &settingsFile)
{
    const QFileInfo current(settingsFile);
    const QFileInfo defaults(defaultsFile);
    const bool stale = !current.exists() || !current.isFile()
                       || current.lastModified() < defaults.lastModified();
    if (!stale)
        return false;
    jlog() << "Copied default settings";
    if (!defaults.exists())
        return false;
    QFile::remove(settingsFile);
    if (!QFile::copy(defaultsFile, settingsFile))
        return false;
    // The copy takes the defaults file's permissions, which an administrator
    // may have made read-only; the user's own file must take the client's
    // writes.
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFile::setPermissions(settingsFile, QFile::permissions(settingsFile) | own))
        jwarn() << "Settings file not writable:" << settingsFile;
    return true;
}

} // namespace settingsseed
