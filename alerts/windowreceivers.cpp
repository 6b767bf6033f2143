#include "alerts/windowreceivers.h"
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/soundplayer.h"
#include "core/log.h"
#include "settings/hidpi.h"
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

WindowReceivers::WindowReceivers(QWidget *window, QLabel *statusDot, Position positionRelative,
                                 History populateHistory, Filing fileAlerts)
    : QObject(window)
    , window(window)
    , statusDot(statusDot)
    , positionRelative(std::move(positionRelative))
    , populateHistory(std::move(populateHistory))
    , filing(std::move(fileAlerts))
    , player(new SoundPlayer(this))
{
}

AlertCascade::Screens WindowReceivers::screens() const
{
    QScreen *primary = QGuiApplication::primaryScreen();
    QScreen *holder = QGuiApplication::screenAt(window->geometry().center());
    return {primary->geometry(), (holder ? holder : primary)->availableGeometry()};
}

void WindowReceivers::playSound(const QString &path)
{
    player->play(path);
}

void WindowReceivers::showSilentAlert()
{
    if (statusDot)
        statusDot->setPixmap(hidpi::pixmap(QStringLiteral(":/icons/redDot.png")));
}

void WindowReceivers::showMiniPopup(const alert_info &alert, const MiniClicked &clicked)
{
    auto *popup = new alert_mini_popup(window, alert);
    connect(popup, &alert_mini_popup::MiniAlertClosed, popup,
            [clicked](alert_info info, bool mini) { clicked(info, mini); });
    popup->move(positionRelative(popup->width(), popup->height()));
    popup->show();
}

QObject *WindowReceivers::showFullPopup(const alert_info &alert, const QString &iconPath,
                                        bool noFlash, bool killable, const Place &place)
{
    QPixmap icon;
    if (iconPath.isEmpty() || !icon.load(iconPath)) {
        jlog() << "Unable to load image" << iconPath;
        icon = QPixmap();
    }
    auto *popup = new alert_popup(window, alert, icon, false, noFlash);
    if (killable)
        connect(this, &WindowReceivers::KillPopups, popup, &alert_popup::dismiss);
    popup->move(place(popup->rect()));
    popup->show();
    return popup;
}

void WindowReceivers::refreshHistory(const QList<alert_info> &active)
{
    if (populateHistory)
        populateHistory(active);
}

void WindowReceivers::fileAlerts(const QStringList &alertID)
{
    if (filing)
        filing(alertID);
}
