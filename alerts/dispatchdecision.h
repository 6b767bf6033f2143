#pragma once
#include "alerts/activealerts.h"
#include "core/alert_group.h"
#include "core/alert_info.h"
#include "core/location.h"
#include "core/site.h"
#include <QList>
#include <QString>
#include <QStringList>

// What one incoming alert gets: nothing (duplicate, unknown group), the red
// status dot (silent group), a mini popup, or a record in the active list
// with or without the full popup. Decided from the alert, the active list,
// the groups, the sites and locations and the user's preferences alone, so
// it needs neither windows nor stores.
class DispatchDecision
{
public:
    enum class Outcome {
        Duplicate,    // the same initid is already in the active list
        UnknownGroup, // no group of the user has the alert's group id
        Silent,       // silent group: the status dot turns red, nothing else
        MiniPopup,    // a mini popup; nothing recorded until it is clicked
        RecordOnly,   // flood mode without popups: recorded, filed, sounded
        FullPopup     // recorded, filed and shown in full
    };

    // Everything the decision reads, gathered at the moment an alert arrives.
    struct Inputs
    {
        ActiveAlerts active;
        QList<alert_group> groups;
        QList<site> sites;
        QList<location> locations;
        QString cacheDir; // with a trailing separator
        bool muted = false;
        bool flashing = false;
        bool floodModeOn = false;
        bool floodNoPopup = false;
        bool historyOpen = false;
    };

    static DispatchDecision decide(const alert_info &alert, bool mini, const Inputs &in);

    // True for the outcomes that add the alert to the active list and the
    // offline-alert file.
    bool records() const { return outcome == Outcome::RecordOnly || outcome == Outcome::FullPopup; }

    Outcome outcome = Outcome::Duplicate;
    alert_info alert;  // as it goes on; sitename filled for recorded alerts
    alert_group group; // the alert's group, when known
    QString soundPath; // the cached sound to play; empty for none
    QString iconPath;  // the cached icon of a full popup; empty for none
    bool refreshHistory = false;
    bool noFlash = false;
    bool killable = false;    // flood mode: the popup goes on KillPopups
    QStringList refusedNames; // server-given file names that name no cache file

private:
    static QString siteNameOf(const alert_info &alert, const Inputs &in);
    QString cachedFile(const QString &cacheDir, const QString &name);
};
