// The check of a copied bundle before it may replace the installed one:
// reading both trees (names, sizes, SHA-256 of every file) and comparing
// them, against what the update does anyway with the same bytes: copying the
// tree with `cp -R`, and the SHA-1 of an image of that size. The tree is a
// bundle of the size of the macOS client with its Qt frameworks: 80 MB in
// 400 files (a few large libraries, many small plugins and resources).
// Files read back from the page cache, as right after the copy.
#include "update/bundletree.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

constexpr int SmallFiles = 396;
constexpr int SmallBytes = 32 * 1024;
constexpr int LargeFiles = 4;
constexpr qint64 LargeBytes = 17 * 1024 * 1024;

void writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator::global()->generate(block.begin(), block.end());
    for (qint64 left = size; left > 0; left -= block.size())
        file.write(block.constData(), qMin<qint64>(left, block.size()));
}

struct Fixture
{
    QTemporaryDir dir;
    QString source;
    QString copy;
    qint64 bytes = 0;

    Fixture()
    {
        source = dir.filePath(QStringLiteral("volume/Jorvessen.app"));
        copy = dir.filePath(QStringLiteral("Jorvessen.app_5.0.0.2.new"));
        for (int i = 0; i < LargeFiles; ++i) {
            const QString folder = source + QStringLiteral("/Contents/Frameworks/Qt%1").arg(i);
            QDir().mkpath(folder);
            writeFile(folder + QStringLiteral("/library"), LargeBytes);
            bytes += LargeBytes;
        }
        for (int i = 0; i < SmallFiles; ++i) {
            const QString folder = source + QStringLiteral("/Contents/PlugIns/%1").arg(i % 20);
            QDir().mkpath(folder);
            writeFile(folder + QStringLiteral("/plugin%1").arg(i), SmallBytes);
            bytes += SmallBytes;
        }
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-R"), source, copy});
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_CompareCopy(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const QString difference
            = BundleTree::read(f.source).firstDifference(BundleTree::read(f.copy));
        if (!difference.isEmpty())
            state.SkipWithError(qPrintable(difference));
    }
    state.SetBytesProcessed(state.iterations() * 2 * f.bytes);
}

// Reference: the copy itself.
void BM_CopyTree(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString target = f.dir.filePath(QStringLiteral("again.app"));
    for (auto _ : state) {
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-R"), f.source, target});
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

// Reference: the SHA-1 of an image as large as the tree.
void BM_ImageSha1(benchmark::State &state)
{
    const QByteArray image(int(fixture().bytes), 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(image, QCryptographicHash::Sha1));
    state.SetBytesProcessed(state.iterations() * image.size());
}

} // namespace

// Wall-clock time: the copy runs in a process of its own.
BENCHMARK(BM_CompareCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageSha1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
