/*
 * Keeps identifiers as lines of a UTF-8 text file and compares such lines with the server's
 * records. Loading and filing each open the file anew, so no handle or cached list is held between
 * calls. missedAlerts touches no file: it works on whatever list the caller passes in.
 */
#include "alerts/alertfile.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/svar.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// A line break inside an identifier would file it as several lines, one of
// which could then stand for another alert's identifier.
bool fileable(const QString &id)
{
    return !id.contains(QLatin1Char('\n')) && !id.contains(QLatin1Char('\r'));
}

} // namespace

AlertFile::AlertFile(QString path)
    : filePath(std::move(path))
{
}

QString AlertFile::defaultPath()
{
    return paths::cacheDirectory() + svar::oldAlertFileName;
}

QStringList AlertFile::LoadAlerts() const
{
    jlog() << "Loading alerts from file" << filePath;
    QStringList lines;
    QFile file(filePath);
    // A file that does not exist yet gives an empty list, the same as a file with nothing in it.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd())
        lines.append(in.readLine());
    file.close();
    jlog() << "Loaded";
    return lines;
}

bool AlertFile::FileAlerts(const QStringList &alertID)
{
    // An alert without an identifier cannot be told from another: it is
    // never filed.
    QStringList ids = alertID;
    ids.removeAll(QString());
    if (ids.isEmpty())
        return true;
    jlog() << "Saving alerts to file" << filePath;
    if (!ensureFolder())
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        jwarn() << "Unable to save alerts to file" << filePath << file.errorString();
        return false;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    for (const QString &id : qAsConst(ids)) {
        if (!fileable(id)) {
            // Percent-encoded so that the line break in the identifier cannot split the log line.
            // Skipping an identifier does not turn the result false.
            jwarn() << "Alert id with a line break not saved" << id.toUtf8().toPercentEncoding();
            continue;
        }
        // Filing a and b into an empty file writes line feed, a, line feed, b; LoadAlerts then
        // returns an empty line, a and b.
        out << '\n';
        out.flush();
        out << id;
    }
    // Buffered text can fail as late as the moment it is written out, so the status is read after
    // this flush.
    out.flush();
    const bool written = out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    if (!written)
        jwarn() << "Unable to save alerts to file" << filePath << file.errorString();
    file.close();
    return written;
}

QList<alert_info> AlertFile::missedAlerts(const QStringList &seen,
                                          const QList<alert_info> &history_events)
{
    QList<alert_info> missed;
    for (const alert_info &event : history_events) {
        if (!seen.contains(event.initid, Qt::CaseSensitive))
            missed.append(event);
    }
    return missed;
}

bool AlertFile::ensureFolder() const
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (QDir().mkpath(folder))
        return true;
    jwarn() << "Unable to create the folder of the alert file" << folder;
    return false;
}
