/*
 * Opens its windows as children of the given window and keeps track of one of them, the notice;
 * the popups for past alerts are handed to the caller. Nothing opens once the parent window is
 * gone.
 */
#include "alerts/offlinereport.h"
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/dispatchdecision.h"
#include "alerts/groupicon.h"
#include "core/log.h"
#include <QWidget>

OfflineReport::OfflineReport(QWidget *window, BesideBar besideBar, QString cacheDir)
    : QObject(window)
    , window(window)
    , besideBar(std::move(besideBar))
    , cacheDir(std::move(cacheDir))
{
}

QString OfflineReport::noticeText(int count)
{
    return count == 1 ? QStringLiteral("1 alert received while offline")
                      : QStringLiteral("%1 alerts received while offline").arg(count);
}

void OfflineReport::showNotice(int count, std::function<void()> clicked)
{
    if (!window)
        return;
    // A notice that is hidden but not yet deleted does not count, so a call arriving then opens a
    // new one.
    if (notice && notice->isVisible()) {
        notice->messageOnly(noticeText(count));
        notice->raise();
        return;
    }
    auto *popup = new alert_mini_popup(window, alert_info());
    popup->move(besideBar(popup->width(), popup->height()));
    // Clicked, the notice has done its job: what the click brings up again
    // is a new one.
    connect(popup, &QObject::destroyed, this, [this, clicked = std::move(clicked)]() {
        // Cleared before the callback runs, as that may lead to showNotice again.
        notice.clear();
        clicked();
    });
    popup->messageOnly(noticeText(count));
    popup->show();
    notice = popup;
    emit noticeShown(popup);
}

alert_popup *OfflineReport::openOldAlert(const alert_info &oldalert, const Cascade &cascade)
{
    if (!window)
        return nullptr;
    QPixmap icon = groupicon::load(oldalert.alertgroupid, cacheDir, true);
    if (icon.isNull())
        icon.load(DispatchDecision::DefaultIcon);
    auto *popup = new alert_popup(window, oldalert, icon, true, false);
    // The rectangle carries only the size; its origin is (0, 0) and `cascade` picks the place.
    popup->move(cascade(QRect(QPoint(0, 0), popup->size())));
    popup->show();
    return popup;
}
