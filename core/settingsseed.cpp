#include "core/settingsseed.h"
#include "core/log.h"
#include "core/privatepath.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace settingsseed {

bool seed(const QString &defaultsFile, const QString &settingsFile)
{
    const QFileInfo current(settingsFile);
    const QFileInfo defaults(defaultsFile);
    // A copy seeded by an earlier version may still be open to others.
    if (current.isFile())
        privatepath::narrowFile(settingsFile);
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
    // may have made read-only and which let every local user read the
    // deployment's keys; the user's own file takes the client's writes and
    // is nobody else's to read.
    privatepath::narrowFile(settingsFile);
    return true;
}

} // namespace settingsseed
