#pragma once
#include <QElapsedTimer>
#include <QString>

// The quick send of silent groups, as a decision without widgets: the first
// click on a silent group's button arms that group, a second click on the
// same button before the next tick of the ping timer sends its alert. A
// click on another silent button arms that one instead, and every tick
// disarms, so the two clicks must fall between two ticks.
//
// A send that failed leaves a sign on the bar: it shows from the failure
// until a later send goes through, or for FailureSignMs.
class QuickSend
{
public:
    static constexpr int FailureSignMs = 10000;
    int failureSignMs = FailureSignMs;

    // One click on the button of the silent group `groupId`. True when this
    // click sends; the group is then disarmed at once, so a click that
    // arrives while the alert is being posted only arms again.
    bool click(const QString &groupId);
    // A tick of the ping timer.
    void tick();
    // The outcome of the send a click started.
    void sent(bool ok);

    bool isArmed() const { return armed; }
    QString armedGroupId() const { return armedId; }
    bool showsFailure() const;

private:
    bool armed = false;
    QString armedId;
    bool failed = false;
    QElapsedTimer sinceFailure;
};
