/*
 * Checks the guard through which a second start finds a running client, hands over its arguments
 * and ends. A guard first listens on a local socket for a name; hasPrevious() on another guard
 * then looks for that socket, sends the arguments and returns true, and the listening side logs
 * them and emits newInstance. Most tests play both sides inside this process, while two start the
 * real program and judge it by its exit code and error output. The folder tests redirect
 * XDG_RUNTIME_DIR and TMPDIR to see where the socket ends up, and restore both before checking
 * anything.
 */
#include "app/SingleInstance.h"
#include "core/paths.h"
#include "logcapture.h"
#include "testenv.h"
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>
#include <pwd.h>
#include <unistd.h>

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void noRunningInstance();
    void secondStartHandsOverItsArguments();
    void laterListenTakesTheName();
    void guardLivesInTheUsersRuntimeFolder();
    void guardNeverInASharedFolder_data();
    void guardNeverInASharedFolder();
    void guardFolderOfAnotherUserRefused();
    void shortFloodArgumentsAreRefused();
    void floodPasswordIsNotLogged_data();
    void floodPasswordIsNotLogged();

private:
    QProcess *startClient(const QStringList &args);
    TestEnv env;
    // The name the real client uses too: a program started by startClient() finds a guard
    // listening here under it.
    const QString name = QStringLiteral("com.jorvessen.jclient");
};

// Returns without waiting, so callers poll the process state. Their QTRY macros keep the event
// loop running, which a guard in this process needs to take the connection. The test object owns
// the process and deletes it.
QProcess *SingleInstanceTest::startClient(const QStringList &args)
{
    auto *p = new QProcess(this);
    p->start(QStringLiteral(JV_APP_BIN), args);
    return p;
}

// Relies on nobody listening under the name. Guards are locals of their test, so none is left over
// from another one.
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
    // Must listen before the second program starts, or that one would find nobody and go on as the
    // first instance.
    guard.listen(name);
    QSignalSpy arrived(&guard, &SingleInstance::newInstance);
    LogCapture log;
    QProcess *second = startClient({"a", "f"});
    QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 20000);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    const QString output = second->readAllStandardError();
    QVERIFY2(output.contains("Previous instance detected!"), qPrintable(output));
    // The second program must end without having become a listener itself.
    QVERIFY(!output.contains("Listening for:"));
    QTRY_VERIFY(log.contains("READ!!"));
    QCOMPARE(arrived.count(), 1);
    QVERIFY(log.contains("New connection loading..."));
    // The list begins with the program's own path, and each entry ends with a newline: the path,
    // then a, then f.
    QVERIFY(log.contains("Arg = " + QStringLiteral(JV_APP_BIN) + "\na\nf\n"));
}

// Both guards stay alive, yet only the one that listened last may get the arguments. The earlier
// count is read after the later guard's signal has come, so the delivery is already over by then.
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
    // Masks out all but the read and write bits of group and others; the empty set means none of
    // them is granted.
    QCOMPARE(socket.permissions()
                 & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                    | QFileDevice::WriteGroup),
             QFileDevice::Permissions());
}

void SingleInstanceTest::guardNeverInASharedFolder_data()
{
    // Qt's stand-in for the runtime folder in the temporary folder: made by
    // Qt itself, taken by a file, or another user's.
    QTest::addColumn<QString>("standIn");
    // When true, listen() meets an existing folder with too wide permissions and has to narrow
    // them.
    QTest::addColumn<bool>("ownFolderOpen"); // the guard's own folder exists, open to all
    QTest::newRow("runtime folder made in the shared folder") << "made" << false;
    QTest::newRow("runtime folder taken by a file") << "file" << false;
    QTest::newRow("runtime folder of another user") << "foreign" << false;
    QTest::newRow("own folder left open to all") << "file" << true;
}

// Without a runtime folder (none named, and Qt's stand-in in the shared
// temporary folder, which anyone could have made, not taken) the guard goes
// to a folder of the user's own
// in the client's settings directory, never to the temporary folder where
// another user could answer it.
void SingleInstanceTest::guardNeverInASharedFolder()
{
    QFETCH(QString, standIn);
    QFETCH(bool, ownFolderOpen);
    const QString own = paths::settingsDirectory() + "run";
    // Each row starts without the folder, so one left by the row before can't decide the result.
    QDir(own).removeRecursively();
    const QString temp = env.root() + "/tmp-" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(temp));
    // Shared like /tmp: everyone may write there.
    QVERIFY(QFile::setPermissions(temp, QFileDevice::Permissions(0x7777)));
    const QString qtRuntime
        = temp + "/runtime-" + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    if (standIn == "file") {
        QFile file(qtRuntime);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (standIn == "foreign") {
        // Skipping here is harmless to later tests, as the environment has not been changed yet.
        if (geteuid() != 0)
            QSKIP("handing a folder to another user needs root");
        QVERIFY(QDir().mkpath(qtRuntime));
        QVERIFY(chown(QFile::encodeName(qtRuntime).constData(), 65534, 65534) == 0);
    }
    if (ownFolderOpen) {
        QVERIFY(QDir().mkpath(own));
        // Qt keeps one hex digit each for owner, user, group and others, so 0x7777 gives everyone
        // full access.
        QVERIFY(QFile::setPermissions(own, QFileDevice::Permissions(0x7777)));
    }
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", temp.toUtf8());
    // With the process id added, a client listening under the plain name can't be the one that
    // makes found true.
    const QString unique = name + QString::number(QCoreApplication::applicationPid());
    // Asked for while the variables are changed, because the path depends on them at the time of
    // the call.
    const QString path = SingleInstance::serverPath(unique);
    SingleInstance guard;
    guard.listen(unique);
    SingleInstance second;
    const bool found = second.hasPrevious(unique, {"prog"});
    // Restored before the first check: a failing QVERIFY or QCOMPARE returns at once and would
    // leave the changed environment to the tests that follow.
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("TMPDIR", savedTemp);

    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(own).absoluteFilePath());
    QVERIFY(found);
    const QFileInfo folder(own);
    QCOMPARE(folder.ownerId(), uint(geteuid()));
    // 0x0077 picks the digits of group and others. In the row with the open folder this shows that
    // 0x7777 was narrowed.
    QCOMPARE(folder.permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList {QFileInfo(qtRuntime).fileName()});
}

// A guard folder that is not the user's own is not used: the client runs
// without a guard rather than in another user's folder.
void SingleInstanceTest::guardFolderOfAnotherUserRefused()
{
    if (geteuid() != 0)
        QSKIP("handing a folder to another user needs root");
    const QString own = paths::settingsDirectory() + "run";
    QDir(own).removeRecursively();
    QVERIFY(QDir().mkpath(own));
    QVERIFY(chown(QFile::encodeName(own).constData(), 65534, 65534) == 0);
    // A plain file can't hold a folder, so pointing both variables at it leaves the settings
    // directory's run folder as the only candidate, and that now belongs to user 65534.
    const QString file = env.root() + "/not-a-folder";
    QFile taken(file);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Neither the runtime folder nor Qt's stand-in for it can be used.
    qputenv("XDG_RUNTIME_DIR", file.toUtf8());
    qputenv("TMPDIR", file.toUtf8());
    // Set up before listen(), so that its refusal messages are captured.
    LogCapture log;
    SingleInstance guard;
    guard.listen(name);
    SingleInstance second;
    const bool found = second.hasPrevious(name, {"prog"});
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("TMPDIR", savedTemp);
    QVERIFY(!found);
    QVERIFY(log.contains("Refusing a folder that is not this user's own: " + own));
    QVERIFY(log.contains("no private folder for the guard"));
    // The refused folder must still be empty: no socket was left in it.
    QCOMPARE(QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList());
    QDir(own).removeRecursively();
}

// Nothing follows the f, so the name is missing. The client must end with status 1 before it
// listens.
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
    // Sender and receiver both run in this process, so the one capture covers what either of them
    // logs.
    QVERIFY(!log.contains("s3cret-PW"));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_singleinstance.moc"
