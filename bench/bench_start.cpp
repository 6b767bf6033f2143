// Start: from the process start to "Setup completed" for the real client
// with a stored refresh ticket against jorvessen-sim, next to the empty
// window's start to "Window shown", interleaved, medians of several runs.
// CPU time and resident memory are read from /proc the moment the line
// appears.
//
//     bench_start [--runs 7]
#include "benchargs.h"
#include "benchsubjects.h"
#include "procstat.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures
{
    std::vector<double> wallMs, cpuS, rssMiB;

    void add(double ms, const ProcStat &stat)
    {
        wallMs.push_back(ms);
        cpuS.push_back(stat.cpuSeconds());
        rssMiB.push_back(stat.rssMiB());
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (benchargs::filteredOut(arguments, QStringLiteral("Start"))) {
        std::printf("Start: not selected by the filter\n");
        return 0;
    }
    const int runs = benchargs::option(arguments, "runs", 7);
    BenchSubjects subjects;
    if (!subjects.prepare()) {
        std::fprintf(stderr, "%s\n", qPrintable(subjects.error()));
        return 1;
    }
    // A returning user: the first start fills the icon and sound cache.
    double ms = 0;
    if (!subjects.startClient(&ms)) {
        std::fprintf(stderr, "the client did not complete its setup\n");
        return 1;
    }
    subjects.stopClient();
    Figures client, window;
    for (int i = 0; i < runs; ++i) {
        if (!subjects.startClient(&ms))
            return 1;
        client.add(ms, ProcStat::of(subjects.clientPid()));
        subjects.stopClient();
        if (!subjects.startWindow(&ms))
            return 1;
        window.add(ms, ProcStat::of(subjects.windowPid()));
        subjects.stopWindow();
    }
    std::printf("start, medians of %d runs (%s)\n", runs, qPrintable(BenchSubjects::platform()));
    std::printf("  client to \"Setup completed\": %7.1f ms, %.3f s CPU, %.1f MiB resident\n",
                median(client.wallMs), median(client.cpuS), median(client.rssMiB));
    std::printf("  empty window to shown:       %7.1f ms, %.3f s CPU, %.1f MiB resident\n",
                median(window.wallMs), median(window.cpuS), median(window.rssMiB));
    std::printf("  client beyond the window: %.3f s CPU (%.2f x), memory %.2f x\n",
                median(client.cpuS) - median(window.cpuS),
                median(client.cpuS) / median(window.cpuS),
                median(client.rssMiB) / median(window.rssMiB));
    return 0;
}
