#pragma once
#include "core/alert_info.h"
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <functional>

class QObject;

// The side effects an alert can have on the screen and the speaker, one
// member each. The dispatcher decides which of them run; the windows and
// the sound live behind this interface, so the dispatch runs against a
// recording stand-in in tests.
class AlertReceivers
{
public:
    // Hands a clicked mini popup's alert back to be shown in full.
    using MiniClicked = std::function<void(const alert_info &alert)>;
    // The top-left corner for a full popup of the given size.
    using Place = std::function<QPoint(const QRect &popup)>;
    // The offline notice was clicked.
    using NoticeClicked = std::function<void()>;

    virtual ~AlertReceivers() = default;

    // Plays a sound file (of the cache, or built in); playback is not awaited.
    virtual void playSound(const QString &path) = 0;
    // Turns the bar's status dot red: the only sign of a silent alert.
    virtual void showSilentAlert() = 0;
    // Shows the mini popup beside the bar; its click calls `clicked`.
    virtual void showMiniPopup(const alert_info &alert, const MiniClicked &clicked) = 0;
    // Opens the full popup with the icon at `iconPath` at the position
    // `place` gives for its size. `killable` popups go when KillPopups is
    // raised. Returns the popup, whose destroyed() gives the position back,
    // or null when none was opened.
    virtual QObject *showFullPopup(const alert_info &alert, const QString &iconPath, bool noFlash,
                                   bool killable, const Place &place)
        = 0;
    // Opens an alert again in a full popup, as one that happened earlier:
    // no sound, no flashing, the icon of its group. As showFullPopup for
    // its position and its return.
    virtual QObject *showOldAlert(const alert_info &alert, const Place &place) = 0;
    // Points out `count` alerts missed while offline, beside the bar; one
    // notice at a time, brought up to date when it is still open. Its click
    // calls `clicked`.
    virtual void showOfflineNotice(int count, const NoticeClicked &clicked) = 0;
    // Shows the whole active-alert list in the open history window.
    virtual void refreshHistory(const QList<alert_info> &active) = 0;
};
