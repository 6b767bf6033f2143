#pragma once
#include "core/alert_info.h"
#include <QList>
#include <QString>
#include <QStringList>

// The file of every alert identifier the client has shown, so that alerts
// raised while it was offline can be pointed out at the next connection.
// Every identifier is written after a line feed and nothing follows the
// last one; identifiers are only ever appended.
class AlertFile
{
public:
    // `path` is the whole path of the file.
    explicit AlertFile(QString path);

    // The per-user configuration location followed by "alerts.txt".
    static QString defaultPath();
    const QString &path() const { return filePath; }

    // The file's lines, empty ones included; empty when it cannot be read.
    QStringList LoadAlerts() const;
    // Appends the identifiers; false (and a log line with the reason) when
    // the file could not be written, so they are reported again next time.
    bool FileAlerts(const QStringList &alertID);

    // The records of the server's list whose initid matches no line of
    // `seen` exactly (letter case counts).
    static QList<alert_info> missedAlerts(const QStringList &seen,
                                          const QList<alert_info> &history_events);

private:
    bool ensureFolder() const;

    QString filePath;
};
