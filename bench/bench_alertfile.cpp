// The alert file at connect time: reading a file of 100,000 identifiers
// (the file is never pruned, so years of alerts end up there) and finding
// which of the server's five active alerts are not in it.
#include "alerts/alertfile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

namespace {

constexpr int FiledCount = 100000;
constexpr int ServerCount = 5; // the web API returns at most five active alerts

QString identifier(int n)
{
    // Identifiers as the server makes them: braced UUIDs, fixed per index.
    return QUuid(static_cast<uint>(n), 0x1234, 0x5678, 0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56,
                 0x78)
        .toString(QUuid::WithBraces);
}

// A file written as the client writes it, once for the whole run.
const QString &filedPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("alerts.txt"));
        QStringList ids;
        for (int n = 0; n < FiledCount; ++n)
            ids.append(identifier(n));
        AlertFile(p).FileAlerts(ids);
        return p;
    }();
    return path;
}

// The server's list: `missed` alerts not in the file, the others the last
// ones filed (the worst place for those found).
QList<alert_info> serverList(int missed)
{
    QList<alert_info> list;
    for (int i = 0; i < ServerCount; ++i) {
        alert_info a;
        a.initid = i < missed ? identifier(FiledCount + i) : identifier(FiledCount - 1 - i);
        list.append(a);
    }
    return list;
}

void BM_LoadAlerts(benchmark::State &state)
{
    const AlertFile file(filedPath());
    for (auto _ : state)
        benchmark::DoNotOptimize(file.LoadAlerts());
    state.counters["lines"] = file.LoadAlerts().size();
}

void BM_MissedAlerts(benchmark::State &state)
{
    const QStringList seen = AlertFile(filedPath()).LoadAlerts();
    const QList<alert_info> server = serverList(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AlertFile::missedAlerts(seen, server));
}

// What the history query does with the file: read it, then compare.
void BM_LoadAndCompare(benchmark::State &state)
{
    const AlertFile file(filedPath());
    const QList<alert_info> server = serverList(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(AlertFile::missedAlerts(file.LoadAlerts(), server));
}

} // namespace

BENCHMARK(BM_LoadAlerts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MissedAlerts)->Arg(0)->Arg(1)->Arg(ServerCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAndCompare)->Arg(0)->Arg(ServerCount)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The file's log lines would time the terminal, not the file.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
