#pragma once
// What the idle and start benchmarks measure, side by side: the real client,
// started as a returning user starts it (automatic login with its stored
// refresh ticket, the machine's location preset) against jorvessen-sim, and
// the reference program, an empty frameless window with four buttons, under
// the same platform plugin and environment.
//
// The stored ticket is the preferences' plain "u_rt" entry, which the client
// still reads (the form older clients stored); the client is given no
// session bus, so its credential store fails at once and is never the
// keyring of whoever runs the benchmark.
#include "clientprocess.h"
#include "simserver.h"
#include <QProcess>

class BenchSubjects
{
public:
    ~BenchSubjects() { stopWindow(); }

    // Starts the sim and prepares the client's bundle and preferences.
    bool prepare();
    QString error() const { return problem; }

    // Starts the client and waits until it writes "Setup completed"; `ms`
    // receives the wall time from the start.
    bool startClient(double *ms, int timeoutMs = 60000);
    // Starts the reference window and waits for its "Window shown".
    bool startWindow(double *ms, int timeoutMs = 30000);
    void stopClient();
    void stopWindow();
    // The platform plugin of both: $JV_PLATFORM, offscreen when unset
    // (xcb under a real or virtual X server).
    static QString platform();
    qint64 clientPid() const { return client.pid(); }
    qint64 windowPid() const { return window.processId(); }
    bool clientRegistered() const;

private:
    bool writePreferences();

    SimServer sim;
    ClientProcess client;
    QProcess window;
    QString ticket;
    QString problem;
};
