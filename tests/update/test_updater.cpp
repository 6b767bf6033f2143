/*
 * Drives Updater::run() from an offer to a finished script. offer() has the simulated server
 * publish an image, with a fault if asked, and keeps the answer in offered; makeUpdater() builds
 * an updater from it on temporary paths and records its progress in steps, so offer() has to come
 * first. A failing run is judged by the text of its failed signal, by the log, and by what is left
 * on disk.
 */
#include "core/deployment.h"
#include "logcapture.h"
#include "simserver.h"
#include "testenv.h"
#include "testmounts.h"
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

using Step = QPair<int, QString>;

// The whole update against the reference server, on a fake installed
// bundle in a folder whose name has blanks and characters the shell reads
// inside double quotes: progress, the image checked by hash and signature,
// the new bundle copied and checked beside the old one, and the script it
// leaves swapping the bundles; every failure leaves the installed bundle as
// it was and no working folder behind.
class UpdaterTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void wholeUpdate_data();
    void wholeUpdate();
    void failures_data();
    void failures();
    void copyFailures_data();
    void copyFailures();
    void earlierCopyIsReplaced();
    void deletedDuringTheRun();

private:
    bool offer(const QString &fault, const QString &app = "Jorvessen",
               const QString &version = "5.0.0.2", int padding = 0);
    std::unique_ptr<Updater> makeUpdater();
    void installBundle(const QString &path, const QString &version);
    static QString readFile(const QString &path);
    // Not trimmed, so the versions compared with it end in a line break.
    QString installedVersion() const
    {
        return readFile(bundle + "/Contents/Resources/version.txt");
    }
    QString startedWith() const { return readFile(bundle + "/Contents/MacOS/started.txt"); }
    void lock(const QString &folder);
    void verifyNothingChanged(const QString &version = "5.0.0.2");

    TestEnv env;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<QTemporaryDir> dir;
    QString apps;
    QString bundle;
    QString temp;
    QString volumes;
    updatedata offered;
    // Filled by the connection that makeUpdater() sets up and emptied by init(), so it holds the
    // progress of one test or row.
    QList<Step> steps;
    // Folders with a mount or lock on them; cleanup() releases them all.
    QStringList locked;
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
    dir = std::make_unique<QTemporaryDir>();
    apps = dir->path() + "/My Apps $HOME `x`";
    bundle = apps + "/Jorvessen.app";
    // Ends in a slash, as does volumes, because names are appended to both without a separator.
    temp = dir->path() + "/tmp dir/";
    volumes = dir->path() + "/vol root/";
    QVERIFY(QDir().mkpath(temp));
    // The bundle itself is left to the tests: the "full disk" set-up has to mount its small disk
    // on this folder first.
    QVERIFY(QDir().mkpath(apps));
    steps.clear();
}

void UpdaterTest::cleanup()
{
    // The mounts go before the temporary folder, which could not be removed with them in place.
    for (const QString &folder : qAsConst(locked))
        testmounts::release(folder);
    locked.clear();
    dir.reset();
}

void UpdaterTest::cleanupTestCase()
{
    Deployment::setDefaultsFile(QString());
}

void UpdaterTest::lock(const QString &folder)
{
    QVERIFY2(testmounts::lock(folder), qPrintable(testmounts::unavailable()));
    // Reached only when the lock worked, so cleanup() releases just what was really locked.
    locked << folder;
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

// Tells the server what to publish and builds the matching offer: address and hash come from the
// server's reply, the version from the caller. An empty fault gives an intact update.
bool UpdaterTest::offer(const QString &fault, const QString &app, const QString &version,
                        int padding)
{
    // File and volume names hold a blank on purpose, so that address, download path and mount
    // point all have to cope with one.
    const SimServer::Reply reply = sim->post("/control/update", {{"AutoUpdateClient", true},
                                                                 {"currentclientversion", version},
                                                                 {"fake_app", app},
                                                                 {"fake_padding", padding},
                                                                 {"file_name", "Client 5.dmg"},
                                                                 {"volume_name", "Client Update"},
                                                                 {"fault", fault}});
    offered = updatedata();
    offered.autoUpdate = true;
    offered.updateAvailable = true;
    offered.macurl = reply.json.value("macurl").toString();
    offered.machash = reply.json.value("machash").toString();
    offered.currentclientversion = version;
    return reply.ok();
}

std::unique_ptr<Updater> UpdaterTest::makeUpdater()
{
    auto updater = std::make_unique<Updater>(offered, bundle, "Jorvessen", temp);
    // The volume tool comes from the source tree and mounts below the test's own folder, so no
    // real volume is touched.
    updater->platform.volumeTool = JV_SOURCE_DIR "/scripts/jorvessen-volume";
    updater->platform.volumesRoot = volumes;
    updater->probeTimeoutMs = 10000;
    updater->commandTimeoutMs = 20000;
    updater->logFile = dir->path() + "/jorvessen.log";
    updater->runningVersion = "5.0.0.1";
    // The connection goes with the updater, while steps stays behind and can be read after the
    // updater is gone.
    connect(updater.get(), &Updater::progress, this, [this](int amount, const QString &text) {
        steps.append({amount, text});
    });
    return updater;
}

// The installed bundle as it was, no copy beside it, no volume left and no
// working folder.
void UpdaterTest::verifyNothingChanged(const QString &version)
{
    QCOMPARE(installedVersion(), QString("5.0.0.1\n"));
    QVERIFY(QFileInfo(bundle + "/Contents/MacOS/Jorvessen").isExecutable());
    QVERIFY(!QFileInfo::exists(bundle + "_" + version + ".new"));
    QVERIFY(!QFileInfo::exists(volumes + "Client Update"));
    // Nothing at all may be left in the temporary folder, hidden entries aside, whatever the
    // working folder was called.
    QCOMPARE(QDir(temp).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void UpdaterTest::wholeUpdate_data()
{
    QTest::addColumn<bool>("keyNamed");
    QTest::addColumn<QString>("checkLine");
    QTest::newRow("signed") << true << "Update signature verified";
    QTest::newRow("no key named: hash alone")
        << false << "Update is not signed: only its SHA-1 hash is checked";
}

void UpdaterTest::wholeUpdate()
{
    QFETCH(bool, keyNamed);
    QFETCH(QString, checkLine);
    installBundle(bundle, "5.0.0.1");
    QVERIFY(offer(QString()));
    LogCapture log;
    const std::unique_ptr<Updater> updater = makeUpdater();
    // The updater comes with the server's key already set. Cleared, it neither fetches nor checks
    // a signature.
    if (!keyNamed)
        updater->publicKey.clear();
    QSignalSpy finished(updater.get(), &Updater::finished);
    QSignalSpy failed(updater.get(), &Updater::failed);
    // run() returns only when the update is ready or has failed, so steps and signals are complete
    // here without waiting.
    QVERIFY(updater->run());

    // The exact order, with nothing twice; the amounts are also what failures_data() uses to say
    // how far a run got.
    QCOMPARE(steps, (QList<Step> {{12, "Downloading"},
                                  {24, "Finishing"},
                                  {36, "Unpacking"},
                                  {60, "Copying"},
                                  {96, "Completing"},
                                  {100, ""}}));
    QCOMPARE(failed.size(), 0);
    QCOMPARE(finished.size(), 1);
    QVERIFY2(log.contains(checkLine), qPrintable(log.text()));

    // A fresh folder of the user's own holds the image, its signature and
    // the script.
    const QString folder = updater->workingFolder();
    QVERIFY(folder.startsWith(temp + "jorvessen-update-"));
    // Qt's permission flags take one hex digit for each class of user, so 0x0077 covers group and
    // others. Neither may have any right here, which is 0700 in the shell's terms.
    QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    const QString script = folder + "JCUP.sh";
    QCOMPARE(finished.first().first().toString(), script);
    QVERIFY(log.contains("Saving shell script to file " + script));
    QFile image(folder + "Client 5.dmg");
    QVERIFY(image.open(QIODevice::ReadOnly));
    // The file on disk is hashed again, so the image that was checked and the one that was saved
    // must be the same bytes.
    QCOMPARE(updatesteps::sha1Hex(image.readAll()), offered.machash);
    QCOMPARE(QFileInfo::exists(folder + "Client 5.dmg.sig"), keyNamed);

    // The probe, then the image and its signature, by the name with its space.
    QStringList seen;
    for (const QJsonValue &r : sim->requests("web"))
        seen << r.toObject().value("method").toString() + " "
                    + r.toObject().value("path").toString();
    // Compared as a whole list: the probe comes before the download, and without a key the
    // signature is not even asked for.
    QStringList expected {"HEAD /files/Client 5.dmg", "GET /files/Client 5.dmg"};
    if (keyNamed)
        expected << "GET /files/Client 5.dmg.sig";
    QCOMPARE(seen, expected);

    // The new bundle beside the untouched old one; the volume is gone.
    const QString fresh = bundle + "_5.0.0.2.new";
    QCOMPARE(readFile(fresh + "/Contents/Resources/version.txt"), QString("5.0.0.2\n"));
    // run() itself leaves the installed version alone; only the script, started below, swaps the
    // two.
    QCOMPARE(installedVersion(), QString("5.0.0.1\n"));
    QVERIFY(!QFileInfo::exists(volumes + "Client Update"));

    // After the client quits: swapped, the new one started with "n" and
    // reporting its start, the old one and the working folder gone.
    QProcess sh;
    // The empty second argument stands for the old process's id: there is no client to wait for.
    sh.start("sh", {script, ""});
    QVERIFY(sh.waitForFinished(30000));
    QCOMPARE(sh.exitCode(), 0);
    QCOMPARE(installedVersion(), QString("5.0.0.2\n"));
    QVERIFY(!QFileInfo::exists(fresh));
    QVERIFY(!QFileInfo::exists(bundle + "_5.0.0.1.old"));
    QVERIFY(!QFileInfo::exists(folder));
    // Read from the bundle now installed, so it is the new version that was started, once and with
    // these arguments. The folder already ends in a slash.
    QCOMPARE(startedWith(), "n --update-started=" + folder + "started\n");
    QVERIFY(readFile(dir->path() + "/jorvessen.log")
                .contains("Update script: The new version has started"));
}

void UpdaterTest::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<int>("lastStep");

    const QString app = "Jorvessen";
    const QString version = "5.0.0.2";
    // Left empty, so failures() keeps the key the updater came with. Inside this function the name
    // hides the member sim.
    const QString sim; // the server's own key
    QTest::newRow("no 200 to HEAD") << "no_head" << app << version << sim << "Download error"
                                    << "File not found on server" << 12;
    // A redirect is not followed: it counts as no file, like the missing 200 above.
    QTest::newRow("redirect") << "redirect" << app << version << sim << "Download error"
                              << "File not found on server" << 12;
    QTest::newRow("http address") << "http_url" << app << version << sim << "Download error"
                                  << "Update address is not https" << 12;
    QTest::newRow("no data") << "no_data" << app << version << sim << "Filesystem error"
                             << "Failed download of update" << 24;
    // The hash is right except for its letters' case, and the comparison does not forgive that.
    QTest::newRow("hash in lower case")
        << "lowercase_hash" << app << version << sim << "Could not verify file"
        << "Hash does not match" << 24;
    QTest::newRow("hash of other data")
        << "other_hash" << app << version << sim << "Could not verify file"
        << "Hash does not match" << 24;
    // From here on the hash matches, and only the signature stands between the download and the
    // mount.
    QTest::newRow("no signature") << "no_signature" << app << version << sim
                                  << "Could not verify file"
                                  << "Update signature could not be downloaded" << 24;
    QTest::newRow("bad signature")
        << "bad_signature" << app << version << sim << "Could not verify file"
        << "Update signature does not match" << 24;
    QTest::newRow("signature by a foreign key")
        << "foreign_signature" << app << version << sim << "Could not verify file"
        << "Update signature does not match" << 24;
    // The offer is intact here; the fault lies in the key the updater is given.
    QTest::newRow("key not usable") << "" << app << version << "bm90IGEga2V5"
                                    << "Could not verify file"
                                    << "Update public key is not a usable Ed25519 key" << 24;
    // The first row past the checks: the image is genuine, but mounting it yields no volume to
    // copy from.
    QTest::newRow("no volume name")
        << "no_volume" << app << version << sim << "Cant Unpack"
        << "ERROR: Bad file download. Cannot continue with update" << 36;
    // The image mounts and its signature is good, but it holds "Other" and not "Jorvessen", so the
    // copy finds no source.
    QTest::newRow("image without our bundle") << ""
                                              << "Other" << version << sim << "Filesystem error"
                                              << "New version could not be copied" << 60;
    // The version becomes part of file names beside the bundle, where "../" would lead to another
    // folder. It is refused at the first step, before anything is downloaded.
    QTest::newRow("version naming a path") << "" << app << "../5.0.0.2" << sim << "Download error"
                                           << "Update offer names no usable file or version" << 12;
}

// Each failure: its card text once, no script, and the installed bundle
// as it was. Nothing is mounted unless hash and signature matched, and
// nothing is fetched from an http address.
void UpdaterTest::failures()
{
    QFETCH(QString, fault);
    QFETCH(QString, app);
    QFETCH(QString, version);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, logLine);
    QFETCH(int, lastStep);
    installBundle(bundle, "5.0.0.1");
    QVERIFY(offer(fault, app, version));
    LogCapture log;
    std::unique_ptr<Updater> updater = makeUpdater();
    if (!key.isEmpty())
        updater->publicKey = key;
    QSignalSpy finished(updater.get(), &Updater::finished);
    QSignalSpy failed(updater.get(), &Updater::failed);
    QVERIFY(!updater->run());

    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), text);
    QCOMPARE(finished.size(), 0);
    // Tells where the run stopped, so a row cannot pass by failing earlier with the same card
    // text.
    QCOMPARE(steps.last().first, lastStep);
    QVERIFY2(log.contains(logLine), qPrintable(log.text()));
    // The volume tool's call in the log shows that a mount was tried. Rows ending at 12 or 24 must
    // not have it; those ending at 36 or 60 must.
    const bool mounted = log.contains("jorvessen-volume\" mount");
    QCOMPARE(mounted, lastStep > 24);
    // Not even the probe may have gone out.
    if (fault == "http_url")
        QCOMPARE(sim->requests("web").size(), 0);
    // Destroyed before looking at the disk, so whatever its destructor clears away counts too.
    updater.reset();
    verifyNothingChanged(version);
}

void UpdaterTest::copyFailures_data()
{
    // copyFailures() compares this name as text. One it does not know sets up nothing, and the row
    // then fails because the update succeeds.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("full disk during the copy") << "full disk"
                                               << "Filesystem error"
                                               << "New version could not be copied";
    // The copying tool reports success here, so only the check of the copy afterwards can find the
    // loss.
    QTest::newRow("copy silently cut short") << "cut copy"
                                             << "Filesystem error"
                                             << "New version was not copied whole";
    QTest::newRow("earlier copy that cannot be removed") << "stuck leftover"
                                                         << "Filesystem error"
                                                         << "Earlier copy could not be removed";
    QTest::newRow("earlier copy is a link") << "linked leftover"
                                            << "Filesystem error"
                                            << "Earlier copy is a symbolic link";
    QTest::newRow("no working folder") << "temp not writable"
                                       << "Filesystem error"
                                       << "Update working folder could not be made";
}

// The copy beside the installed bundle: whatever goes wrong with it, the
// update ends with "Filesystem error" and leaves no partial copy.
void UpdaterTest::copyFailures()
{
    QFETCH(QString, fixture);
    QFETCH(QString, text);
    QFETCH(QString, logLine);
    const QString fresh = bundle + "_5.0.0.2.new";
    const QString elsewhere = dir->path() + "/elsewhere";
    int padding = 0;
    if (fixture == "full disk") {
        if (!testmounts::unavailable().isEmpty())
            QSKIP(qPrintable("full disk needs a small file system: " + testmounts::unavailable()));
        // Mounted before the bundle is installed, since a mount on this folder hides what was in
        // it before.
        QVERIFY(testmounts::smallDisk(apps, 64));
        locked << apps;
        // A padding of 262144 makes the new bundle too big for the small disk, while the installed
        // one with its two short files still fits.
        padding = 256 * 1024;
    }
    installBundle(bundle, "5.0.0.1");
    if (fixture == "stuck leftover") {
        QVERIFY(QDir().mkpath(fresh + "/Contents/Frameworks"));
        QFile stuck(fresh + "/Contents/Frameworks/stuck");
        QVERIFY(stuck.open(QIODevice::WriteOnly));
        stuck.close();
        // A file in a read-only folder cannot be deleted, so clearing the earlier copy away fails
        // part of the way.
        lock(fresh + "/Contents/Frameworks");
    } else if (fixture == "linked leftover") {
        QVERIFY(QDir().mkpath(elsewhere));
        // The link stands where the new copy would go. Following it would put the copy, or the
        // removal, into a folder that is not the update's.
        QVERIFY(QFile::link(elsewhere, fresh));
    } else if (fixture == "temp not writable") {
        lock(temp);
    }
    QVERIFY(offer(QString(), "Jorvessen", "5.0.0.2", padding));
    LogCapture log;
    std::unique_ptr<Updater> updater = makeUpdater();
    if (fixture == "cut copy") {
        // A copying tool that reports success after losing a file's end.
        const QString tool = dir->path() + "/cutting-cp";
        QFile script(tool);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The tool is called with an option, the source and the target, so "$3" is the new copy.
        // Emptying its version file succeeds, and with it the whole script.
        script.write("#!/bin/sh\ncp \"$@\" && : >\"$3/Contents/Resources/version.txt\"\n");
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        // Closed here because the tool runs before this function ends: its text must be on disk
        // and the file no longer open for writing.
        script.close();
        updater->copyProgram = tool;
    }
    QSignalSpy failed(updater.get(), &Updater::failed);
    QVERIFY(!updater->run());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), text);
    QVERIFY2(log.contains(logLine), qPrintable(log.text()));
    updater.reset();
    QCOMPARE(installedVersion(), QString("5.0.0.1\n"));
    QVERIFY(!QFileInfo::exists(volumes + "Client Update"));
    if (fixture == "stuck leftover") {
        // What could not be removed is left as it was, which is why the installed version is
        // checked separately above.
        QVERIFY(QFileInfo::exists(fresh + "/Contents/Frameworks/stuck"));
    } else if (fixture == "linked leftover") {
        // Neither the link nor the folder it leads to has been removed.
        QVERIFY(QFileInfo(fresh).isSymLink());
        QVERIFY(QFileInfo(elsewhere).isDir());
    } else {
        // Whatever part of the copy was made has been removed again.
        QVERIFY(!QFileInfo::exists(fresh));
    }
}

// A new bundle left by an earlier update is replaced, not copied into.
void UpdaterTest::earlierCopyIsReplaced()
{
    installBundle(bundle, "5.0.0.1");
    const QString fresh = bundle + "_5.0.0.2.new";
    // A folder the new bundle does not have, so it shows whether anything of the earlier copy
    // survived.
    QVERIFY(QDir().mkpath(fresh + "/Contents/stale"));
    QVERIFY(offer(QString()));
    // The updater is a temporary and is gone after this statement; the new copy has to outlive it,
    // since the script still needs it.
    QVERIFY(makeUpdater()->run());
    QCOMPARE(readFile(fresh + "/Contents/Resources/version.txt"), QString("5.0.0.2\n"));
    QVERIFY(!QFileInfo::exists(fresh + "/Contents/stale"));
    // Copying a folder onto an existing one would put it inside, as "Jorvessen.app" below the
    // earlier copy.
    QVERIFY(!QFileInfo::exists(fresh + "/Jorvessen.app"));
}

// Deleting the updater from one of its progress slots stops the run.
void UpdaterTest::deletedDuringTheRun()
{
    installBundle(bundle, "5.0.0.1");
    QVERIFY(offer(QString()));
    // The slot below does the deleting, so no unique_ptr may still own the updater. The QPointer
    // turns null when that happens.
    QPointer<Updater> updater = makeUpdater().release();
    // Connected after the recorder in makeUpdater(), and slots run in the order they were
    // connected, so 36 is in steps before the updater goes.
    connect(updater.data(), &Updater::progress, this, [&updater](int amount) {
        if (amount == 36)
            delete updater.data();
    });
    // run() is still on the stack when its object is deleted: after the signal it has to notice
    // that and return false without touching its members.
    QVERIFY(!updater->run());
    QVERIFY(updater.isNull());
    QCOMPARE(steps.last().first, 36);
    // Image and signature were already downloaded at step 36, so this shows that deleting the
    // updater clears the working folder as well.
    verifyNothingChanged();
}

QTEST_GUILESS_MAIN(UpdaterTest)
#include "test_updater.moc"
