#include "alerts/offlinereport.h"
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/groupicon.h"
#include "core/log.h"
#include <QWidget>

OfflineReport::OfflineReport(QWidget *window, BesideBar besideBar, Cascade cascade,
                             QString cacheDir, QString filePath)
    : QObject(window)
    , window(window)
    , besideBar(std::move(besideBar))
    , cascade(std::move(cascade))
    , cacheDir(std::move(cacheDir))
    , alerts(std::move(filePath))
{
}

void OfflineReport::HistoryLogQuery(QList<alert_info> history_events)
{
    jlog() << "Comparing alerts with history";
    const QList<alert_info> missed = AlertFile::missedAlerts(alerts.LoadAlerts(), history_events);
    if (missed.isEmpty())
        return;
    QStringList newIds;
    for (const alert_info &alert : missed)
        newIds.append(alert.initid);
    missedList += missed;
    showNotice();
    alerts.FileAlerts(newIds);
}

void OfflineReport::FileAlerts(QStringList alertID)
{
    alerts.FileAlerts(alertID);
}

void OfflineReport::ShowOldAlerts()
{
    const QList<alert_info> shown = missedList;
    missedList.clear();
    for (const alert_info &alert : shown)
        oldAlert(alert);
}

alert_popup *OfflineReport::oldAlert(alert_info oldalert)
{
    if (!window)
        return nullptr;
    const QPixmap icon = groupicon::load(oldalert.alertgroupid, cacheDir, true);
    auto *popup = new alert_popup(window, oldalert, icon, true, false);
    connect(popup, &QObject::destroyed, this, &OfflineReport::oldAlertClosed);
    popup->move(cascade(QRect(QPoint(0, 0), popup->size())));
    popup->show();
    return popup;
}

void OfflineReport::showNotice()
{
    if (!window)
        return;
    if (notice && notice->isVisible()) {
        notice->raise();
        return;
    }
    auto *popup = new alert_mini_popup(window, alert_info());
    popup->move(besideBar(popup->width(), popup->height()));
    connect(popup, &QObject::destroyed, this, &OfflineReport::ShowOldAlerts);
    popup->messageOnly(QStringLiteral("Alerts received while offline"));
    popup->show();
    notice = popup;
}
