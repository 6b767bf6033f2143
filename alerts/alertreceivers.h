#pragma once
#include "core/alert_info.h"
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <functional>

class QObject;

// The side effects an incoming alert can have, one member each. The
// dispatcher decides which of them run; the windows, the sound and the
// files live behind this interface, so the dispatch runs against a
// recording stand-in in tests.
class AlertReceivers
{
public:
    // Hands a clicked mini popup's alert back to be dispatched again.
    using MiniClicked = std::function<void(const alert_info &alert, bool mini)>;
    // The top-left corner for a full popup of the given size.
    using Place = std::function<QPoint(const QRect &popup)>;

    virtual ~AlertReceivers() = default;

    // Plays a cached sound file; playback is not awaited.
    virtual void playSound(const QString &path) = 0;
    // Turns the bar's status dot red: the only sign of a silent alert.
    virtual void showSilentAlert() = 0;
    // Shows the mini popup beside the bar; its click calls `clicked`.
    virtual void showMiniPopup(const alert_info &alert, const MiniClicked &clicked) = 0;
    // Opens the full popup with the cached icon (empty path: none) at the
    // position `place` gives for its size. `killable` popups go when
    // KillPopups is raised. Returns the popup, whose destroyed() gives the
    // position back, or null when none was opened.
    virtual QObject *showFullPopup(const alert_info &alert, const QString &iconPath, bool noFlash,
                                   bool killable, const Place &place)
        = 0;
    // Shows the whole active-alert list in the open history window.
    virtual void refreshHistory(const QList<alert_info> &active) = 0;
    // Appends alert ids to the offline-alert file.
    virtual void fileAlerts(const QStringList &alertID) = 0;
};
