#include "app/SingleInstance.h"
#include "logcapture.h"
#include "testenv.h"
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void noRunningInstance();
    void secondStartHandsOverItsArguments();
    void laterListenTakesTheName();
    void guardLivesInTheUsersRuntimeFolder();
    void shortFloodArgumentsAreRefused();
    void floodPasswordIsNotLogged_data();
    void floodPasswordIsNotLogged();

private:
    QProcess *startClient(const QStringList &args);
    TestEnv env;
    const QString name = QStringLiteral("com.jorvessen.jclient");
};

QProcess *SingleInstanceTest::startClient(const QStringList &args)
{
    auto *p = new QProcess(this);
    p->start(QStringLiteral(JV_APP_BIN), args);
    return p;
}

void SingleInstanceTest::noRunningInstance()
{
    SingleInstance guard;
    LogCapture log;
    QVERIFY(!guard.hasPrevious(name, {"prog"}));
    QVERIFY(log.contains("Checking for previous instance..."));
    QVERIFY(!log.contains("Sending args to previous instance..."));
}

void SingleInstanceTest::secondStartHandsOverItsArguments()
{
    SingleInstance guard;
    guard.listen(name);
    QSignalSpy arrived(&guard, &SingleInstance::newInstance);
    LogCapture log;
    QProcess *second = startClient({"a", "f"});
    QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 20000);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    const QString output = second->readAllStandardError();
    QVERIFY2(output.contains("Previous instance detected!"), qPrintable(output));
    QVERIFY(!output.contains("Listening for:"));
    QTRY_VERIFY(log.contains("READ!!"));
    QCOMPARE(arrived.count(), 1);
    QVERIFY(log.contains("New connection loading..."));
    QVERIFY(log.contains("Arg = " + QStringLiteral(JV_APP_BIN) + "\na\nf\n"));
}

void SingleInstanceTest::laterListenTakesTheName()
{
    SingleInstance earlier;
    SingleInstance later;
    earlier.listen(name);
    later.listen(name);
    QSignalSpy earlierSpy(&earlier, &SingleInstance::newInstance);
    QSignalSpy laterSpy(&later, &SingleInstance::newInstance);
    SingleInstance third;
    QVERIFY(third.hasPrevious(name, {"prog", "n"}));
    QTRY_COMPARE(laterSpy.count(), 1);
    QCOMPARE(earlierSpy.count(), 0);
}

void SingleInstanceTest::guardLivesInTheUsersRuntimeFolder()
{
    SingleInstance guard;
    guard.listen(name);
    const QFileInfo socket(SingleInstance::serverPath(name));
    QCOMPARE(socket.absolutePath(), QFileInfo(env.root() + "/run").absoluteFilePath());
    QVERIFY(socket.exists());
    QCOMPARE(socket.permissions()
                 & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                    | QFileDevice::WriteGroup),
             QFileDevice::Permissions());
}

void SingleInstanceTest::shortFloodArgumentsAreRefused()
{
    QProcess *client = startClient({"n", "f"});
    QTRY_VERIFY_WITH_TIMEOUT(client->state() == QProcess::NotRunning, 20000);
    QCOMPARE(client->exitCode(), 1);
    const QString output = client->readAllStandardError();
    QVERIFY2(output.contains("Refusing to start"), qPrintable(output));
    QVERIFY(!output.contains("Listening for:"));
}

void SingleInstanceTest::floodPasswordIsNotLogged_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("logged");
    QTest::newRow("flood") << QStringList {"prog", "f", "USER", "s3cret-PW"}
                           << "prog\nf\nUSER\n****\n";
    QTest::newRow("flood placed later")
        << QStringList {"prog", "a", "f", "s3cret-PW", "p"} << "prog\na\nf\n****\np\n";
    QTest::newRow("no flood") << QStringList {"prog", "n", "t", "127.0.0.1", "9000", "false"}
                              << "prog\nn\nt\n127.0.0.1\n9000\nfalse\n";
    QTest::newRow("flood without password")
        << QStringList {"prog", "f", "USER"} << "prog\nf\nUSER\n";
}

void SingleInstanceTest::floodPasswordIsNotLogged()
{
    QFETCH(QStringList, args);
    QFETCH(QString, logged);
    SingleInstance guard;
    guard.listen(name);
    LogCapture log;
    SingleInstance second;
    QVERIFY(second.hasPrevious(name, args));
    QTRY_VERIFY(log.contains("Arg = "));
    QVERIFY2(log.contains("Arg = " + logged), qPrintable(log.text()));
    QVERIFY(!log.contains("s3cret-PW"));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_singleinstance.moc"
