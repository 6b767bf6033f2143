#pragma once
#include "core/alert_group.h"
#include "core/alert_info.h"
#include "core/location.h"
#include "core/site.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// What one incoming alert gets: nothing (duplicate, unknown group), the red
// status dot (silent group), a mini popup, or a record in the active list
// with or without the full popup. Decided from the alert, the alerts seen
// before, the groups, the sites and locations and the user's preferences
// alone, so it needs neither windows nor stores.
class DispatchDecision
{
public:
    enum class Outcome {
        Duplicate,    // an alert of the same initid was seen before
        UnknownGroup, // no group of the user has the alert's group id
        Silent,       // silent group: the status dot turns red, nothing else
        MiniPopup,    // recorded, filed and shown as a mini popup
        RecordOnly,   // flood mode without popups: recorded, filed, sounded
        FullPopup,    // recorded, filed and shown in full
        Expanded      // a clicked mini popup: shown in full, recorded before
    };

    // Stand in for a group's icon or sound that is not in the cache (yet):
    // an alert of a group just gained may come before its files.
    static inline const QString DefaultIcon = QStringLiteral(":/icons/icon.png");
    static inline const QString DefaultSound = QStringLiteral(":/sounds/alert.wav");

    // Everything the decision reads, gathered at the moment an alert arrives.
    struct Inputs
    {
        // Whether an alert of this initid was seen before (shown, listed,
        // pointed out); without it none was. An empty id is never asked.
        std::function<bool(const QString &initid)> seen;
        QList<alert_group> groups;
        QList<site> sites;
        QList<location> locations;
        QString cacheDir; // with a trailing separator
        // Whether a file of the cache is there; without it every file is.
        std::function<bool(const QString &path)> isCached;
        bool muted = false;
        bool flashing = false;
        bool floodModeOn = false;
        bool floodNoPopup = false;
        bool historyOpen = false;
    };

    static DispatchDecision decide(const alert_info &alert, bool mini, const Inputs &in);
    // A mini popup was clicked: its alert opens in full whatever has
    // happened since (it is in the active list already; its group may even
    // be gone), with its sound again.
    static DispatchDecision expand(const alert_info &alert, const Inputs &in);
    // Whether an alert the server lists may be shown to this user: its
    // group is one of theirs and not silent. Another user's silent alert
    // comes with a group unknown here.
    static bool mayShow(const alert_info &alert, const QList<alert_group> &groups);

    // True for the outcomes that add the alert to the active list and the
    // offline-alert file.
    bool records() const
    {
        return outcome == Outcome::MiniPopup || outcome == Outcome::RecordOnly
               || outcome == Outcome::FullPopup;
    }

    Outcome outcome = Outcome::Duplicate;
    alert_info alert;  // as it goes on; sitename filled for recorded alerts
    alert_group group; // the alert's group, when known
    QString soundPath; // the sound to play; empty for none
    QString iconPath;  // the icon of a full popup
    bool refreshHistory = false;
    bool noFlash = false;
    bool killable = false;    // flood mode: the popup goes on KillPopups
    QStringList refusedNames; // server-given file names that name no cache file

private:
    static QString siteNameOf(const alert_info &alert, const Inputs &in);
    void showInFull(const Inputs &in);
    // The cached file of that name, or `fallback` when it is not there.
    QString cachedFile(const Inputs &in, const QString &name, const QString &fallback);
};
