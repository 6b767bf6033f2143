/*
 * Carries the name of a marker file from the update to the new client and creates that file there.
 * argument() and requested() share one prefix, so they match; writeWhenRunning() joins requested()
 * and write().
 */
#include "update/startedmarker.h"
#include "core/log.h"
#include "core/privatepath.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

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
        // The first match wins. An argument with nothing after the prefix gives an empty name,
        // which writeWhenRunning() treats as no request.
        if (arguments.at(i).startsWith(Prefix))
            return arguments.at(i).mid(Prefix.size());
    }
    return QString();
}

bool write(const QString &file)
{
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    if (info.fileName().isEmpty() || QFileInfo(folder).isSymLink()
        || !privatepath::isPrivateFolder(folder)) {
        jwarn() << "Start not reported: not a private folder of this user" << file;
        return false;
    }
    QFile marker(file);
    // NewOnly fails if the name exists, even as a link.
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
    // Fires only once the event loop runs, after this function has returned, so the name is
    // captured by value.
    QTimer::singleShot(0, QCoreApplication::instance(), [file]() { write(file); });
}

} // namespace startedmarker
