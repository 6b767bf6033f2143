// The flood password kept off the command line, where every local user can
// read it: the client started as a new user starts it reads the password
// from its standard input ("-" in its place) or from the environment, logs
// in with it and never shows it.
#include "app/switches.h"
#include "clientprocess.h"
#include "simserver.h"
#include "testenv.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class FloodPasswordTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void passwordOffTheCommandLine_data();
    void passwordOffTheCommandLine();

private:
    TestEnv env;
    std::unique_ptr<SimServer> sim;
};

static const QString NorthReception
    = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

void FloodPasswordTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
}

void FloodPasswordTest::init()
{
    QVERIFY(sim->reset());
    QVERIFY(sim->clearRequests());
}

void FloodPasswordTest::passwordOffTheCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");    // written to standard input, then closed
    QTest::addColumn<QString>("environment"); // the password variable, unset when empty
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("standard input")
        << QStringList {"f", "alice", "-", "n"} << QByteArray("alice-pw\n") << QString() << true;
    QTest::newRow("environment") << QStringList {"f", "alice"} << QByteArray() << "alice-pw"
                                 << true;
    QTest::newRow("nothing on standard input")
        << QStringList {"f", "alice", "-", "n"} << QByteArray() << QString() << false;
}

void FloodPasswordTest::passwordOffTheCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, environment);
    QFETCH(bool, loggedIn);
    ClientProcess client;
    QVERIFY(client.makeBundle(
        *sim, {{"cust_id", "DEMO"}, {"stat_loc", "true"}, {"stat_loc_guid", NorthReception}}));
    if (!environment.isEmpty())
        client.setEnvironment(Switches::PasswordVariable, environment);
    QVERIFY(client.start(args));
    client.writeInput(input);
    if (loggedIn) {
        QTRY_VERIFY2_WITH_TIMEOUT(client.output().contains("Setup completed"),
                                  qPrintable(client.output().right(800)), 30000);
        QVERIFY(!sim->clients().isEmpty());
        QVERIFY(sim->clients().first().toObject().value("registered").toBool());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(client.finished(), 30000);
        QCOMPARE(client.exitCode(), 1);
        QVERIFY(client.output().contains("Refusing to start: Flood mode was told to read the "
                                         "password from standard input, and there was none"));
        QCOMPARE(sim->requests("api").size(), 0);
    }
    QVERIFY2(!client.output().contains("alice-pw"), "the output shows the password");
}

QTEST_GUILESS_MAIN(FloodPasswordTest)
#include "test_floodpassword.moc"
