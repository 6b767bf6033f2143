#pragma once
// What Linux tells about a running process through /proc: CPU time so far,
// resident memory and how often it gave up the processor (each voluntary
// switch is a wake-up that found nothing more to do).
#include <QtGlobal>

struct ProcStat
{
    qint64 cpuNs = 0;       // time on the processor, all threads (schedstat)
    qint64 rssKiB = 0;      // VmRSS
    qint64 voluntary = 0;   // voluntary context switches, all threads
    qint64 involuntary = 0; // involuntary context switches, all threads
    bool valid = false;

    // All zero and not valid when the process is gone.
    static ProcStat of(qint64 pid);
    double cpuSeconds() const;
    double rssMiB() const { return rssKiB / 1024.0; }
};
