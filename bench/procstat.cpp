#include "procstat.h"
#include <QDir>
#include <QFile>
#include <QString>

namespace {

QByteArray readProc(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 statusField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

ProcStat ProcStat::of(qint64 pid)
{
    ProcStat out;
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    const QByteArray status = readProc(base + "/status");
    if (pid <= 0 || status.isEmpty())
        return out;
    out.rssKiB = statusField(status, "VmRSS");
    // Processor time (in nanoseconds, finer than the clock ticks of
    // /proc/PID/stat) and context switches are counted per thread; a thread
    // that has ended is no longer listed, so short-lived ones are missed.
    const QStringList threads = QDir(base + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : threads) {
        const QString task = base + "/task/" + tid;
        out.cpuNs += readProc(task + "/schedstat").split(' ').value(0).toLongLong();
        const QByteArray taskStatus = readProc(task + "/status");
        out.voluntary += statusField(taskStatus, "voluntary_ctxt_switches");
        out.involuntary += statusField(taskStatus, "nonvoluntary_ctxt_switches");
    }
    out.valid = true;
    return out;
}

double ProcStat::cpuSeconds() const
{
    return cpuNs / 1e9;
}
