#include "comms/apicalls.h"
#include "comms/clientcomm.h"
#include "core/deployment.h"
#include "core/paths.h"
#include "core/supportlog.h"
#include "core/svar.h"
#include "logcapture.h"
#include "platform/credentialstore.h"
#include "platform/refreshticket.h"
#include "session/MainWindow.h"
#include "settings/settings.h"
#include "simserver.h"
#include "testenv.h"
#include "testmounts.h"
#include "update/installrights.h"
#include "update/updater.h"
#include "whenready.h"
#include "windowcards.h"
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// The software update from the offer to the new version running, through
// the window as a user sees it: a client installed in a bundle of its own
// (a stand-in whose running process is this test) logs in to the reference
// server, which offers a signed image; the user answers the cards, and on
// OK the swap script runs for real once the "old process" has ended. Each
// row ends with what the user saw, its log line, and either the new version
// running with the old bundle gone, or the old bundle intact and running.
class AppUpdateTest : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        NotOffered, // no card at all; the client runs on
        Refused,    // card 11 with its text
        Failed,     // card 13 ends with its failure text; the client runs on
        RolledBack, // OK pressed; the old bundle back in place and started
        Installed,  // OK pressed; the new version running, the old one gone
    };

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void wholePath_data();
    void wholePath();

private:
    void installOldBundle(const QString &defaultsExtra);
    void logInAlice();
    settings *visibleCard(int number) const;
    void click(settings *card, const char *button);
    void launch(const QString &program, const QStringList &arguments);
    static QString readFile(const QString &path);
    QString bundleFile(const QString &inContents) const
    {
        return readFile(bundle + "/Contents/" + inContents);
    }
    QStringList imageRequests() const;

    // Declared first, so it is constructed before the other members and destroyed after them.
    TestEnv env;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<QTemporaryDir> dir;
    QString apps;
    QString bundle;
    // Folders mounted or locked by a row; cleanup has to release them before the row's folder can
    // be removed.
    QStringList mounted;
    // Held here so that they live on after the helper that made them returns.
    QList<std::shared_ptr<WhenReady>> answers;
    // One entry per launch, the program first and then its arguments.
    QList<QStringList> launches;
    // The status of each request to end the client; empty means it kept running.
    QList<int> exits;
    // The old client's process as the script sees it, and the script.
    QProcess oldClient;
    QProcess script;
    // Owned by this object and deleted in cleanup.
    MainWindow *window = nullptr;
};

// Lets an Outcome be stored in a QVariant, as a column of test data needs. It has to stand outside
// the class and after the enum's definition.
Q_DECLARE_METATYPE(AppUpdateTest::Outcome)

void AppUpdateTest::initTestCase()
{
    // The server is shared by all rows, and init resets it between them.
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    // The hooks are static and set once. They capture this object, not the values of a row, so
    // they find the folder and processes of the row that is running when they are called.
    MainWindow::launcher = [this](const QString &program, const QStringList &arguments) {
        launch(program, arguments);
        return true;
    };
    // The old client ends: the stand-in process the script waits for goes.
    MainWindow::terminator = [this](int status) {
        exits << status;
        oldClient.kill();
        // Waiting also reaps the process. Until then its id still exists, and the script could
        // take it for a running client.
        oldClient.waitForFinished();
    };
    Updater::made = [this](Updater &updater) {
        // Read at the time of the call, because init makes a new folder for each row.
        updater.platform.volumesRoot = dir->path() + "/volumes/";
        updater.probeTimeoutMs = 10000;
        updater.commandTimeoutMs = 20000;
        // The log line expected by the rolled-back row names these 10 s, so the two must change
        // together.
        updater.newClientStartSeconds = 10;
    };
    // The answer is fixed, so the result does not depend on the network of the machine that runs
    // the test.
    SessionControl::linkPrepared
        = [](clientcomm *link) { link->setNetworkCheck([]() { return true; }); };
}

void AppUpdateTest::init()
{
    // Server, stores, credentials, ticket and the svar globals all outlast a row, so they are
    // cleared before the next one begins.
    QVERIFY(sim->reset());
    env.resetStores();
    CredentialStore::instance().reset();
    refreshticket::save(QString());
    svar::api->reset();
    svar::reset();
    dir = std::make_unique<QTemporaryDir>();
    // The blank in the folder name puts the quoting of paths to the test in the rows that run the
    // script.
    apps = dir->path() + "/My Apps";
    bundle = apps + "/Jorvessen.app";
    QVERIFY(QDir().mkpath(apps));
    // The running client keeps its support log there, where the script adds
    // its steps.
    QVERIFY(QDir().mkpath(SupportLog::defaultFolder()));
    // A row looks for its line in this file, so lines of an earlier row must not be left in it.
    QFile::remove(SupportLog::defaultFolder() + "/" + SupportLog::fileName());
    // Starts from a new object and then fixes the two facts that depend on the machine: a test run
    // by root still counts as a normal user, and the package list is a file that does not exist
    // until the package row writes it.
    InstallRights::current() = InstallRights();
    InstallRights::current().runningAsRoot = false;
    InstallRights::current().packageFileList = dir->path() + "/jorvessen.list";
    launches.clear();
    exits.clear();
}

// Qt Test runs this after a failed row too, so it must cope with a row that stopped halfway, with
// no window or with the script still waiting.
void AppUpdateTest::cleanup()
{
    // The answers look at `window` in their conditions, so they go before it is deleted.
    answers.clear();
    delete window;
    window = nullptr;
    // Gives events still queued after the window's end a turn while the row's folder exists.
    QTest::qWait(20);
    // If the row stopped early, the script may still be waiting for this process; ending it first
    // lets the script finish within the wait below.
    oldClient.kill();
    oldClient.waitForFinished();
    script.waitForFinished(30000);
    // Must come before the folder is removed: a mounted or locked folder cannot be deleted.
    for (const QString &folder : qAsConst(mounted))
        testmounts::release(folder);
    mounted.clear();
    paths::setExecutable(QString());
    dir.reset();
}

void AppUpdateTest::cleanupTestCase()
{
    Deployment::setDefaultsFile(QString());
    InstallRights::current() = InstallRights();
    Updater::made = nullptr;
}

// The installed client: a bundle with the administrator's defaults naming
// this server (and its signing key), the image tool, and an executable
// that notes how it was started. This process runs as if from there.
void AppUpdateTest::installOldBundle(const QString &defaultsExtra)
{
    QVERIFY(QDir().mkpath(bundle + "/Contents/MacOS"));
    QVERIFY(QDir().mkpath(bundle + "/Contents/Resources"));
    QFile exe(bundle + "/Contents/MacOS/Jorvessen");
    QVERIFY(exe.open(QIODevice::WriteOnly));
    // Adds a line with its arguments to started.txt beside itself, so a start with the single
    // argument n leaves "n". The checks read this file to tell which bundle was started and how.
    exe.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$(dirname \"$0\")/started.txt\"\n");
    // A newly written file is not executable, and the script could not start it.
    exe.setPermissions(exe.permissions() | QFile::ExeOwner);
    exe.close();
    QVERIFY(QFile::copy(JV_SOURCE_DIR "/scripts/jorvessen-volume",
                        bundle + "/Contents/MacOS/jorvessen-volume"));
    QFile version(bundle + "/Contents/Resources/version.txt");
    QVERIFY(version.open(QIODevice::WriteOnly));
    version.write("5.0.0.1\n");
    version.close();
    // wholePath passes its fixture name in whatever it is. Two names change the defaults; with the
    // others `extra` stays empty and the server's own values stand.
    QVariantMap extra;
    if (defaultsExtra == "no key")
        extra.insert("update_public_key", "");
    else if (defaultsExtra == "downgrades allowed")
        extra.insert("update_allow_downgrade", "true");
    QVERIFY(sim->writeDefaultsFile(bundle + "/Contents/Resources/jconfig.ini", extra));
    // Done once the files are there: from now on paths derived from the executable lead into this
    // bundle.
    paths::setExecutable(bundle + "/Contents/MacOS/Jorvessen");
    Deployment::setDefaultsFile(QString());
}

// The script starts for real; the process it waits for stands in for this
// one, which a test cannot end.
void AppUpdateTest::launch(const QString &program, const QStringList &arguments)
{
    // Recorded before the check below, so an unexpected command also shows up in the launches that
    // wholePath compares.
    launches << (QStringList(program) + arguments);
    if (program != "sh" || arguments.size() != 2)
        return;
    // Ends by itself after 60 s, so a script is not left waiting for good if the terminator is not
    // called.
    oldClient.start("sleep", {"60"});
    QVERIFY(oldClient.waitForStarted());
    script.start("sh", {arguments.at(0), QString::number(oldClient.processId())});
    QVERIFY(script.waitForStarted());
}

// A missing file reads as empty text, which lets the checks poll for a file that is not written
// yet.
QString AppUpdateTest::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The method is kept with the path, so a request of any kind for a file under /files/ shows up,
// not just a download.
QStringList AppUpdateTest::imageRequests() const
{
    QStringList seen;
    for (const QJsonValue &r : sim->requests("web")) {
        const QString path = r.toObject().value("path").toString();
        if (path.startsWith("/files/"))
            seen << r.toObject().value("method").toString() + " " + path;
    }
    return seen;
}

settings *AppUpdateTest::visibleCard(int number) const
{
    return windowcards::visible(window, number);
}

void AppUpdateTest::click(settings *card, const char *button)
{
    windowcards::click(card, button);
}

// Alice logs in at her remembered location; the offer comes at the end of
// the setup.
void AppUpdateTest::logInAlice()
{
    // With a location remembered, the login form is the one card that needs an answer here.
    svar::np_us.setValue("u_remloc", "site-north~North Campus~loc-n-reception~Reception");
    window = new MainWindow();
    // Must be set up before start(), since the login happens while start() is running; the state
    // is compared right after it without waiting.
    answers << std::make_shared<WhenReady>(
        [this]() { return visibleCard(17) != nullptr; },
        [this]() { windowcards::typeLogin(visibleCard(17), "alice", "alice-pw", "DEMO", false); });
    window->start();
    QCOMPARE(window->session()->state(), SessionControl::State::Ready);
}

void AppUpdateTest::wholePath_data()
{
    // `fault` and `version` shape the server's offer, `fixture` changes the installation or its
    // defaults, and `text` is what the final card must say. `logLine` need only be contained in
    // the log, so it may be the beginning of a line.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logLine");

    const QString v = "5.0.0.2";
    const QString denied = "Could not verify file";
    // The line comes from the script, so it also proves that the script got as far as seeing the
    // new version start.
    QTest::newRow("signed and newer: installed")
        << "" << v << "" << Outcome::Installed << "Downloaded! Press OK to install."
        << "Update script: The new version has started: removing ";
    // The four rows from here differ in the server's fault alone and stop before anything is
    // installed. The card's text is general; the log line tells the reason.
    QTest::newRow("unsigned with a key configured")
        << "no_signature" << v << "" << Outcome::Failed << denied
        << "Update signature could not be downloaded";
    QTest::newRow("bad signature") << "bad_signature" << v << "" << Outcome::Failed << denied
                                   << "Update signature does not match";
    QTest::newRow("foreign key") << "foreign_signature" << v << "" << Outcome::Failed << denied
                                 << "Update signature does not match";
    QTest::newRow("http URL") << "http_url" << v << "" << Outcome::Failed << "Download error"
                              << "Update address is not https";
    // The log names the offered version first and the installed one second. No card appears, so
    // `text` stays empty and is not compared.
    QTest::newRow("older version") << ""
                                   << "5.0.0.0"
                                   << "" << Outcome::NotOffered << ""
                                   << "Offered version is not newer than the running one "
                                      "5.0.0.0 5.0.0.1";
    QTest::newRow("full disk during the copy")
        << "" << v << "full disk" << Outcome::Failed << "Filesystem error"
        << "New version could not be copied";
    QTest::newRow("a file that cannot be removed")
        << "" << v << "stuck leftover" << Outcome::Failed << "Filesystem error"
        << "Earlier copy could not be removed";
    // The download succeeds, so the card says the same as for an installed update; the failure
    // shows only after OK, when the new bundle ends without reporting.
    QTest::newRow("new bundle exits at once: rolled back")
        << "" << v << "exits at once" << Outcome::RolledBack << "Downloaded! Press OK to install."
        << "Update script: The new version did not report its start within 10 s: putting the "
           "installed version back";
    // What the administrator's defaults and the installation decide.
    QTest::newRow("unsigned without a key: the hash alone")
        << "" << v << "no key" << Outcome::Installed << "Downloaded! Press OK to install."
        << "Update is not signed: only its SHA-1 hash is checked";
    // The same older version as in the row above that gets no offer; the changed default alone
    // turns it into an installation.
    QTest::newRow("older version, downgrades allowed")
        << ""
        << "5.0.0.0"
        << "downgrades allowed" << Outcome::Installed << "Downloaded! Press OK to install."
        << "Update script: The new version has started";
    QTest::newRow("bundle not writable")
        << "" << v << "bundle locked" << Outcome::Refused
        << "A new update to Jorvessen is available!\n\nPlease contact your administrator."
        << "User account does not have permission to update";
    QTest::newRow("bundle of the Debian package")
        << "" << v << "package" << Outcome::Refused
        << "A new update to Jorvessen is available!\n\nIt is installed through the system's "
           "package manager."
        << "Updates of this client come through the system's package manager";
    // Gives the same card and log line as the package row, though here no package list exists.
    QTest::newRow("running as root")
        << "" << v << "root" << Outcome::Refused
        << "A new update to Jorvessen is available!\n\nIt is installed through the system's "
           "package manager."
        << "Updates of this client come through the system's package manager";
}

void AppUpdateTest::wholePath()
{
    QFETCH(QString, fault);
    QFETCH(QString, version);
    QFETCH(QString, fixture);
    QFETCH(Outcome, outcome);
    QFETCH(QString, text);
    QFETCH(QString, logLine);
    const QString fresh = bundle + "_" + version + ".new";
    // Mounted before the bundle is installed: a mount hides what the folder held, and the bundle
    // must lie on the small disk itself.
    if (fixture == "full disk") {
        if (!testmounts::unavailable().isEmpty())
            QSKIP(qPrintable("full disk needs a small file system: " + testmounts::unavailable()));
        QVERIFY(testmounts::smallDisk(apps, 64));
        mounted << apps;
    }
    installOldBundle(fixture);
    // Leaves a file at the place the new version needs. The folder is locked last, since nothing
    // could be put into it afterwards.
    if (fixture == "stuck leftover") {
        QVERIFY(QDir().mkpath(fresh + "/Contents/Frameworks"));
        QFile stuck(fresh + "/Contents/Frameworks/stuck");
        QVERIFY(stuck.open(QIODevice::WriteOnly));
        stuck.close();
        QVERIFY2(testmounts::lock(fresh + "/Contents/Frameworks"),
                 qPrintable(testmounts::unavailable()));
        mounted << fresh + "/Contents/Frameworks";
    } else if (fixture == "bundle locked") {
        // Locked after installOldBundle, which has to write into it.
        QVERIFY2(testmounts::lock(bundle), qPrintable(testmounts::unavailable()));
        mounted << bundle;
    } else if (fixture == "package") {
        // The list names the bundle's executable, which marks it as belonging to the package.
        QFile list(InstallRights::current().packageFileList);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(QFile::encodeName(bundle + "/Contents/MacOS/Jorvessen\n"));
    } else if (fixture == "root") {
        InstallRights::current().runningAsRoot = true;
    }
    // The offer has to stand before the login, because it arrives at the end of the setup that the
    // login starts.
    QVERIFY(sim->post("/control/update",
                      {{"AutoUpdateClient", true},
                       {"currentclientversion", version},
                       {"fake_app", "Jorvessen"},
                       {"fake_start", fixture == "exits at once" ? "exit" : "report"},
                       {"fake_padding", fixture == "full disk" ? 256 * 1024 : 0},
                       {"file_name", "Jorvessen " + version + ".dmg"},
                       {"fault", fault}})
                .ok());

    // Created before the login, so lines written during the setup are caught too.
    LogCapture log;
    logInAlice();
    // Card 11 is the refusal and card 12 the prompt. The one that does not belong to the outcome
    // must be absent: 12 for a refusal, 11 for the others.
    QVERIFY(!visibleCard(outcome == Outcome::Refused ? 12 : 11));
    if (outcome == Outcome::NotOffered) {
        QVERIFY(!visibleCard(12));
    } else if (outcome == Outcome::Refused) {
        settings *card = visibleCard(11);
        QVERIFY(card);
        QCOMPARE(card->findChild<QLabel *>("label_11")->text(), text);
        click(card, "NewUpdateNo_dismiss");
    } else {
        settings *prompt = visibleCard(12);
        QVERIFY(prompt);
        click(prompt, "updateInstall");
        settings *progress = nullptr;
        QTRY_VERIFY((progress = visibleCard(13)) != nullptr);
        auto *ok = progress->findChild<QPushButton *>("UpdateOKButton");
        // OK becomes enabled after a failure as well as after a success, so it marks the end of
        // the work in both cases.
        QTRY_VERIFY_WITH_TIMEOUT(ok->isEnabled(), 30000);
        auto *status = progress->findChild<QLabel *>("statusLabel");
        auto *done = progress->findChild<QLabel *>("updateDoneLabel");
        QVERIFY(done->isVisible());
        // A failure puts its text into the status label, a success into the label for the finished
        // download.
        if (outcome == Outcome::Failed) {
            QCOMPARE(status->text(), text);
            QVERIFY(progress->findChild<QLabel *>("UpdateFailLabel")->isVisible());
        } else {
            QCOMPARE(done->text(), text);
            QVERIFY(!progress->findChild<QLabel *>("UpdateFailLabel")->isVisible());
        }
        // After a failure this leaves the client running; after a success it starts the script and
        // ends the client, which the records below tell apart.
        click(progress, "UpdateOKButton");
    }

    if (outcome == Outcome::Installed || outcome == Outcome::RolledBack) {
        // OK ran the script, which waited for this client to end.
        QCOMPARE(launches.size(), 1);
        QCOMPARE(launches.first().first(), QString("sh"));
        QCOMPARE(launches.first().last(), QString::number(QCoreApplication::applicationPid()));
        // Exactly one request to end, with status 0.
        QCOMPARE(exits, QList<int> {0});
        // The limit has to be longer than the 10 s that the script gives a new version before it
        // puts the old one back.
        QVERIFY(script.waitForFinished(30000));
        const QString scriptLog
            = readFile(SupportLog::defaultFolder() + "/" + SupportLog::fileName());
        // The line may come from the script's file or from the client itself: the row without a
        // key expects one that the client writes while checking the download.
        QVERIFY2(scriptLog.contains(logLine) || log.contains(logLine), qPrintable(scriptLog));
        // Element 1 is the script's path; the folder it was started from must be gone once it has
        // ended.
        QVERIFY(!QFileInfo::exists(QFileInfo(launches.first().at(1)).absolutePath()));
    } else {
        // The client never quit: the old bundle is the one running.
        QVERIFY2(log.contains(logLine), qPrintable(log.text()));
        QVERIFY(launches.isEmpty());
        QVERIFY(exits.isEmpty());
        QCOMPARE(window->session()->state(), SessionControl::State::Ready);
    }
    // Holds for all outcomes: the old bundle set aside during the swap is either removed after
    // success or moved back.
    QVERIFY(!QFileInfo::exists(bundle + "_5.0.0.1.old"));
    if (outcome == Outcome::Installed) {
        QCOMPARE(bundleFile("Resources/version.txt"), version + "\n");
        // The argument after n shows that this start came from an update. It is polled because the
        // new bundle runs on its own and may write the file a little later.
        QTRY_VERIFY(bundleFile("MacOS/started.txt").startsWith("n --update-started="));
        QVERIFY(!QFileInfo::exists(fresh));
    } else {
        // The old version is still at its place and can be started, whether it was left alone or
        // put back.
        QCOMPARE(bundleFile("Resources/version.txt"), QString("5.0.0.1\n"));
        QVERIFY(QFileInfo(bundle + "/Contents/MacOS/Jorvessen").isExecutable());
        // A failed update removes its copy; it stays only in the row where a locked folder keeps
        // it from being removed.
        QCOMPARE(QFileInfo::exists(fresh), fixture == "stuck leftover");
    }
    // The old bundle is started again with n alone, without the argument that asks a new version
    // to report.
    if (outcome == Outcome::RolledBack)
        QTRY_COMPARE(bundleFile("MacOS/started.txt"), QString("n\n"));
    // Nothing fetched from an http address; no image before the prompt.
    if (fault == "http_url" || outcome == Outcome::NotOffered || outcome == Outcome::Refused)
        QCOMPARE(imageRequests(), QStringList());
}

QTEST_MAIN(AppUpdateTest)
#include "test_appupdate.moc"
