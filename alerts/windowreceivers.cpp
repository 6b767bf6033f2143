/*
 * Carries out alert requests by building popups here or handing the work to the sound player and
 * the offline report. Popups are children of the bar window; each is built first, then moved, then
 * shown, because its place depends on its size. Places come from functions handed in by the owner
 * or the caller, so no position is worked out here.
 */
#include "alerts/windowreceivers.h"
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/dispatchdecision.h"
#include "alerts/offlinereport.h"
#include "alerts/soundplayer.h"
#include "core/log.h"
#include "settings/hidpi.h"
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

// The parameter positionRelative has been moved from by the time OfflineReport is built, hence
// this->positionRelative; that member must stay declared before offline.
WindowReceivers::WindowReceivers(QWidget *window, QLabel *statusDot, Position positionRelative,
                                 const QString &cacheDir, History populateHistory)
    : QObject(window)
    , window(window)
    , statusDot(statusDot)
    , positionRelative(std::move(positionRelative))
    , populateHistory(std::move(populateHistory))
    , player(new SoundPlayer(this))
    , offline(new OfflineReport(window, this->positionRelative, cacheDir))
{
    connect(offline, &OfflineReport::noticeShown, this, &WindowReceivers::noticeShown);
}

AlertCascade::Screens WindowReceivers::screens() const
{
    QScreen *primary = QGuiApplication::primaryScreen();
    // screenAt() gives null when the bar's centre lies on no screen; the primary screen then
    // stands in.
    QScreen *holder = QGuiApplication::screenAt(window->geometry().center());
    return {primary->geometry(), (holder ? holder : primary)->availableGeometry()};
}

void WindowReceivers::playSound(const QString &path)
{
    player->play(path);
}

void WindowReceivers::showSilentAlert()
{
    // Null when no label was handed in or the label has been destroyed.
    if (statusDot)
        statusDot->setPixmap(hidpi::pixmap(QStringLiteral(":/icons/redDot.png")));
}

void WindowReceivers::showMiniPopup(const alert_info &alert, const MiniClicked &clicked)
{
    auto *popup = new alert_mini_popup(window, alert);
    // The popup is the context object, so the connection ends with it; clicked is captured by copy
    // because the popup outlives this call.
    connect(popup, &alert_mini_popup::MiniAlertClosed, popup,
            [clicked](alert_info info, bool) { clicked(info); });
    popup->move(positionRelative(popup->width(), popup->height()));
    popup->show();
}

QObject *WindowReceivers::showFullPopup(const alert_info &alert, const QString &iconPath,
                                        bool noFlash, bool killable, const Place &place)
{
    QPixmap icon;
    if (!icon.load(iconPath)) {
        jlog() << "Unable to load image" << iconPath;
        // Without this fallback a missing icon file would leave the popup with a null pixmap.
        icon.load(DispatchDecision::DefaultIcon);
    }
    auto *popup = new alert_popup(window, alert, icon, false, noFlash);
    if (killable)
        connect(this, &WindowReceivers::KillPopups, popup, &alert_popup::dismiss);
    // The popup's rect() starts at (0, 0), so place learns its size but no position.
    popup->move(place(popup->rect()));
    popup->show();
    return popup;
}

QObject *WindowReceivers::showOldAlert(const alert_info &alert, const Place &place)
{
    return offline->openOldAlert(alert, place);
}

void WindowReceivers::showOfflineNotice(int count, const NoticeClicked &clicked)
{
    offline->showNotice(count, clicked);
}

void WindowReceivers::refreshHistory(const QList<alert_info> &active)
{
    // Calling an empty std::function would throw.
    if (populateHistory)
        populateHistory(active);
}
