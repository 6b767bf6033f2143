// The client under a systemd user manager, in the service its start at
// login writes: a crash or a kill brings it back, a deliberate exit does
// not, and a client that starts itself again keeps the service. The user's
// own manager where one runs (its socket in $XDG_RUNTIME_DIR or
// /run/user/UID); as root without one (a container) a manager of the test's
// own, in the test's mount namespace, where a tmpfs over /run/systemd tells
// it that systemd runs the machine. Elsewhere there is nothing to try, and
// the test says so.
#include "clientprocess.h"
#include "platform/autostart.h"
#include "simserver.h"
#include "testenv.h"
#include "testmounts.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <unistd.h>

class RestartTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void comesBackAfterAKill_data();
    void comesBackAfterAKill();
    void deliberateExitStaysAnExit_data();
    void deliberateExitStaysAnExit();
    void failureComesBack();
    void relaunchKeepsTheService();

private:
    // Starts a user manager of the test's own; empty when it runs, else why not.
    QString startOwnManager();
    // The client started by the manager with `arguments`, in a bundle and
    // home of its own.
    void startService(const QVariantMap &presets, const QStringList &arguments);
    QString systemctl(const QStringList &arguments, int *status = nullptr) const;
    QString property(const char *name) const;
    qint64 mainPid() const { return property("MainPID").toLongLong(); }
    int registered() const;
    QString clientOutput() const;

    TestEnv env;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<ClientProcess> client;
    QString runtime; // the manager's runtime folder
    QString unit;    // the service's name, this test's own
    QTemporaryDir ownRuntime;
    QProcess ownManager;
};

static const QString NorthReception
    = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");
static const QVariantMap Station {{"receive_only", "true"},
                                  {"stat_loc", "true"},
                                  {"stat_loc_guid", NorthReception}};

void RestartTest::initTestCase()
{
    for (const QString &folder :
         {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/%1").arg(getuid())}) {
        if (!folder.isEmpty() && QFileInfo::exists(folder + "/systemd/private")) {
            runtime = folder;
            break;
        }
    }
    const QString why = runtime.isEmpty() ? startOwnManager() : QString();
    if (!why.isEmpty())
        QSKIP(qPrintable("No systemd user manager for this user (no systemd/private in "
                         "$XDG_RUNTIME_DIR or /run/user/UID), and none of the test's own: "
                         + why));
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    unit = QStringLiteral("jorvessen-test-%1.service").arg(QCoreApplication::applicationPid());
}

QString RestartTest::startOwnManager()
{
    const QString manager = QStringLiteral("/lib/systemd/systemd");
    if (!QFileInfo::exists(manager))
        return "no " + manager;
    if (!QFileInfo(QStringLiteral("/run/systemd")).isDir())
        return QStringLiteral("no /run/systemd to mount over");
    if (!testmounts::unavailable().isEmpty())
        return testmounts::unavailable();
    // Room enough for the manager's own safety margin (16 MiB free).
    if (!testmounts::smallDisk(QStringLiteral("/run/systemd"), 65536)
        || !QDir().mkpath(QStringLiteral("/run/systemd/system")))
        return QStringLiteral("cannot mount a tmpfs over /run/systemd");
    runtime = ownRuntime.path();
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    ownManager.setProcessEnvironment(environment);
    ownManager.setProcessChannelMode(QProcess::MergedChannels);
    ownManager.start(manager, {"--user"});
    if (!ownManager.waitForStarted(10000))
        return "it did not start: " + ownManager.errorString();
    for (int i = 0; i < 200 && !QFileInfo::exists(runtime + "/systemd/private"); ++i) {
        if (ownManager.state() == QProcess::NotRunning)
            return "it ended: " + QString::fromUtf8(ownManager.readAll()).right(400);
        QTest::qWait(50);
    }
    return QFileInfo::exists(runtime + "/systemd/private")
               ? QString()
               : QStringLiteral("its socket did not appear");
}

void RestartTest::cleanupTestCase()
{
    if (ownManager.state() == QProcess::NotRunning)
        return;
    ownManager.terminate();
    if (!ownManager.waitForFinished(20000))
        ownManager.kill();
    testmounts::release(QStringLiteral("/run/systemd"));
}

void RestartTest::init()
{
    QVERIFY(sim->reset());
    client = std::make_unique<ClientProcess>();
}

void RestartTest::cleanup()
{
    systemctl({"stop", unit});
    systemctl({"--runtime", "disable", unit});
    systemctl({"reset-failed", unit});
    client.reset();
}

QString RestartTest::systemctl(const QStringList &arguments, int *status) const
{
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    run.setProcessEnvironment(environment);
    run.start("systemctl", QStringList {"--user"} + arguments);
    run.waitForFinished(30000);
    if (status)
        *status = run.exitCode();
    return QString::fromUtf8(run.readAllStandardOutput() + run.readAllStandardError()).trimmed();
}

QString RestartTest::property(const char *name) const
{
    return systemctl({"show", "--value", "-p", name, unit});
}

// How many connections registered at the server so far: a connection that
// has closed counts as registered no more.
int RestartTest::registered() const
{
    const QJsonArray connections = sim->clients();
    if (connections.isEmpty() || !connections.last().toObject().value("registered").toBool())
        return 0;
    return connections.size();
}

QString RestartTest::clientOutput() const
{
    QFile log(client->home() + "/output.log");
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void RestartTest::startService(const QVariantMap &presets, const QStringList &arguments)
{
    QVERIFY(client->makeBundle(*sim, presets));
    const QString home = client->home();
    for (const char *folder : {"/config", "/run", "/state"})
        QVERIFY(QDir().mkpath(home + folder));
    QFile::setPermissions(home + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The user's session as the client's home sees it, headless.
    QString script = "#!/bin/sh\nexport HOME='" + home + "' XDG_CONFIG_HOME='" + home
                     + "/config' XDG_RUNTIME_DIR='" + home + "/run' XDG_STATE_HOME='" + home
                     + "/state' QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:\n"
                     + "exec '" + home + "/Jorvessen.app/Contents/MacOS/Jorvessen'";
    for (const QString &argument : arguments)
        script += " '" + argument + "'";
    script += " >>'" + home + "/output.log' 2>&1\n";
    QFile wrapper(home + "/start");
    QVERIFY(wrapper.open(QIODevice::WriteOnly) && wrapper.write(script.toUtf8()) > 0);
    wrapper.close();
    QVERIFY(wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner));

    QFile service(home + "/" + unit);
    QVERIFY(service.open(QIODevice::WriteOnly));
    service.write(AutoStart::serviceUnit(wrapper.fileName()));
    service.close();
    int status = 0;
    const QString linked = systemctl({"--runtime", "link", service.fileName()}, &status);
    QVERIFY2(status == 0, qPrintable(linked));
    const QString started = systemctl({"start", unit}, &status);
    QVERIFY2(status == 0, qPrintable(started));
}

void RestartTest::comesBackAfterAKill_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("kill -9") << int(SIGKILL);
    QTest::newRow("plain kill") << int(SIGTERM);
}

void RestartTest::comesBackAfterAKill()
{
    QFETCH(int, signal);
    startService(Station, {});
    QTRY_VERIFY2_WITH_TIMEOUT(registered() == 1, qPrintable(clientOutput().right(1500)), 30000);
    const qint64 first = mainPid();
    QVERIFY(first > 0);
    QCOMPARE(::kill(pid_t(first), signal), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(registered() == 2, qPrintable(clientOutput().right(1500)), 30000);
    QCOMPARE(property("NRestarts"), QString("1"));
    QCOMPARE(property("ActiveState"), QString("active"));
    QVERIFY(mainPid() != first);
}

void RestartTest::deliberateExitStaysAnExit_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The supervision test ends by itself after its setup, with status 0.
    QTest::newRow("supervision test") << QStringList {"n", "t", "127.0.0.1", "18501", "false"};
}

void RestartTest::deliberateExitStaysAnExit()
{
    QFETCH(QStringList, arguments);
    startService({{"stat_loc", "true"}, {"stat_loc_guid", NorthReception}}, arguments);
    QTRY_VERIFY2_WITH_TIMEOUT(property("ActiveState") == "inactive",
                              qPrintable(clientOutput().right(1500)), 30000);
    QVERIFY(clientOutput().contains("Setup completed"));
    QCOMPARE(property("ExecMainStatus"), QString("0"));
    QCOMPARE(property("Result"), QString("success"));
    QTest::qWait(3000); // longer than the restart's delay
    QCOMPARE(property("NRestarts"), QString("0"));
    QCOMPARE(property("ActiveState"), QString("inactive"));
}

// The supervision test told to fail ends with status 1: a failure, so the
// manager starts it again.
void RestartTest::failureComesBack()
{
    startService({{"stat_loc", "true"}, {"stat_loc_guid", NorthReception}},
                 {"n", "t", "127.0.0.1", "18501", "true"});
    QTRY_VERIFY2_WITH_TIMEOUT(property("NRestarts").toInt() >= 1,
                              qPrintable(clientOutput().right(1500)), 30000);
    QVERIFY(clientOutput().count("Application is closing now") >= 1);
}

// A forced logout starts the client again as a new process and ends this
// one with status 0: the new one keeps the service, and nothing restarts.
void RestartTest::relaunchKeepsTheService()
{
    startService(Station, {});
    QTRY_VERIFY2_WITH_TIMEOUT(registered() == 1, qPrintable(clientOutput().right(1500)), 30000);
    const qint64 first = mainPid();
    QVERIFY(sim->post("/control/ch/send",
                      {{"to", "all"}, {"signalType", "forceLogout"}, {"payload", QJsonObject()}})
                .ok());
    QTRY_VERIFY2_WITH_TIMEOUT(registered() == 2, qPrintable(clientOutput().right(1500)), 30000);
    QTRY_VERIFY(mainPid() != first && mainPid() > 0);
    QCOMPARE(property("ActiveState"), QString("active"));
    QCOMPARE(property("NRestarts"), QString("0"));
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(mainPid()));
    QVERIFY(command.open(QIODevice::ReadOnly));
    const QList<QByteArray> words = command.readAll().split('\0');
    QCOMPARE(words.mid(1), (QList<QByteArray> {"n", "a", ""})); // started again by the client
    QVERIFY(clientOutput().contains("Service handed over to the new process"));
}

QTEST_GUILESS_MAIN(RestartTest)
#include "test_restart.moc"
