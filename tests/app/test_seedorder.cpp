// The client started as a new user would start it, from a bundle of its own
// whose defaults file presets the machine: the switches' settings must land
// on top of the seeded defaults, never before them.
#include "clientprocess.h"
#include "simserver.h"
#include "testenv.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

// Both tests share one simulated server but build a fresh client bundle each, so settings seeded
// for one test can't reach the other.
class SeedOrderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void supervisionStartKeepsThePresets();
    void floodLoginUsesTheSeededCustomer();

private:
    TestEnv env;
    std::unique_ptr<SimServer> sim;
};

static const QString NorthReception
    = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

// QtTest runs no test function when this fails, so the tests can use sim without a null check.
void SeedOrderTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
}

void SeedOrderTest::init()
{
    QVERIFY(sim->reset());
    // floodLoginUsesTheSeededCustomer searches the request log, so requests from an earlier test
    // must not be in it.
    QVERIFY(sim->clearRequests());
}

void SeedOrderTest::supervisionStartKeepsThePresets()
{
    ClientProcess client;
    QVERIFY(client.makeBundle(
        *sim, {{"no_conn_fail", "true"}, {"stat_loc", "true"}, {"stat_loc_guid", NorthReception}}));
    QVERIFY(client.start({"n", "t", "127.0.0.1", "18501", "false"}));
    QTRY_VERIFY2_WITH_TIMEOUT(client.finished(), qPrintable(client.output().right(800)), 30000);
    QVERIFY2(client.output().contains("Setup completed"), qPrintable(client.output()));
    QCOMPARE(client.exitCode(), 0);
    // Read only after the process has ended, so the client is no longer writing the file. The
    // presets (no_conn_fail, stat_loc_guid) and the values from the switches (s_ip, s_port) must
    // stand in it side by side: the third argument becomes s_ip, the fourth s_port.
    QSettings seeded(client.settingsFile(), QSettings::IniFormat);
    QCOMPARE(seeded.value("no_conn_fail").toString(), QString("true"));
    QCOMPARE(seeded.value("stat_loc_guid").toString(), NorthReception);
    QCOMPARE(seeded.value("s_ip").toString(), QString("127.0.0.1"));
    QCOMPARE(seeded.value("s_port").toString(), QString("18501"));
    QCOMPARE(seeded.value("DogTest").toString(), QString("1"));
}

void SeedOrderTest::floodLoginUsesTheSeededCustomer()
{
    ClientProcess client;
    QVERIFY(client.makeBundle(
        *sim, {{"cust_id", "DEMO"}, {"stat_loc", "true"}, {"stat_loc_guid", NorthReception}}));
    QVERIFY(client.start({"f", "alice", "alice-pw", "n"}));
    // The isEmpty() check has to come first, because first() may not be called on an empty array.
    QTRY_VERIFY2_WITH_TIMEOUT(!sim->clients().isEmpty()
                                  && sim->clients().first().toObject().value("registered").toBool(),
                              qPrintable(client.output().right(800)), 30000);
    // One token/refresh request naming DEMO is enough. With no such request at all the flag stays
    // false and the test fails.
    bool sawDemo = false;
    for (const QJsonValue &entry : sim->requests("api")) {
        const QJsonObject request = entry.toObject();
        if (request.value("path").toString().endsWith("token/refresh"))
            sawDemo = sawDemo || request.value("body").toString().contains("DEMO");
    }
    QVERIFY(sawDemo);
}

QTEST_MAIN(SeedOrderTest)
#include "test_seedorder.moc"
