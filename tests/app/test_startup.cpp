// The client itself, started from a bundle of its own whose defaults file
// holds the deployment values of each case: values it must refuse stop it
// before any request, with a log line and the fatal card.
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void deploymentValues_data();
    void deploymentValues();

private:
    bool writeDefaults(const QString &text) const;

    TestEnv env;
    QString bundle;
};

void StartupTest::initTestCase()
{
    bundle = env.root() + "/Jorvessen.app/Contents";
    QVERIFY(QDir().mkpath(bundle + "/MacOS"));
    QVERIFY(QDir().mkpath(bundle + "/Resources"));
    QVERIFY(QFile::copy(QStringLiteral(JV_APP_BIN), bundle + "/MacOS/Jorvessen"));
}

bool StartupTest::writeDefaults(const QString &text) const
{
    QFile file(bundle + "/Resources/jconfig.ini");
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write("[General]\nreceive_only=true\n" + text.toUtf8()) > 0;
}

// A receive-only station logs in at once, so a client that is let through
// reaches the web API's address at once.
void StartupTest::deploymentValues_data()
{
    QTest::addColumn<QString>("values");  // PORT is the listening test server
    QTest::addColumn<QString>("refusal"); // empty: the client is let through
    QTest::addColumn<QString>("keys");
    const QString pair = "jclh_key=0123456789abcdef0123456789abcdef\njclh_iv=0123456789abcdef\n";
    QTest::newRow("https web API")
        << "api_url=https://127.0.0.1:PORT/api/\n" + pair << QString() << QString();
    QTest::newRow("plain http web API")
        << "api_url=http://127.0.0.1:PORT/api/\n" + pair
        << "The web API address must be an https URL whose path is /api/"
        << "api_url";
    QTest::newRow("web API under another path")
        << "api_url=https://127.0.0.1:PORT/v2/\n" + pair
        << "The web API address must be an https URL whose path is /api/"
        << "api_url";
    QTest::newRow("plain http chat service")
        << "api_url=https://127.0.0.1:PORT/api/\npubnub_origin=http://127.0.0.1:PORT\n" + pair
        << "The chat service address must be an https URL"
        << "pubnub_origin";
    QTest::newRow("no deployment values")
        << QString() << "This client is not configured for a server"
        << "api_url, jclh_key, jclh_iv";
    QTest::newRow("no bootstrap key")
        << "api_url=https://127.0.0.1:PORT/api/\njclh_iv=0123456789abcdef\n"
        << "This client is not configured for a server"
        << "jclh_key";
}

void StartupTest::deploymentValues()
{
    QFETCH(QString, values);
    QFETCH(QString, refusal);
    QFETCH(QString, keys);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QVERIFY(writeDefaults(values.replace("PORT", QString::number(server.serverPort()))));

    QProcess client;
    client.start(bundle + "/MacOS/Jorvessen", {"n"});
    QByteArray log;
    const auto decided = [&]() {
        log += client.readAllStandardError();
        return server.hasPendingConnections() || log.contains("Refusing to start:")
               || client.state() == QProcess::NotRunning;
    };
    QTRY_VERIFY_WITH_TIMEOUT(decided(), 30000);
    if (refusal.isEmpty()) {
        QVERIFY2(server.hasPendingConnections(), log.constData());
    } else {
        QVERIFY2(
            log.contains("Refusing to start: " + refusal.toUtf8() + " (" + keys.toUtf8() + ")"),
            log.constData());
        QTRY_VERIFY((log += client.readAllStandardError()).contains("Card number 6"));
        // It waits on the fatal card, without building its window or
        // sending a request, and logs no value of the defaults file.
        QTest::qWait(500);
        log += client.readAllStandardError();
        QCOMPARE(client.state(), QProcess::Running);
        QVERIFY(!server.hasPendingConnections());
        QVERIFY(!log.contains("Config path:"));
        QVERIFY(!log.contains(QByteArray::number(server.serverPort())));
        QVERIFY(!log.contains("0123456789abcdef"));
    }
    client.kill();
    client.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(StartupTest)
#include "test_startup.moc"
