/*
 * Holds at most one armed group and the outcome of the last send, which together decide clicks and
 * the failure sign.
 */
#include "bar/quicksend.h"

bool QuickSend::click(const QString &groupId)
{
    if (armed && armedId == groupId) {
        tick();
        return true;
    }
    armed = true;
    armedId = groupId;
    return false;
}

void QuickSend::tick()
{
    armed = false;
    armedId.clear();
}

void QuickSend::sent(bool ok)
{
    failed = !ok;
    if (failed)
        sinceFailure.start();
}

bool QuickSend::showsFailure() const
{
    // The timer is read only after a failure has started it.
    return failed && !sinceFailure.hasExpired(failureSignMs);
}
