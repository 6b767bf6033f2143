#include "core/deployment.h"
#include "logcapture.h"
#include "simserver.h"
#include "testenv.h"
#include "update/updater.h"
#include "update/updatesteps.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>

using Step = QPair<int, QString>;

// The whole update against the reference server, on a fake installed
// bundle in a folder whose name has blanks and characters the shell reads
// inside double quotes: progress, the new bundle beside the old
// one, the swap script's lines, and the script swapping the bundles and
// starting the new one; every failure leaves the installed bundle as it was.
class UpdaterTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void wholeUpdate();
    void failures_data();
    void failures();
    void filesThatCannotBeSaved_data();
    void filesThatCannotBeSaved();
    void earlierCopyIsReplaced();
    void scriptAfterAFailedCopy_data();
    void scriptAfterAFailedCopy();
    void deletedDuringTheRun();

private:
    bool offer(const QString &fault, const QString &app = "Jorvessen",
               const QString &version = "5.0.0.2");
    std::unique_ptr<Updater> makeUpdater();
    void installBundle(const QString &path, const QString &version);
    static QString readFile(const QString &path);
    static bool runScript(const QString &path);
    QString installedVersion() const
    {
        return readFile(bundle + "/Contents/Resources/version.txt");
    }
    QString startedWith() const { return readFile(bundle + "/Contents/MacOS/started.txt"); }

    TestEnv env;
    std::unique_ptr<SimServer> sim;
    QTemporaryDir dir;
    QString bundle;
    QString temp;
    QString volumes;
    updatedata offered;
    QList<Step> steps;
};

void UpdaterTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    const QString defaults = env.root() + "/trusted.ini";
    QVERIFY(sim->writeDefaultsFile(defaults));
    Deployment::setDefaultsFile(defaults);
}

void UpdaterTest::init()
{
    QVERIFY(sim->reset());
    const QString root = dir.path() + "/" + QTest::currentTestFunction();
    QDir(root).removeRecursively();
    bundle = root + "/My Apps $HOME `x`/Jorvessen.app";
    temp = root + "/tmp dir/";
    volumes = root + "/vol root/";
    QVERIFY(QDir().mkpath(temp));
    installBundle(bundle, "5.0.0.1");
    steps.clear();
}

void UpdaterTest::cleanupTestCase()
{
    Deployment::setDefaultsFile(QString());
}

// A bundle like the one the server's fake image holds: its executable
// notes its arguments in started.txt beside itself.
void UpdaterTest::installBundle(const QString &path, const QString &version)
{
    QVERIFY(QDir().mkpath(path + "/Contents/MacOS"));
    QVERIFY(QDir().mkpath(path + "/Contents/Resources"));
    QFile exe(path + "/Contents/MacOS/Jorvessen");
    QVERIFY(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$(dirname \"$0\")/started.txt\"\n");
    exe.setPermissions(exe.permissions() | QFile::ExeOwner);
    QFile info(path + "/Contents/Resources/version.txt");
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write(version.toUtf8() + "\n");
}

QString UpdaterTest::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool UpdaterTest::runScript(const QString &path)
{
    QProcess sh;
    sh.start("sh", {path});
    return sh.waitForFinished(20000) && sh.exitStatus() == QProcess::NormalExit;
}

bool UpdaterTest::offer(const QString &fault, const QString &app, const QString &version)
{
    const SimServer::Reply reply = sim->post("/control/update", {{"AutoUpdateClient", true},
                                                                 {"currentclientversion", version},
                                                                 {"fake_app", app},
                                                                 {"file_name", "Client 5.dmg"},
                                                                 {"volume_name", "Client Update"},
                                                                 {"fault", fault}});
    offered = updatedata();
    offered.autoUpdate = true;
    offered.updateAvailable = true;
    offered.macurl = sim->webUrl() + "/files/Client 5.dmg";
    offered.machash = reply.json.value("machash").toString();
    offered.currentclientversion = version;
    return reply.ok();
}

std::unique_ptr<Updater> UpdaterTest::makeUpdater()
{
    auto updater = std::make_unique<Updater>(offered, bundle, "Jorvessen", temp);
    updater->platform.volumeTool = JV_SOURCE_DIR "/scripts/jorvessen-volume";
    updater->platform.volumesRoot = volumes;
    updater->scriptPauseSeconds = 0;
    updater->probeTimeoutMs = 10000;
    updater->commandTimeoutMs = 20000;
    connect(updater.get(), &Updater::progress, this, [this](int amount, const QString &text) {
        steps.append({amount, text});
    });
    return updater;
}

void UpdaterTest::wholeUpdate()
{
    QVERIFY(offer(QString()));
    LogCapture log;
    const std::unique_ptr<Updater> updater = makeUpdater();
    QSignalSpy finished(updater.get(), &Updater::finished);
    QSignalSpy failed(updater.get(), &Updater::failed);
    QVERIFY(updater->run());

    QCOMPARE(steps, (QList<Step> {{12, "Downloading"},
                                  {24, "Finishing"},
                                  {36, "Unpacking"},
                                  {60, "Copying"},
                                  {96, "Completing"},
                                  {100, ""}}));
    QCOMPARE(failed.size(), 0);
    QCOMPARE(finished.size(), 1);
    const QString script = temp + "JCUP.sh";
    QCOMPARE(finished.first().first().toString(), script);
    QVERIFY(log.contains("Downloading update from " + offered.macurl));
    QVERIFY(log.contains("Saving shell script to file " + script));

    // The probe, then the download, of the name with its space.
    const QJsonArray seen = sim->requests("web");
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).toObject().value("method").toString(), QString("HEAD"));
    QCOMPARE(seen.at(1).toObject().value("method").toString(), QString("GET"));
    QCOMPARE(seen.at(1).toObject().value("path").toString(), QString("/files/Client 5.dmg"));
    QFile image(temp + "Client 5.dmg");
    QVERIFY(image.open(QIODevice::ReadOnly));
    QCOMPARE(updatesteps::sha1Hex(image.readAll()), offered.machash);

    // The new bundle beside the untouched old one; the volume is gone.
    const QString fresh = bundle + "_5.0.0.2.new";
    QCOMPARE(readFile(fresh + "/Contents/Resources/version.txt"), QString("5.0.0.2\n"));
    QCOMPARE(installedVersion(), QString("5.0.0.1\n"));
    QVERIFY(!QFileInfo::exists(volumes + "Client Update"));

    // Each path as one word in double quotes, "$" and "`" escaped.
    const auto word
        = [](QString path) { return "\"" + path.replace("$", "\\$").replace("`", "\\`") + "\""; };
    const QString exe = word(fresh + "/Contents/MacOS/Jorvessen");
    const QStringList expected {
        "",
        "#!/bin/sh",
        "sleep 0",
        "if [ -f " + exe + " ] && [ -x " + exe + " ]; then",
        "rm -r " + word(bundle),
        "mv " + word(fresh) + " " + word(bundle),
        "fi",
        word(bundle + "/Contents/MacOS/Jorvessen") + " n &",
        "rm -f " + word(script),
    };
    QCOMPARE(readFile(script).split('\n'), expected);

    // After the client quits: swapped, the new one started with "n".
    QVERIFY(runScript(script));
    QCOMPARE(installedVersion(), QString("5.0.0.2\n"));
    QVERIFY(!QFileInfo::exists(fresh));
    QVERIFY(!QFileInfo::exists(script));
    QTRY_COMPARE(startedWith(), QString("n\n"));
}

void UpdaterTest::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<int>("lastStep");

    const QString app = "Jorvessen";
    const QString version = "5.0.0.2";
    QTest::newRow("no 200 to HEAD") << "no_head" << app << version << "Download error"
                                    << "File not found on server" << 12;
    QTest::newRow("redirect") << "redirect" << app << version << "Download error"
                              << "File not found on server" << 12;
    QTest::newRow("no data") << "no_data" << app << version << "Filesystem error"
                             << "Failed download of update" << 24;
    QTest::newRow("hash in lower case")
        << "lowercase_hash" << app << version << "Could not verify file"
        << "Hash does not match" << 24;
    QTest::newRow("hash of other data") << "other_hash" << app << version << "Could not verify file"
                                        << "Hash does not match" << 24;
    QTest::newRow("no volume name")
        << "no_volume" << app << version << "Cant Unpack"
        << "ERROR: Bad file download. Cannot continue with update" << 36;
    QTest::newRow("image without our bundle") << ""
                                              << "Other" << version << "Filesystem error"
                                              << "New version was not copied" << 96;
    QTest::newRow("version naming a path") << "" << app << "../5.0.0.2"
                                           << "Download error"
                                           << "Update offer names no usable file or version" << 12;
}

// Each failure: its card text once, no script, and the installed bundle
// as it was. Nothing is mounted unless the hash matched.
void UpdaterTest::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, app);
    QFETCH(QString, version);
    QFETCH(QString, text);
    QFETCH(QString, logLine);
    QFETCH(int, lastStep);
    QVERIFY(offer(fault, app, version));
    LogCapture log;
    const std::unique_ptr<Updater> updater = makeUpdater();
    QSignalSpy finished(updater.get(), &Updater::finished);
    QSignalSpy failed(updater.get(), &Updater::failed);
    QVERIFY(!updater->run());

    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), text);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(steps.last().first, lastStep);
    QVERIFY2(log.contains(logLine), qPrintable(log.text()));
    QCOMPARE(installedVersion(), QString("5.0.0.1\n"));
    QVERIFY(QFileInfo(bundle + "/Contents/MacOS/Jorvessen").isExecutable());
    QVERIFY(!QFileInfo::exists(bundle + "_" + version + ".new"));
    QVERIFY(!QFileInfo::exists(temp + "JCUP.sh"));
    QVERIFY(!QFileInfo::exists(volumes + "Client Update"));
    const bool mounted = log.contains("jorvessen-volume\" mount");
    QCOMPARE(mounted, lastStep > 24);
}

void UpdaterTest::filesThatCannotBeSaved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("mounted");
    QTest::newRow("image") << "Client 5.dmg"
                           << "Update image could not be saved" << false;
    QTest::newRow("script") << "JCUP.sh"
                            << "Shell script could not be saved" << true;
}

// A folder standing where the file goes: the update fails rather than
// mount an image or leave a script it did not write.
void UpdaterTest::filesThatCannotBeSaved()
{
    QFETCH(QString, name);
    QFETCH(QString, logLine);
    QFETCH(bool, mounted);
    QVERIFY(QDir().mkpath(temp + name + "/in the way"));
    QVERIFY(offer(QString()));
    LogCapture log;
    const std::unique_ptr<Updater> updater = makeUpdater();
    QSignalSpy failed(updater.get(), &Updater::failed);
    QVERIFY(!updater->run());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QString("Filesystem error"));
    QVERIFY(log.contains(logLine));
    QCOMPARE(log.contains("jorvessen-volume\" mount"), mounted);
    QCOMPARE(installedVersion(), QString("5.0.0.1\n"));
}

// A new bundle left by an earlier update is replaced, not copied into.
void UpdaterTest::earlierCopyIsReplaced()
{
    const QString fresh = bundle + "_5.0.0.2.new";
    QVERIFY(QDir().mkpath(fresh + "/Contents/stale"));
    QVERIFY(offer(QString()));
    QVERIFY(makeUpdater()->run());
    QCOMPARE(readFile(fresh + "/Contents/Resources/version.txt"), QString("5.0.0.2\n"));
    QVERIFY(!QFileInfo::exists(fresh + "/Contents/stale"));
    QVERIFY(!QFileInfo::exists(fresh + "/Jorvessen.app"));
}

void UpdaterTest::scriptAfterAFailedCopy_data()
{
    QTest::addColumn<bool>("partialCopy");
    QTest::newRow("no new bundle") << false;
    QTest::newRow("new bundle without its executable") << true;
}

// The script swaps nothing unless the new bundle holds its executable, and
// starts the installed bundle again.
void UpdaterTest::scriptAfterAFailedCopy()
{
    QFETCH(bool, partialCopy);
    const QString fresh = updatesteps::newBundlePath(bundle, "5.0.0.2");
    if (partialCopy)
        QVERIFY(QDir().mkpath(fresh + "/Contents/Resources"));
    const QString script = updatesteps::scriptFilePath(temp);
    UpdatePlatform platform;
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(updatesteps::scriptText(bundle, fresh, script, "Jorvessen",
                                       platform.relaunchLine(bundle, "Jorvessen"), 0)
                   .toUtf8());
    file.close();

    QVERIFY(runScript(script));
    QCOMPARE(installedVersion(), QString("5.0.0.1\n"));
    QCOMPARE(QFileInfo::exists(fresh + "/Contents/Resources"), partialCopy);
    QTRY_COMPARE(startedWith(), QString("n\n"));
}

// Deleting the updater from one of its progress slots stops the run.
void UpdaterTest::deletedDuringTheRun()
{
    QVERIFY(offer(QString()));
    QPointer<Updater> updater = makeUpdater().release();
    connect(updater.data(), &Updater::progress, this, [&updater](int amount) {
        if (amount == 36)
            delete updater.data();
    });
    QVERIFY(!updater->run());
    QVERIFY(updater.isNull());
    QCOMPARE(steps.last().first, 36);
    QCOMPARE(installedVersion(), QString("5.0.0.1\n"));
}

QTEST_GUILESS_MAIN(UpdaterTest)
#include "test_updater.moc"
