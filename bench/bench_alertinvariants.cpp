// The alert layer's promise over fresh random sequences
// (tests/support/alertchecker.h), for as long as it is given: the suite
// checks a fixed set of seeds, this program new ones each run, and prints
// how many sequences and steps it checked and how fast. A failing seed is
// printed with its shortest failing sequence, and the program fails; give
// that seed with --seed to run it again.
//
//     bench_alertinvariants [--seconds N] [--length N] [--seed S]
//
// The reference, measured in the same run: one append to the alert file,
// which most steps make once.
#include "alertchecker.h"
#include "alerts/alertfile.h"
#include "benchargs.h"
#include "testenv.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

double appendMicroseconds(const QString &folder)
{
    AlertFile file(folder + QStringLiteral("/reference.txt"));
    const int count = 2000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i)
        file.FileAlerts({QStringLiteral("5e0a6c1d-%1").arg(i)});
    return clock.nsecsElapsed() / 1000.0 / count;
}

// False when the seed's sequence breaks a rule; the failure is printed.
bool check(quint64 seed, int length, const QString &folder, int *steps)
{
    const QList<alertchecker::Step> sequence = alertchecker::generate(seed, length);
    const alertchecker::Result result = alertchecker::run(sequence, folder);
    *steps += result.steps;
    if (result.ok)
        return true;
    const QList<alertchecker::Step> shortest = alertchecker::shrink(sequence, folder);
    std::printf("  seed %llu: %s\n  shortest sequence that fails (%d steps, then the closing "
                "setup): %s\n%s\n",
                static_cast<unsigned long long>(seed), qPrintable(result.failure),
                int(shortest.size()), qPrintable(alertchecker::run(shortest, folder).failure),
                qPrintable(alertchecker::describe(shortest)));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (benchargs::filteredOut(arguments, QStringLiteral("bench_alertinvariants")))
        return 0;
    QCommandLineParser parser;
    parser.addOptions({{"seconds", "How long to check fresh seeds.", "N", "30"},
                       {"length", "Steps per sequence.", "N", "40"},
                       {"seed", "Check this one seed only.", "S"}});
    parser.process(benchargs::ownArguments(arguments));
    const int length = parser.value("length").toInt();
    TestEnv env;
    QTemporaryDir folder;
    qInstallMessageHandler(quiet);

    int steps = 0;
    if (parser.isSet("seed"))
        return check(parser.value("seed").toULongLong(), length, folder.path(), &steps) ? 0 : 1;

    const double reference = appendMicroseconds(folder.path());
    const quint64 first = QRandomGenerator::global()->generate64();
    const qint64 budget = qint64(parser.value("seconds").toDouble() * 1000);
    QElapsedTimer clock;
    clock.start();
    quint64 seed = first;
    bool ok = true;
    for (; ok && !clock.hasExpired(budget); ++seed)
        ok = check(seed, length, folder.path(), &steps);
    const double seconds = clock.elapsed() / 1000.0;
    const quint64 sequences = seed - first;
    std::printf("  %llu sequences of %d steps from seed %llu, %d steps in all, in %.1f s: "
                "%.0f sequences/s, %.1f us a step; %s\n",
                static_cast<unsigned long long>(sequences), length,
                static_cast<unsigned long long>(first), steps, seconds, sequences / seconds,
                seconds * 1e6 / qMax(steps, 1), ok ? "every rule held" : "A RULE BROKE");
    std::printf("  reference: one append to the alert file %.1f us\n", reference);
    return ok ? 0 : 1;
}
