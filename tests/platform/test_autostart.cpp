// Starting the client at login: the entries written into a temporary
// XDG_CONFIG_HOME and removed again, with and without a user manager in the
// runtime folder, the program's path carried safely through every format,
// and failures reported rather than hidden.
#include "platform/autostart.h"
#include "tests/support/logcapture.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <memory>

// Runs AutoStart against two throwaway folders: one serves as XDG_CONFIG_HOME, where the entries
// land, the other as XDG_RUNTIME_DIR, where a file at systemd/private makes a user manager appear
// present. Qt Test calls init() before every test and data row, so each starts with empty folders,
// no manager and a reload count of zero. Tests of set() look at the files left on disk, the log
// and that count, often comparing a file with the text its static builder returns. The _data
// tables pin the escaping in that text line by line.
class AutoStartTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void writesAndRemovesTheEntry();
    void followsAMovedProgram();
    void execLine_data();
    void execLine();
    void refusesAPathWithALineBreak();
    void reportsAFolderInTheWay();
    void launchAgentCarriesThePath();
    void userManagerGetsTheService();
    void serviceRestartsAfterAFailure();
    void unitExecStart_data();
    void unitExecStart();
    void entryLeavesAServiceGone();
    void pathTheServiceCannotCarry_data();
    void pathTheServiceCannotCarry();

private:
    // Spelled out here rather than taken from AutoStart, so that comparing it with entryFile()
    // checks something. It follows the folder init() made last.
    QString entry() const { return config->path() + "/autostart/jorvessen.desktop"; }
    QString unit() const { return config->path() + "/systemd/user/jorvessen.service"; }
    static QByteArray fileText(const QString &path);
    // A user manager's socket in the runtime folder (a file stands for it).
    void startUserManager();

    // Held by pointer because init() needs a new folder each time; replacing the old object also
    // deletes its folder from disk.
    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<QTemporaryDir> runtime;
    int reloads = 0;
};

// Has no character that either format escapes, so expected lines can be built by plain
// concatenation.
static const QString Program
    = QStringLiteral("/opt/jorvessen/Jorvessen.app/Contents/MacOS/Jorvessen");

void AutoStartTest::init()
{
    config = std::make_unique<QTemporaryDir>();
    runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(config->isValid() && runtime->isValid());
    qputenv("XDG_CONFIG_HOME", config->path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime->path().toUtf8());
    reloads = 0;
    // Counts reloads instead of reaching a real user manager. The hook is static and keeps this
    // pointer, so it must not be called once the test object is gone.
    AutoStart::reloadUserManager = [this] { ++reloads; };
}

// Call it after init(), which leaves the runtime folder without a manager. The file is empty: its
// presence is what counts.
void AutoStartTest::startUserManager()
{
    QVERIFY(QDir().mkpath(runtime->path() + "/systemd"));
    QFile socket(runtime->path() + "/systemd/private");
    QVERIFY(socket.open(QIODevice::WriteOnly));
}

// A missing file reads as empty, so a comparison proves that a file exists only when the expected
// text is not empty.
QByteArray AutoStartTest::fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void AutoStartTest::writesAndRemovesTheEntry()
{
    const AutoStart start(Program);
    QCOMPARE(AutoStart::entryFile(), entry());
    QVERIFY(!start.isInstalled());
    // Counts add up from here to the end of the test, so a count that stays at 1 after a repeated
    // call shows that the call logged nothing.
    LogCapture log;
    QVERIFY(start.set(false)); // nothing to remove
    // Switching off must not create the folder as a side effect.
    QVERIFY(!QDir(config->path() + "/autostart").exists());

    QVERIFY(start.set(true));
    QVERIFY(start.isInstalled());
    const QByteArray text = fileText(entry());
    QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
    // The newlines on both sides pin the whole line: Exec carries the path in quotes, TryExec
    // carries it bare.
    QVERIFY(text.contains("\nExec=\"" + Program.toUtf8() + "\"\n"));
    QVERIFY(text.contains("\nTryExec=" + Program.toUtf8() + "\n"));
    QCOMPARE(log.count("Start-at-login entry written"), 1);
    QVERIFY(start.set(true)); // already there: neither written nor logged again
    QCOMPARE(log.count("Start-at-login entry written"), 1);

    QVERIFY(start.set(false));
    QVERIFY(!QFile::exists(entry()));
    QVERIFY(!start.isInstalled());
    QCOMPARE(log.count("Start-at-login entry removed"), 1);
    QVERIFY(start.set(false));
    QCOMPARE(log.count("Start-at-login entry removed"), 1);
}

void AutoStartTest::followsAMovedProgram()
{
    QVERIFY(AutoStart(QStringLiteral("/old/Jorvessen.app/Contents/MacOS/Jorvessen")).set(true));
    QVERIFY(AutoStart(Program).set(true));
    // Comparing the whole text shows that the second call replaced the entry and left nothing of
    // the old path.
    QCOMPARE(fileText(entry()), AutoStart::desktopEntry(Program));
}

// Two layers of escaping add up. Quoting puts a backslash before a double quote, dollar, backtick
// or backslash, then the file format doubles every backslash: a\b becomes a\\b and finally a\\\\b,
// while $ ends as \\$. A percent sign is doubled instead, since %f would be a field code.
void AutoStartTest::execLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("exec"); // the line as it stands in the file
    QTest::newRow("plain") << Program << QByteArray("Exec=\"" + Program.toUtf8() + "\"");
    QTest::newRow("blank") << "/home/a b/Jorvessen" << QByteArray(R"(Exec="/home/a b/Jorvessen")");
    QTest::newRow("quote") << R"(/srv/say "hi"/J)" << QByteArray(R"(Exec="/srv/say \\"hi\\"/J")");
    QTest::newRow("dollar") << "/srv/$HOME/J" << QByteArray(R"(Exec="/srv/\\$HOME/J")");
    QTest::newRow("backtick") << "/srv/`id`/J" << QByteArray(R"(Exec="/srv/\\`id\\`/J")");
    QTest::newRow("backslash") << R"(/srv/a\b/J)" << QByteArray(R"(Exec="/srv/a\\\\b/J")");
    QTest::newRow("field code") << "/srv/100%f/J" << QByteArray(R"(Exec="/srv/100%%f/J")");
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/bjørn/J")
                               << QByteArray("Exec=\"/home/bj\xc3\xb8rn/J\"");
}

void AutoStartTest::execLine()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, exec);
    // Matching a complete line also catches an escape too many, which a substring search could
    // miss.
    const QList<QByteArray> lines = AutoStart::desktopEntry(program).split('\n');
    QVERIFY2(lines.contains(exec), AutoStart::desktopEntry(program).constData());
}

// Written as it stands, the first path would add a line X-Extra=1 of its own to the entry. A tab
// and an empty path are refused too: the builders return nothing and set() fails without leaving a
// file.
void AutoStartTest::refusesAPathWithALineBreak()
{
    LogCapture log;
    for (const QString &program :
         {QStringLiteral("/srv/J\nX-Extra=1"), QStringLiteral("/srv/J\t"), QString()}) {
        QVERIFY(AutoStart::desktopEntry(program).isEmpty());
        QVERIFY(AutoStart::launchAgent(program).isEmpty());
        QVERIFY(!AutoStart(program).set(true));
    }
    QVERIFY(!QFile::exists(entry()));
    // Three paths with three refused calls each leave three messages in all.
    QCOMPARE(log.count("Cannot start this program at login:"), 3);
}

void AutoStartTest::reportsAFolderInTheWay()
{
    QFile blocker(config->path() + "/autostart");
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
    blocker.close();
    LogCapture log;
    QVERIFY(!AutoStart(Program).set(true));
    QVERIFY(log.contains("Cannot write the start-at-login entry"));

    // An entry that is a folder cannot be removed as a file either.
    QVERIFY(blocker.remove());
    QVERIFY(QDir().mkpath(entry()));
    QVERIFY(!AutoStart(Program).set(false));
    QVERIFY(log.contains("Cannot remove the start-at-login entry"));
}

// The ampersand and angle brackets would break the XML if written raw. Reading the text back with
// a parser checks that the path survives, however it was escaped.
void AutoStartTest::launchAgentCarriesThePath()
{
    const QString program
        = QStringLiteral("/Applications/R&D <test>/Jorvessen.app/Contents/MacOS/J");
    QXmlStreamReader xml(AutoStart::launchAgent(program));
    QStringList strings;
    bool runAtLoad = false;
    while (!xml.atEnd()) {
        xml.readNext();
        // readElementText() moves on to the closing tag, so the next condition is false for this
        // element.
        if (xml.isStartElement() && xml.name() == QLatin1String("string"))
            strings << xml.readElementText();
        if (xml.isStartElement() && xml.name() == QLatin1String("true"))
            runAtLoad = true;
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The list is in document order and complete, so an added or reordered string fails here as
    // well.
    QCOMPARE(strings, (QStringList {"com.jorvessen.jclient", program, "Aqua"}));
    QVERIFY(runAtLoad);
    // launchd keeps it alive: started again unless it ended with status 0.
    const QByteArray text = AutoStart::launchAgent(program);
    QVERIFY(text.contains("\t<key>KeepAlive</key>\n\t<dict>\n\t\t<key>SuccessfulExit</key>\n"
                          "\t\t<false/>\n\t</dict>\n"));
}

void AutoStartTest::userManagerGetsTheService()
{
    startUserManager();
    QVERIFY(AutoStart::hasUserManager());
    QCOMPARE(AutoStart::unitFile(), unit());
    LogCapture log;
    QVERIFY(AutoStart(Program).set(true));
    QCOMPARE(fileText(unit()), AutoStart::serviceUnit(Program));
    QCOMPARE(reloads, 1);
    // The desktop starts the service, with this session's display, not the
    // client itself; an uninstalled client is still skipped.
    const QList<QByteArray> lines = fileText(entry()).split('\n');
    QVERIFY(lines.contains("TryExec=" + Program.toUtf8()));
    QVERIFY(lines.contains(
        "Exec=sh -c \"systemctl --user import-environment DISPLAY XAUTHORITY WAYLAND_DISPLAY; "
        "exec systemctl --user start jorvessen.service\""));

    QVERIFY(AutoStart(Program).set(true)); // as it was: nothing written, nothing reloaded
    QCOMPARE(reloads, 1);
    // Both messages come from the first call, which wrote the service file and the desktop entry;
    // the repeated call added none.
    QCOMPARE(log.count("Start-at-login entry written"), 2);
    QVERIFY(AutoStart(QStringLiteral("/opt/other/Jorvessen")).set(true));
    // The new path changes the service file, so the manager has to read it again.
    QCOMPARE(reloads, 2);

    // The files now name /opt/other, yet an object made for Program removes them: removal goes by
    // place, not by content.
    QVERIFY(AutoStart(Program).set(false));
    QVERIFY(!QFile::exists(unit()));
    QVERIFY(!QFile::exists(entry()));
}

// systemd counts an end by SIGTERM as clean, so Restart=on-failure alone would not start the
// client again; RestartForceExitStatus adds that case. KillMode=process limits a stop to the main
// process.
void AutoStartTest::serviceRestartsAfterAFailure()
{
    const QList<QByteArray> lines = AutoStart::serviceUnit(Program).split('\n');
    for (const char *line :
         {"[Service]", "Restart=on-failure", "RestartForceExitStatus=SIGTERM", "RestartSec=2",
          "NotifyAccess=main", "KillMode=process", "PartOf=graphical-session.target"})
        QVERIFY2(lines.contains(line), line);
    // With ExecStart and no Type, systemd takes the service as simple and does not wait for a
    // readiness message before calling it started.
    QVERIFY(!AutoStart::serviceUnit(Program).contains("Type="));
}

// The rules differ from the desktop entry's. Percent is still doubled, since systemd would expand
// %h, but the dollar stays as it is, and a semicolon separates commands only as a word of its own.
void AutoStartTest::unitExecStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("exec"); // the line as it stands in the file
    QTest::newRow("plain") << Program << QByteArray("ExecStart=\"" + Program.toUtf8() + "\"");
    QTest::newRow("blank") << "/home/a b/J" << QByteArray(R"(ExecStart="/home/a b/J")");
    QTest::newRow("specifier") << "/srv/100%h/J" << QByteArray(R"(ExecStart="/srv/100%%h/J")");
    QTest::newRow("variable") << "/srv/$HOME/J" << QByteArray(R"(ExecStart="/srv/$HOME/J")");
    QTest::newRow("semicolon") << "/srv/a;b/J" << QByteArray(R"(ExecStart="/srv/a;b/J")");
}

void AutoStartTest::unitExecStart()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, exec);
    const QList<QByteArray> lines = AutoStart::serviceUnit(program).split('\n');
    QVERIFY2(lines.contains(exec), AutoStart::serviceUnit(program).constData());
}

// A home that moved to a machine without a user manager: the desktop starts
// the client itself again, and the service file goes.
void AutoStartTest::entryLeavesAServiceGone()
{
    startUserManager();
    QVERIFY(AutoStart(Program).set(true));
    QVERIFY(QFile::exists(unit()));
    // Only the manager disappears; the configuration folder keeps the service file and the entry
    // that starts it.
    QVERIFY(QFile::remove(runtime->path() + "/systemd/private"));
    // The program is the same, but the entry must still be rewritten, because its Exec line called
    // systemctl.
    QVERIFY(AutoStart(Program).set(true));
    QVERIFY(!QFile::exists(unit()));
    QCOMPARE(fileText(entry()), AutoStart::desktopEntry(Program));
}

// The desktop entry can carry these characters, so they rule out the service only, unlike a line
// break, which makes set() fail.
void AutoStartTest::pathTheServiceCannotCarry_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("double quote") << R"(/srv/say "hi"/J)";
    QTest::newRow("single quote") << "/srv/o'neil/J";
    QTest::newRow("backslash") << R"(/srv/a\b/J)";
}

// The service manager refuses such a path: the desktop starts the client.
void AutoStartTest::pathTheServiceCannotCarry()
{
    QFETCH(QString, program);
    QVERIFY(AutoStart::serviceUnit(program).isEmpty());
    // With a manager present, only the path itself can be the reason for falling back to the plain
    // entry.
    startUserManager();
    LogCapture log;
    // The fallback counts as success; the log alone tells that no service keeps the client
    // running.
    QVERIFY(AutoStart(program).set(true));
    QVERIFY(!QFile::exists(unit()));
    QCOMPARE(fileText(entry()), AutoStart::desktopEntry(program));
    QVERIFY(log.contains("Cannot keep this program running as a user service"));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(AutoStartTest)
#include "test_autostart.moc"
