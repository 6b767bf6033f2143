#pragma once
#include <QObject>
#include <QTimer>
#include <functional>

// Runs an action once a condition holds, checked every few milliseconds
// by the event loop. The client waits in nested event loops (a card waiting
// for its user, say); a test answers them from here while the call that
// waits is still on the stack.
class WhenReady : public QObject
{
public:
    WhenReady(std::function<bool()> ready, std::function<void()> action, int everyMs = 10)
        : isReady(std::move(ready))
        , act(std::move(action))
    {
        connect(&timer, &QTimer::timeout, this, [this]() {
            if (done || !isReady())
                return;
            done = true;
            timer.stop();
            act();
        });
        timer.start(everyMs);
    }

private:
    std::function<bool()> isReady;
    std::function<void()> act;
    QTimer timer;
    bool done = false;
};
