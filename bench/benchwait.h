#pragma once
#include "core/waiter.h"
#include <QElapsedTimer>
#include <functional>

namespace benchwait {

// Runs the event loop until `done` holds, looking every `pollMs`
// milliseconds; false when `timeoutMs` passed first.
inline bool until(const std::function<bool()> &done, int timeoutMs, int pollMs = 1)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        waiter::pause(pollMs);
    }
    return true;
}

} // namespace benchwait
