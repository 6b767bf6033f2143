#pragma once
#include "alerts/alertcascade.h"
#include "alerts/alertreceivers.h"
#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QWidget;
class SoundPlayer;

// The receivers of an alert on the screen: the bar's status dot, the mini
// popup beside the bar, the full popup, and the sound. The history window
// and the offline-alert file are reached through the functions the window
// hands in; without them nothing is refreshed or filed.
class WindowReceivers : public QObject, public AlertReceivers
{
    Q_OBJECT
public:
    using Position = std::function<QPoint(int width, int height)>;
    using History = std::function<void(const QList<alert_info> &active)>;
    using Filing = std::function<void(const QStringList &alertID)>;

    // `window` is the parent of every popup, and the screen that holds it
    // gives the cascade its available area; `positionRelative` places a
    // window of the given size beside the bar.
    WindowReceivers(QWidget *window, QLabel *statusDot, Position positionRelative,
                    History populateHistory = {}, Filing fileAlerts = {});

    AlertCascade::Screens screens() const;
    SoundPlayer *sound() const { return player; }

    void playSound(const QString &path) override;
    void showSilentAlert() override;
    void showMiniPopup(const alert_info &alert, const MiniClicked &clicked) override;
    QObject *showFullPopup(const alert_info &alert, const QString &iconPath, bool noFlash,
                           bool killable, const Place &place) override;
    void refreshHistory(const QList<alert_info> &active) override;
    void fileAlerts(const QStringList &alertID) override;

signals:
    // Dismisses every full popup opened as killable (flood mode).
    void KillPopups();

private:
    QWidget *window;
    QPointer<QLabel> statusDot;
    Position positionRelative;
    History populateHistory;
    Filing filing;
    SoundPlayer *player;
};
