// The statuses the real client ends with, one way out after the other: what
// a service manager keeping it running goes by (status 0 is a deliberate
// end and is not restarted). Exit Application and Change User end through
// the same AppExit(false) (tests/session/test_mainwindow_shell.cpp).
#include "clientprocess.h"
#include "simserver.h"
#include "testenv.h"
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>
#include <csignal>
#include <memory>

class ExitStatusTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void endsByItself_data();
    void endsByItself();
    void forcedLogoutStartsAnotherAndEndsWell();

private:
    // Processes running this client's bundle (the ones it started itself).
    QList<qint64> running(const ClientProcess &client) const;

    TestEnv env;
    std::unique_ptr<SimServer> sim;
};

static const QString NorthReception
    = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

void ExitStatusTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
}

void ExitStatusTest::init()
{
    QVERIFY(sim->reset());
}

QList<qint64> ExitStatusTest::running(const ClientProcess &client) const
{
    const QString executable = client.home() + "/Jorvessen.app/Contents/MacOS/Jorvessen";
    QList<qint64> pids;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid > 0 && QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == executable)
            pids << pid;
    }
    return pids;
}

void ExitStatusTest::endsByItself_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    QTest::newRow("supervision test") << QStringList {"n", "t", "127.0.0.1", "18501", "false"} << 0
                                      << "Application is closing now";
    QTest::newRow("supervision test, always failing")
        << QStringList {"n", "t", "127.0.0.1", "18501", "true"} << 1
        << "Application is closing now";
    QTest::newRow("switches refused")
        << QStringList {"n", "t", "127.0.0.1"} << 1 << "Refusing to start:";
}

void ExitStatusTest::endsByItself()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, line);
    ClientProcess client;
    QVERIFY(client.makeBundle(*sim, {{"stat_loc", "true"}, {"stat_loc_guid", NorthReception}}));
    QVERIFY(client.start(arguments));
    QTRY_VERIFY2_WITH_TIMEOUT(client.finished(), qPrintable(client.output().right(800)), 30000);
    QVERIFY2(client.output().contains(line), qPrintable(client.output().right(800)));
    QCOMPARE(client.exitCode(), status);
}

// The server logs a station out: the client starts itself again and this
// process ends well.
void ExitStatusTest::forcedLogoutStartsAnotherAndEndsWell()
{
    ClientProcess client;
    QVERIFY(client.makeBundle(
        *sim, {{"receive_only", "true"}, {"stat_loc", "true"}, {"stat_loc_guid", NorthReception}}));
    QVERIFY(client.start({}));
    auto registered = [this] {
        const QJsonArray c = sim->clients();
        return c.isEmpty() || !c.last().toObject().value("registered").toBool() ? 0 : c.size();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(registered() == 1, qPrintable(client.output().right(800)), 30000);
    QVERIFY(sim->post("/control/ch/send",
                      {{"to", "all"}, {"signalType", "forceLogout"}, {"payload", QJsonObject()}})
                .ok());
    QTRY_VERIFY2_WITH_TIMEOUT(client.finished(), qPrintable(client.output().right(800)), 30000);
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(client.output().contains("Rebooting app with no relog allowed"));
    QTRY_VERIFY_WITH_TIMEOUT(registered() == 2, 30000); // the new one, logged in again
    const QList<qint64> again = running(client);
    QCOMPARE(again.size(), 1);
    ::kill(pid_t(again.first()), SIGKILL);
}

QTEST_GUILESS_MAIN(ExitStatusTest)
#include "test_exitstatus.moc"
