/*
 * Sets up the process for the fuzz targets, builds their fixed dispatch inputs and turns a broken
 * rule into an abort. start comes first, as it creates the folder that scratchFolder reads through
 * a pointer. decideAndCheck runs the dispatch decision and sends both file paths through
 * checkCachePath, which ends in check like the targets' own rules.
 */
#include "fuzzsupport.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

namespace {

QTemporaryDir *scratch = nullptr;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

// A name as the cache folder may hold it: one plain file name.
bool plainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(0));
}

// An empty path and the built-in icon and sound name no server file and pass at once. With
// "/cache/" as the folder, "/cache/fire.png" leaves "fire.png" and passes, while
// "/cache/../icon.png" leaves "../icon.png" and aborts on its slash.
void checkCachePath(const QString &path, const QString &cacheDir)
{
    if (path.isEmpty() || path == DispatchDecision::DefaultIcon
        || path == DispatchDecision::DefaultSound)
        return;
    check(path.startsWith(cacheDir) && plainFileName(path.mid(cacheDir.size())),
          "a server-given file name leads out of the cache folder");
}

} // namespace

void start(int *argc, char ***argv)
{
    // Static, so the application outlives this call. Qt keeps a reference to the argument count,
    // which must stay valid as long.
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(quiet);
    // In memory where the system offers it: the settings layer syncs every write.
    const QString memory = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(memory).isWritable() ? memory : QDir::tempPath();
    scratch = new QTemporaryDir(base + QStringLiteral("/jorvessen-fuzz.XXXXXX"));
    // Whatever a target stores goes into its own folder, never the user's.
    qputenv("HOME", scratch->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", scratch->path().toLocal8Bit());
}

QString scratchFolder()
{
    return scratch->path() + QLatin1Char('/');
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    // The result points into the fuzzer's buffer, so it must not be kept after the run that got
    // it.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
}

void check(bool holds, const char *rule)
{
    if (holds)
        return;
    // Written straight to stderr, since the quiet handler swallows Qt's own log.
    std::fprintf(stderr, "Broken rule: %s\n", rule);
    std::abort();
}

DispatchDecision::Inputs dispatchInputs()
{
    DispatchDecision::Inputs in;
    in.seen = [](const QString &initid) { return initid == QLatin1String("I-shown"); };
    alert_group fire;
    fire.id = QStringLiteral("G-fire");
    fire.icon = QStringLiteral("fire.png");
    fire.audio = QStringLiteral("fire.wav");
    alert_group silent;
    silent.id = QStringLiteral("G-silent");
    silent.silent = true;
    // Names with path parts, which must not reach the decision's paths as they stand:
    // checkCachePath aborts on them.
    alert_group odd;
    odd.id = QStringLiteral("G-odd");
    odd.icon = QStringLiteral("../icon.png");
    odd.audio = QStringLiteral("sub/dir.wav");
    in.groups = {fire, silent, odd};
    in.sites = {{QStringLiteral("S1"), QStringLiteral("North"), QStringLiteral("127.0.0.1:1")}};
    in.locations = {{QStringLiteral("L1"), QStringLiteral("Hall"), QStringLiteral("S1")}};
    in.cacheDir = QStringLiteral("/cache/");
    return in;
}

DispatchDecision decideAndCheck(const alert_info &alert, bool mini,
                                const DispatchDecision::Inputs &inputs)
{
    const DispatchDecision d = DispatchDecision::decide(alert, mini, inputs);
    checkCachePath(d.soundPath, inputs.cacheDir);
    checkCachePath(d.iconPath, inputs.cacheDir);
    return d;
}

} // namespace fuzzsupport
