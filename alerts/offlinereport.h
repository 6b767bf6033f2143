#pragma once
#include "alerts/alertfile.h"
#include "core/alert_info.h"
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <functional>

class QWidget;
class alert_popup;

// Points out the alerts missed while the client was offline: compares the
// server's active alerts with the alert file, shows the notice "Alerts
// received while offline" beside the bar and, when the notice is clicked,
// opens each missed alert in a full popup as having happened earlier. The
// same popup path shows an alert again from the history window.
class OfflineReport : public QObject
{
    Q_OBJECT
public:
    // Top-left corner for a window of this size beside the bar.
    using BesideBar = std::function<QPoint(int width, int height)>;
    // Top-left corner for the next full popup of the rectangle's size.
    using Cascade = std::function<QPoint(const QRect &popup)>;

    // `window` is the parent of the notice and the popups; icons are read
    // from `cacheDir`.
    OfflineReport(QWidget *window, BesideBar besideBar, Cascade cascade, QString cacheDir,
                  QString filePath = AlertFile::defaultPath());

    AlertFile &file() { return alerts; }
    // The missed alerts not shown yet.
    const QList<alert_info> &missed() const { return missedList; }

public slots:
    // Runs once the server's active alerts are fetched: records the missed
    // ones, shows the notice and files their identifiers.
    void HistoryLogQuery(QList<alert_info> history_events);
    void FileAlerts(QStringList alertID);
    // Opens every missed alert not shown yet, then forgets them, so a later
    // connection's notice does not show them again.
    void ShowOldAlerts();
    // Opens one past alert in a full popup, without sound; the file is not
    // touched.
    alert_popup *oldAlert(alert_info oldalert);

signals:
    // A popup of oldAlert has gone: its cascade position is free again.
    void oldAlertClosed();

private:
    void showNotice();

    QPointer<QWidget> window;
    BesideBar besideBar;
    Cascade cascade;
    QString cacheDir;
    AlertFile alerts;
    QList<alert_info> missedList;
    // One notice at a time: alerts missed in a later outage join its list.
    QPointer<QWidget> notice;
};
