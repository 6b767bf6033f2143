#include "update/startedmarker.h"
#include "core/log.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <unistd.h>

namespace startedmarker {

static const QString Prefix = QStringLiteral("--update-started=");

QString argument(const QString &file)
{
    return Prefix + file;
}

QString requested(const QStringList &arguments)
{
    // Position 0 is the program.
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).startsWith(Prefix))
            return arguments.at(i).mid(Prefix.size());
    }
    return QString();
}

// A folder of the user's own that no one else may read or enter.
static bool privateFolder(const QFileInfo &folder)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return folder.isDir() && !folder.isSymLink() && folder.ownerId() == ::geteuid()
           && !(folder.permissions() & others);
}

bool write(const QString &file)
{
    const QFileInfo info(file);
    if (info.fileName().isEmpty() || !privateFolder(QFileInfo(info.absolutePath()))) {
        jwarn() << "Start not reported: not a private folder of this user" << file;
        return false;
    }
    QFile marker(file);
    if (!marker.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        jwarn() << "Start not reported:" << marker.errorString() << file;
        return false;
    }
    jlog() << "Reported the start to the update";
    return true;
}

void writeWhenRunning(const QStringList &arguments)
{
    const QString file = requested(arguments);
    if (file.isEmpty())
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [file]() { write(file); });
}

} // namespace startedmarker
