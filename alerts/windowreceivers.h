#pragma once
#include "alerts/alertcascade.h"
#include "alerts/alertreceivers.h"
#include <QObject>
#include <QPointer>
#include <functional>

class OfflineReport;
class QLabel;
class QWidget;
class SoundPlayer;

// The receivers of an alert on the screen: the bar's status dot, the mini
// popup beside the bar, the full popup, the offline notice and the old
// alerts' popups, and the sound. The history window is reached through the
// function the window hands in; without it nothing is refreshed.
class WindowReceivers : public QObject, public AlertReceivers
{
    Q_OBJECT
public:
    using Position = std::function<QPoint(int width, int height)>;
    using History = std::function<void(const QList<alert_info> &active)>;

    // `window` is the parent of every popup, and the screen that holds it
    // gives the cascade its available area; `positionRelative` places a
    // window of the given size beside the bar. Icons of old alerts come
    // from `cacheDir`.
    WindowReceivers(QWidget *window, QLabel *statusDot, Position positionRelative,
                    const QString &cacheDir, History populateHistory = {});

    AlertCascade::Screens screens() const;
    SoundPlayer *sound() const { return player; }

    void playSound(const QString &path) override;
    void showSilentAlert() override;
    void showMiniPopup(const alert_info &alert, const MiniClicked &clicked) override;
    QObject *showFullPopup(const alert_info &alert, const QString &iconPath, bool noFlash,
                           bool killable, const Place &place) override;
    QObject *showOldAlert(const alert_info &alert, const Place &place) override;
    void showOfflineNotice(int count, const NoticeClicked &clicked) override;
    void refreshHistory(const QList<alert_info> &active) override;

signals:
    // Dismisses every full popup opened as killable (flood mode).
    void KillPopups();
    // The offline notice has opened beside the bar.
    void noticeShown(QWidget *notice);

private:
    QWidget *window;
    QPointer<QLabel> statusDot;
    Position positionRelative;
    History populateHistory;
    SoundPlayer *player;
    OfflineReport *offline;
};
