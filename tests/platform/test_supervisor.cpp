// Handing the service over to a process the client started: the message a
// systemd user manager reads from its notification socket.
#include "logcapture.h"
#include "notifysocket.h"
#include "platform/supervisor.h"
#include <QtTest>

class SupervisorTest : public QObject
{
    Q_OBJECT
private slots:
    void tellsTheManager_data();
    void tellsTheManager();
    void withoutAManagerTellsNobody();
};

void SupervisorTest::tellsTheManager_data()
{
    QTest::addColumn<bool>("abstract");
    QTest::newRow("socket file") << false;
    QTest::newRow("abstract socket") << true;
}

void SupervisorTest::tellsTheManager()
{
    QFETCH(bool, abstract);
    NotifySocket manager(abstract);
    QVERIFY(manager.isListening());
    LogCapture log;
    QVERIFY(supervisor::handOver(4242));
    QCOMPARE(manager.take(), QByteArray("MAINPID=4242"));
    QVERIFY(log.contains("Service handed over to the new process 4242"));
}

void SupervisorTest::withoutAManagerTellsNobody()
{
    qunsetenv("NOTIFY_SOCKET");
    QVERIFY(!supervisor::handOver(4242));
    qputenv("NOTIFY_SOCKET", "relative/notify");
    QVERIFY(!supervisor::handOver(4242));
    NotifySocket manager;
    QVERIFY(!supervisor::handOver(0)); // nothing was started
    QVERIFY(manager.take().isEmpty());
    // A manager that has gone: said, not hidden.
    qputenv("NOTIFY_SOCKET", QDir::tempPath().toUtf8() + "/jv-no-such-socket");
    LogCapture log;
    QVERIFY(!supervisor::handOver(4242));
    QVERIFY(log.contains("Cannot hand the service over to the new process 4242"));
}

QTEST_GUILESS_MAIN(SupervisorTest)
#include "test_supervisor.moc"
