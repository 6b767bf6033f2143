/*
 * Runs real shell commands through runSystemCommand(), compares the bytes it returns, and reads
 * from the captured log what it reported.
 */
#include "logcapture.h"
#include "update/systemcommand.h"
#include <QTimer>
#include <QtTest>

// The update's command runner: what it returns, that it never waits for
// ever, and that the event loop keeps running while a command runs.
class SystemCommandTest : public QObject
{
    Q_OBJECT
private slots:
    void returnsStandardOutput();
    void quotedArgumentsStayWhole();
    void programThatCannotStart();
    void commandThatRunsTooLong();
    void eventLoopRunsMeanwhile();
};

void SystemCommandTest::returnsStandardOutput()
{
    LogCapture log;
    // The exit code 3 does not void the output, and standard error is not mixed into it.
    QCOMPARE(runSystemCommand("sh -c \"echo out; echo err >&2; exit 3\"", 10000),
             QByteArray("out\n"));
    QVERIFY(log.contains("sh -c \"echo out; echo err >&2; exit 3\""));
    QVERIFY(log.contains("err"));
}

void SystemCommandTest::quotedArgumentsStayWhole()
{
    // printf repeats its format for each argument, so every "|" closes one: "a b" stayed whole and
    // the empty argument was not dropped.
    QCOMPARE(runSystemCommand("printf \"%s|\" \"a b\" c \"\"", 10000), QByteArray("a b|c||"));
}

void SystemCommandTest::programThatCannotStart()
{
    LogCapture log;
    QCOMPARE(runSystemCommand("/nonexistent/hdiutil mount \"/tmp/x.dmg\"", 60000), QByteArray());
    QVERIFY(log.contains("Command could not be started"));
    QCOMPARE(runSystemCommand("", 60000), QByteArray());
}

void SystemCommandTest::commandThatRunsTooLong()
{
    LogCapture log;
    // With exec the sleep takes over the shell's process, so ending that one process ends the
    // command. What was printed before the limit is still returned.
    QCOMPARE(runSystemCommand("sh -c \"echo early; exec sleep 30\"", 300), QByteArray("early\n"));
    QVERIFY(log.contains("Command did not finish within 300 ms"));
}

void SystemCommandTest::eventLoopRunsMeanwhile()
{
    bool fired = false;
    // A zero timer fires as soon as the event loop runs; if the call blocked the loop, fired would
    // still be false.
    QTimer::singleShot(0, this, [&]() { fired = true; });
    QCOMPARE(runSystemCommand("sh -c \"sleep 0.3; echo done\"", 10000), QByteArray("done\n"));
    QVERIFY(fired);
}

QTEST_GUILESS_MAIN(SystemCommandTest)
#include "test_systemcommand.moc"
