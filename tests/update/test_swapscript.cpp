#include "platform/updateplatform.h"
#include "testmounts.h"
#include "update/startedmarker.h"
#include "update/swapscript.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The script that swaps the bundles after the client has quit, run for real
// on fake bundles in a folder whose name holds blanks and characters the
// shell reads inside double quotes: it waits for the old process, installs
// the new version only when that one reports its start, and otherwise
// leaves (or puts back) the installed one and starts it. Every step is in
// the support log; the working folder is gone afterwards.
class SwapScriptTest : public QObject
{
    Q_OBJECT
public:
    // What the new version does when started: writes the marker, quits without writing it, or
    // cannot be started at all. Public because Q_DECLARE_METATYPE names it outside the class.
    enum class NewBundle { Reports, ExitsAtOnce, NoExecutable };

private slots:
    void init();
    void cleanup();
    void swap_data();
    void swap();
    void waitsForTheOldClient();
    void clientThatDoesNotQuit();
    void textQuotesEveryPath();

private:
    void makeBundle(const QString &path, const QString &version, bool reports);
    SwapScript script() const;
    bool writeScript(const SwapScript &s);
    static QString readFile(const QString &path);
    QString versionAt(const QString &bundle) const
    {
        return readFile(bundle + "/Contents/Resources/version.txt").trimmed();
    }
    // The versions started, with their arguments, one line each.
    QStringList launches() const { return readFile(launchFile).split('\n', Qt::SkipEmptyParts); }
    // Returns the member sh, so the caller must not delete it and can go on asking sh for its
    // state.
    QProcess *shell(const QString &script, const QString &oldPid);

    std::unique_ptr<QTemporaryDir> dir;
    QString apps;
    QString bundle;
    QString fresh;
    QString aside;
    QString folder;
    QString logFile;
    QString launchFile;
    QString locked;
    QProcess sh;
};

Q_DECLARE_METATYPE(SwapScriptTest::NewBundle)

void SwapScriptTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    apps = dir->path() + "/My Apps $HOME `x`";
    bundle = apps + "/Jorvessen.app";
    // Both names lie beside the bundle: fresh holds the version to install, aside is where the
    // installed one goes during the swap.
    fresh = bundle + "_5.0.0.2.new";
    aside = bundle + "_5.0.0.1.old";
    folder = dir->path() + "/work dir/";
    logFile = dir->path() + "/state/jorvessen.log";
    launchFile = dir->path() + "/launches.txt";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(dir->path() + "/state"));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    makeBundle(bundle, "5.0.0.1", true);
    locked.clear();
}

void SwapScriptTest::cleanup()
{
    // Released first, since nothing in a read-only folder could be deleted.
    if (!locked.isEmpty())
        testmounts::release(locked);
    dir.reset();
}

// A stand-in for the client: notes its version and arguments in the file
// the environment names and, when it `reports`, reports its start as the
// client does.
void SwapScriptTest::makeBundle(const QString &path, const QString &version, bool reports)
{
    QVERIFY(QDir().mkpath(path + "/Contents/MacOS"));
    QVERIFY(QDir().mkpath(path + "/Contents/Resources"));
    QFile exe(path + "/Contents/MacOS/Jorvessen");
    QVERIFY(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\necho \"" + version.toUtf8() + " $*\" >>\"$LAUNCHES\"\n");
    // "${a#*=}" cuts everything up to the first "=", so "--update-started=/w/started" gives
    // "/w/started", and ":" with a redirection creates that file empty.
    if (reports)
        exe.write("for a in \"$@\"; do case $a in --update-started=*) : >\"${a#*=}\";; esac; "
                  "done\n");
    exe.setPermissions(exe.permissions() | QFile::ExeOwner);
    QFile info(path + "/Contents/Resources/version.txt");
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write(version.toUtf8() + "\n");
}

SwapScript SwapScriptTest::script() const
{
    UpdatePlatform platform;
    SwapScript s;
    s.bundle = bundle;
    s.fresh = fresh;
    s.aside = aside;
    s.appFileName = "Jorvessen";
    s.folder = folder;
    s.scriptFile = folder + "JCUP.sh";
    s.startedFile = folder + "started";
    s.logFile = logFile;
    // Only the line for the new version carries the marker argument; the old one is started
    // without being asked to report.
    s.startOld = platform.relaunchLine(bundle, "Jorvessen");
    s.startNew = platform.relaunchLine(bundle, "Jorvessen", startedmarker::argument(s.startedFile));
    s.exitWaitSeconds = 10;
    // The 8 s also stand in the expected log line of swap_data(), so the two change together.
    s.startWaitSeconds = 8;
    return s;
}

QProcess *SwapScriptTest::shell(const QString &script, const QString &oldPid)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LAUNCHES", launchFile);
    sh.setProcessEnvironment(environment);
    sh.start("sh", {script, oldPid});
    return &sh;
}

bool SwapScriptTest::writeScript(const SwapScript &s)
{
    QFile file(s.scriptFile);
    // The file is closed on return, so the whole text is on disk before shell() runs it.
    return file.open(QIODevice::WriteOnly) && file.write(s.text().toUtf8()) > 0;
}

QString SwapScriptTest::readFile(const QString &path)
{
    QFile file(path);
    // A file that is not there reads as empty. That lets launches() be an empty list before
    // anything was started.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void SwapScriptTest::swap_data()
{
    QTest::addColumn<NewBundle>("newBundle");
    QTest::addColumn<bool>("earlierAside");
    QTest::addColumn<bool>("lockApps");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("new version reports its start")
        << NewBundle::Reports << false << false << true
        << "Update script: The new version has started: removing " + aside;
    QTest::newRow("earlier old version in the way")
        << NewBundle::Reports << true << false << true << "Update script: Removing " + aside;
    // The one failing row in which the new version gets as far as being launched, so two launches
    // are expected.
    QTest::newRow("new version exits at once: put back")
        << NewBundle::ExitsAtOnce << false << false << false
        << "Update script: The new version did not report its start within 8 s: putting the "
           "installed version back";
    QTest::newRow("new version without executable")
        << NewBundle::NoExecutable << false << false << false
        << "Update script: The new version has no executable: the installed version stays";
    QTest::newRow("installed version cannot be moved")
        << NewBundle::Reports << false << true << false
        << "Update script: The installed version could not be moved aside: the installed "
           "version stays";
}

void SwapScriptTest::swap()
{
    QFETCH(NewBundle, newBundle);
    QFETCH(bool, earlierAside);
    QFETCH(bool, lockApps);
    QFETCH(bool, installed);
    QFETCH(QString, logLine);
    // A folder with the bundle's shape but no Contents/MacOS, so there is nothing to start.
    if (newBundle == NewBundle::NoExecutable)
        QVERIFY(QDir().mkpath(fresh + "/Contents/Resources"));
    else
        makeBundle(fresh, "5.0.0.2", newBundle == NewBundle::Reports);
    if (earlierAside)
        makeBundle(aside, "5.0.0.0", true);
    const SwapScript s = script();
    QVERIFY(writeScript(s));
    // Locked last, because the bundles above could not be made in a read-only folder.
    if (lockApps) {
        QVERIFY2(testmounts::lock(apps), qPrintable(testmounts::unavailable()));
        locked = apps;
    }

    // The empty process id means there is no old client to wait for. The 30 s leave room for the 8
    // s the script may wait for a report.
    QVERIFY(shell(s.scriptFile, "")->waitForFinished(30000));
    QCOMPARE(sh.exitCode(), installed ? 0 : 1);

    const QString log = readFile(logFile);
    QVERIFY2(log.contains(logLine), qPrintable(log));
    // The script lies in this folder itself, so its last work includes removing its own file.
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!QFileInfo::exists(aside));
    QStringList started;
    if (installed) {
        QCOMPARE(versionAt(bundle), QString("5.0.0.2"));
        QVERIFY(!QFileInfo::exists(fresh));
        started << "5.0.0.2 n --update-started=" + s.startedFile;
    } else {
        QCOMPARE(versionAt(bundle), QString("5.0.0.1"));
        if (newBundle == NewBundle::ExitsAtOnce)
            started << "5.0.0.2 n --update-started=" + s.startedFile;
        started << "5.0.0.1 n";
        // What could not be installed is not left beside it, unless it
        // could not even be moved.
        QCOMPARE(QFileInfo::exists(fresh), lockApps);
    }
    // Polled, as a started client may note its launch only after the script has ended.
    QTRY_COMPARE(launches(), started);
}

// The swap starts only once the old process is gone, however long it takes.
void SwapScriptTest::waitsForTheOldClient()
{
    makeBundle(fresh, "5.0.0.2", true);
    // Any process will do as the old client, since the script knows it by its id alone.
    QProcess old;
    old.start("sleep", {"60"});
    QVERIFY(old.waitForStarted());
    const SwapScript s = script();
    QVERIFY(writeScript(s));
    const qint64 oldPid = old.processId();
    QVERIFY(shell(s.scriptFile, QString::number(oldPid))->waitForStarted());
    // Long enough for a script that did not wait to have moved or launched something; the three
    // checks below show that it has not.
    QTest::qWait(1500);
    QCOMPARE(sh.state(), QProcess::Running);
    QCOMPARE(versionAt(bundle), QString("5.0.0.1"));
    QVERIFY(launches().isEmpty());

    old.kill();
    // A killed child keeps its process id until its parent has collected it, so this comes before
    // the wait for the script.
    QVERIFY(old.waitForFinished());
    QVERIFY(sh.waitForFinished(30000));
    QCOMPARE(sh.exitCode(), 0);
    QCOMPARE(versionAt(bundle), QString("5.0.0.2"));
    const QString log = readFile(logFile);
    QVERIFY(log.contains(
        QString("Update script: Waiting for the client (process %1) to quit").arg(oldPid)));
}

// An old client that does not quit in time keeps running as it was: the
// script changes nothing and starts nothing.
void SwapScriptTest::clientThatDoesNotQuit()
{
    makeBundle(fresh, "5.0.0.2", true);
    QProcess old;
    old.start("sleep", {"60"});
    QVERIFY(old.waitForStarted());
    SwapScript s = script();
    // 1 s against a process that sleeps for 60, so the script gives up while the old client still
    // runs.
    s.exitWaitSeconds = 1;
    QVERIFY(writeScript(s));
    QVERIFY(shell(s.scriptFile, QString::number(old.processId()))->waitForFinished(30000));
    QCOMPARE(sh.exitCode(), 1);
    QVERIFY(
        readFile(logFile).contains("Update script: The client did not quit: nothing was changed"));
    QCOMPARE(versionAt(bundle), QString("5.0.0.1"));
    // Unlike after a failed swap, the new version stays where it was, because the script had not
    // begun to change anything.
    QCOMPARE(versionAt(fresh), QString("5.0.0.2"));
    QVERIFY(launches().isEmpty());
    old.kill();
    old.waitForFinished();
}

// Every path is one word in double quotes, "$" and "`" escaped.
void SwapScriptTest::textQuotesEveryPath()
{
    const QStringList lines = script().text().split('\n');
    // The text opens with a line break, so the interpreter line is the second one; shell() names
    // sh itself and does not depend on it.
    QCOMPARE(lines.first(), QString());
    QCOMPARE(lines.at(1), QString("#!/bin/sh"));
    QVERIFY(lines.contains("bundle=" + UpdatePlatform::scriptArgument(bundle)));
    // The same line spelled out by hand, so an error in scriptArgument() cannot hide behind the
    // check before: "$HOME" must appear as "\$HOME".
    QVERIFY(lines.contains("bundle=\"" + dir->path() + "/My Apps \\$HOME \\`x\\`/Jorvessen.app\""));
    QVERIFY(!script().text().endsWith('\n'));
}

QTEST_GUILESS_MAIN(SwapScriptTest)
#include "test_swapscript.moc"
