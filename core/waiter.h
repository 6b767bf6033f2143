#pragma once
// The one helper for the client's synchronous waits: run a nested event loop
// until a signal arrives or the time is up, so timers, sockets and input are
// served meanwhile. Callers must tolerate being re-entered during the wait.
#include <QEventLoop>
#include <QTimer>

namespace waiter {

// Runs the event loop for `ms` milliseconds.
inline void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A nested wait that ends on the first of several signals, each of which
// may also hand its arguments to a callback first:
//     waiter::Wait wait;
//     wait.on(link, &clientcomm::res_login, [&](int c) { code = c; });
//     wait.on(link, &clientcomm::ConnGeneralFailN);
//     bool signalled = wait.run(-1);
class Wait
{
public:
    template<typename Sender, typename Signal> void on(const Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &loop, [this]() { finish(); });
    }

    template<typename Sender, typename Signal, typename Callback>
    void on(const Sender *sender, Signal signal, Callback callback)
    {
        QObject::connect(sender, signal, &loop, [this, callback](auto &&...args) {
            callback(args...);
            finish();
        });
    }

    // Runs the event loop until a signal came (true) or `timeoutMs` passed
    // (false); a negative time-out waits for ever.
    bool run(int timeoutMs)
    {
        if (signalled)
            return true;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (timeoutMs >= 0)
            timer.start(timeoutMs);
        loop.exec();
        return signalled;
    }

private:
    void finish()
    {
        signalled = true;
        loop.quit();
    }

    QEventLoop loop;
    bool signalled = false;
};

// Waits until `sender` emits `signal` or `timeoutMs` elapses (a negative
// time-out waits for ever). Returns true when the signal came.
template<typename Sender, typename Signal>
bool waitFor(const Sender *sender, Signal signal, int timeoutMs)
{
    Wait wait;
    wait.on(sender, signal);
    return wait.run(timeoutMs);
}

// Waits until `sender` emits either signal or `timeoutMs` elapses. Returns
// true when one of them came.
template<typename Sender, typename SignalA, typename SignalB>
bool waitForAny(const Sender *sender, SignalA a, SignalB b, int timeoutMs)
{
    Wait wait;
    wait.on(sender, a);
    wait.on(sender, b);
    return wait.run(timeoutMs);
}

} // namespace waiter
