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
    return QFile::copy(defaultsFile, settingsFile);
}

} // namespace settingsseed
