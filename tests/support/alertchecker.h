#pragma once
// A randomized, seeded check of the promise of the alert layer: every alert
// of a group the user has, not silent, and with an id, reaches the screen
// exactly once, live or from the offline notice; a silent alert never shows
// and is never listed; every alert pushed is acknowledged once, with its id
// as it came; the alert file holds each id seen once.
//
// A sequence of steps drives the real alert layer (the dispatch decision,
// the dispatcher, the active list, the alerts missed and the alert file)
// through a stand-in for the link (the bytes of each "alert" signal, read
// as the link reads them, acknowledged as it acknowledges them) and for the
// web API (the active alerts as JSON, read by the client's own reader),
// with receivers that write down what would be shown. The rules are checked
// after every step; a failing sequence is shrunk to the fewest steps that
// still fail.
#include <QList>
#include <QString>
#include <QtGlobal>

namespace alertchecker {

struct Step
{
    enum Kind {
        RaiseAlert,  // an alert is raised: pushed when the link is up, else only listed
        RepeatPush,  // the server sends an active alert again, its id in other letter case
        DropLink,    // the link is lost
        Setup,       // the link is back (or the location changed): a setup runs
        ClickNotice, // the user clicks the offline notice
        ClickMini,   // the user clicks a mini popup
        RebuildBar,  // the groups change: one is gained or lost
        Resolve,     // an active alert ends on the server
        Restart,     // the client stops and starts again (and sets up)
        Outage,      // the link drops and several alerts are raised meanwhile
    };
    Kind kind = RaiseAlert;
    // The step's choices, each taken modulo what it chooses from, so a step
    // keeps a meaning when the steps before it are left out.
    int a = 0;
    int b = 0;
    int c = 0;
    // Setup: what happens while its request for the active alerts waits.
    QList<Step> during;

    QString describe() const;
};

struct Result
{
    bool ok = true;
    int failedStep = -1; // index of the step after which a rule broke
    QString failure;
    int steps = 0; // steps run, those during a setup's wait included
};

// The sequence a seed makes: `length` steps.
QList<Step> generate(quint64 seed, int length);
// Runs the steps on a fresh alert layer, its alert file in `folder`, then
// closes: the link back, a successful setup, the notice clicked until it
// is gone, and every alert due shown once.
Result run(const QList<Step> &steps, const QString &folder);
// The shortest sequence found, by leaving steps out, that still fails.
QList<Step> shrink(const QList<Step> &steps, const QString &folder);
QString describe(const QList<Step> &steps);

} // namespace alertchecker
