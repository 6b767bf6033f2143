#include "procstat.h"
#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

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
    const QByteArray stat = readProc(base + "/stat");
    // The command name in parentheses may hold blanks: fields count from its end.
    const int close = stat.lastIndexOf(')');
    if (pid <= 0 || close < 0)
        return out;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // After the name: state is field 3, utime 14 and stime 15 of the whole line.
    out.ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    out.rssKiB = statusField(readProc(base + "/status"), "VmRSS");
    // Context switches are counted per thread.
    const QStringList threads = QDir(base + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : threads) {
        const QByteArray status = readProc(base + "/task/" + tid + "/status");
        out.voluntary += statusField(status, "voluntary_ctxt_switches");
        out.involuntary += statusField(status, "nonvoluntary_ctxt_switches");
    }
    out.valid = true;
    return out;
}

double ProcStat::cpuSeconds() const
{
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}
