/*
 * Drives a real MainWindow through Qt Test and checks what its menus, timers, relaunch and exit
 * paths do. Before each test the window's static launcher and terminator are swapped for
 * recorders, so a test reads the started programs and exit statuses from two lists while the test
 * process keeps running. The settings and globals in svar are shared by the whole process, so they
 * are reset around each test and every test builds its own window. The executable has a second
 * role: started with --child-exit, it runs no tests but performs one real exit, whose status the
 * parent process checks.
 */
#include "core/svar.h"
#include "logcapture.h"
#include "notifysocket.h"
#include "session/MainWindow.h"
#include "settings/about.h"
#include "settings/settings.h"
#include "testenv.h"
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

// The shell of the main window: construction, tray menu, timers, exit and
// relaunch, and the menu's guards before the first completed setup.
// Exit and relaunch without their pauses.
static void shorten(MainWindow &w)
{
    // Starts from the current timings and changes two of them, so any other timing keeps its
    // value.
    SessionControl::Timings t = w.session()->timings();
    t.exitFlush = 1;
    t.relaunchPause = 1;
    w.session()->setTimings(t);
}

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void construction();
    void trayMenu();
    void relaunch_data();
    void relaunch();
    void changeUserRelaunchesAfterSetup();
    void menusBeforeFirstSetup();
    void optionsOpensOneDialog();
    void aboutShowsVersionAndSupportLog();
    void exitAfterSetupOpensExitCard();
    void supervisionTestMode();
    void floodLogin();
    void shellRebootRunsTheScript();
    void launchHandsTheServiceOver();
    void stringToBool_data();
    void stringToBool();
    void appExitStatus_data();
    void appExitStatus();

private:
    // Finds the dialogs through Qt's parent-child tree, so a dialog counts as soon as it is a
    // child of the window and stops counting once it is deleted.
    QList<settings *> dialogs(MainWindow &w) { return w.findChildren<settings *>(); }
    TestEnv env;
    // Kept because init() overwrites the static launcher; launchHandsTheServiceOver() needs the
    // one that really starts processes.
    MainWindow::Launcher realLauncher;
    // Each entry is a program and its argument list, in launch order.
    QList<QPair<QString, QStringList>> launches;
    QList<int> exits;
};

void MainWindowTest::initTestCase()
{
    // Qt Test calls this once, ahead of the first init(), which is the last moment the static
    // still holds the real launcher.
    realLauncher = MainWindow::launcher;
}

void MainWindowTest::init()
{
    env.resetStores();
    svar::reset();
    launches.clear();
    exits.clear();
    // Returning true reports a successful start, so the window carries on with its exit although
    // nothing was launched.
    MainWindow::launcher = [this](const QString &program, const QStringList &args) {
        launches.append({program, args});
        return true;
    };
    // Unlike a real exit this returns to the caller, so the code after it still runs and a second
    // exit would show up as a second entry.
    MainWindow::terminator = [this](int status) { exits.append(status); };
}

void MainWindowTest::cleanup()
{
    svar::reset();
}

void MainWindowTest::construction()
{
    // Must exist before the window, since the log lines checked at the end are written during
    // construction.
    LogCapture log;
    MainWindow w;
    QVERIFY(!w.isVisible());
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(w.hasMouseTracking());
    // The window itself is hidden, so isVisible() would be false for any child. isVisibleTo() asks
    // whether the dot would show if the window did.
    QVERIFY(!w.ui->blinkingDot->isVisibleTo(&w));
    QCOMPARE(w.ui->btnLocation->toolTip(), QString("Set location"));
    // Braces around 36 characters, the length of a UUID in text form: 32 hex digits and 4 hyphens.
    QVERIFY(QRegularExpression("^\\{[0-9a-f-]{36}\\}$").match(svar::sessionID).hasMatch());
    QCOMPARE(w.session()->pingTimer()->interval(), 2500);
    QVERIFY(!w.session()->pingTimer()->isSingleShot());
    QCOMPARE(w.session()->reconnectTimer()->interval(), 10000);
    QVERIFY(w.session()->reconnectTimer()->isSingleShot());
    QVERIFY(!w.session()->pingTimer()->isActive());
    QVERIFY(!w.session()->reconnectTimer()->isActive());
    QCOMPARE(w.trayIcon->toolTip(), QString("Jorvessen Emergency Notification System"));
    QVERIFY(log.contains("Could System Build"));
    QVERIFY(log.contains("Config path: " + svar::configPath));
}

void MainWindowTest::trayMenu()
{
    MainWindow w;
    QStringList texts;
    for (QAction *a : w.trayMenu->actions())
        texts << a->text();
    // Compares the order as well as the texts. A separator would add an empty text and fail here.
    QCOMPARE(texts, (QStringList {"Options", "Change User", "History Log",
                                  "Reset button bar location", "About", "Exit Application"}));
    QCOMPARE(w.trayIcon->contextMenu(), w.trayMenu);
    for (QAction *a : w.trayMenu->actions())
        QVERIFY(!a->icon().isNull());
}

void MainWindowTest::relaunch_data()
{
    QTest::addColumn<bool>("allowRelog");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    // The two argument lists differ only in "l", which is passed when a relog is allowed.
    QTest::newRow("allow relog") << true << QStringList {"n", "l", "a"}
                                 << "Rebooting app and allowing relog on cancel";
    QTest::newRow("no relog") << false << QStringList {"n", "a"}
                              << "Rebooting app with no relog allowed";
}

void MainWindowTest::relaunch()
{
    QFETCH(bool, allowRelog);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    MainWindow w;
    shorten(w);
    LogCapture log;
    if (allowRelog)
        w.RebootApp_AllowRelog();
    else
        w.RebootApp_NoRelog();
    // Checked with no event loop wait in between: launch and exit are both done when the call
    // returns.
    QCOMPARE(launches.size(), 1);
    QCOMPARE(launches.first().first, QCoreApplication::applicationFilePath());
    QCOMPARE(launches.first().second, arguments);
    QVERIFY(log.contains(line + " " + QCoreApplication::applicationFilePath()));
    QCOMPARE(exits, QList<int> {0});
}

void MainWindowTest::changeUserRelaunchesAfterSetup()
{
    MainWindow w;
    shorten(w);
    svar::np_us.setValue(uset::AutoLogin, true);
    w.menuChangeLoginClick();
    QVERIFY(launches.isEmpty()); // before the first setup: nothing
    // The ignored click must leave the stored setting alone too, not just skip the relaunch.
    QVERIFY(svar::np_us.flag(uset::AutoLogin));

    // Stands in for a completed setup; the same click now clears AutoLogin and relaunches.
    svar::FirstLogin = false;
    w.menuChangeLoginClick();
    QVERIFY(!svar::np_us.flag(uset::AutoLogin));
    QCOMPARE(launches.size(), 1);
    QCOMPARE(launches.first().second, (QStringList {"n", "l", "a"}));
    QCOMPARE(exits, QList<int> {0});
}

void MainWindowTest::menusBeforeFirstSetup()
{
    MainWindow w;
    shorten(w);
    w.actOptions->trigger();
    QVERIFY(dialogs(w).isEmpty());
    w.actChangeUser->trigger();
    QVERIFY(launches.isEmpty());
    QVERIFY(exits.isEmpty());
    // Exit is the one entry of these three that works this early, and it ends the client directly
    // without opening a dialog.
    w.actExit->trigger();
    QVERIFY(dialogs(w).isEmpty());
    QCOMPARE(exits, QList<int> {0});
}

void MainWindowTest::optionsOpensOneDialog()
{
    MainWindow w;
    svar::FirstLogin = false;
    w.actOptions->trigger();
    w.actOptions->trigger();
    QCOMPARE(dialogs(w).size(), 1);
    // Destroying the dialog has to clear settingsOpen, otherwise the next trigger would open
    // nothing.
    delete dialogs(w).first();
    QVERIFY(!w.settingsOpen);
    w.actOptions->trigger();
    QCOMPARE(dialogs(w).size(), 1);
}

// Also before the first setup, one notice at a time, in the middle of the
// screen, naming the file the support log is written to.
void MainWindowTest::aboutShowsVersionAndSupportLog()
{
    MainWindow w;
    w.actAbout->trigger();
    w.actAbout->trigger();
    QList<about *> notices = w.findChildren<about *>();
    QCOMPARE(notices.size(), 1);
    about *notice = notices.first();
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->pos(), w.positionCenter(notice->width(), notice->height()));
    QCOMPARE(notice->findChild<QLabel *>("lblVersion")->text(), "Version " + svar::appVersion);
    QCOMPARE(notice->findChild<QLabel *>("lblLogFile")->text(),
             env.root() + "/state/Jorvessen/jorvessen.log");
    // QPointer turns null when the notice is destroyed, so it can be tested without touching a
    // dangling pointer.
    QPointer<about> closed(notice);
    notice->findChild<QPushButton *>("btnClose")->click();
    // Polls while running the event loop, so the notice may be destroyed some time after the
    // click.
    QTRY_VERIFY(!closed);
    w.actAbout->trigger();
    QCOMPARE(w.findChildren<about *>().size(), 1);
}

void MainWindowTest::exitAfterSetupOpensExitCard()
{
    MainWindow w;
    shorten(w);
    svar::FirstLogin = false;
    w.actExit->trigger();
    QVERIFY(exits.isEmpty());
    QCOMPARE(dialogs(w).size(), 1);
    // Emits the dialog's signal in place of a user's choice; false leads to exit status 0.
    emit dialogs(w).first()->RequestExit(false);
    QCOMPARE(exits, QList<int> {0});
}

void MainWindowTest::supervisionTestMode()
{
    MainWindow w;
    LogCapture log;
    w.setTestMode("127.0.0.1", "18501", "TRUE");
    QVERIFY(w.session()->isTestMode());
    QVERIFY(w.session()->isAlwaysFail());
    QVERIFY(svar::RecvOnly);
    QVERIFY(log.contains("Receive Only set to true"));
    QCOMPARE(svar::np_ss.text(gset::ip), QString("127.0.0.1"));
    QCOMPARE(svar::np_ss.text(gset::port), QString("18501"));
}

void MainWindowTest::floodLogin()
{
    MainWindow w;
    LogCapture log;
    w.floodLogin("flood-user", "flood-pass");
    QVERIFY(svar::FloodModeOn);
    QCOMPARE(svar::user, QString("flood-user"));
    QCOMPARE(svar::pass, QString("flood-pass"));
    QVERIFY(log.contains("Flood Mode Registered"));
    // The password is stored in svar::pass but must not reach the log.
    QVERIFY(!log.text().contains("flood-pass"));
    svar::FloodModeOn = false;
    svar::user.clear();
    svar::pass.clear();
}

// Once an update is ready, OK on its card runs the swap script, whose path
// is one argument to sh whatever blanks it holds, with the process the
// script waits for, and the client ends.
void MainWindowTest::shellRebootRunsTheScript()
{
    MainWindow w;
    shorten(w);
    // The blank in the path shows whether it stays one argument: split up, the list would have
    // three entries instead of two.
    w.updateScript = "/tmp/My Temp/JCUP.sh";
    LogCapture log;
    w.shellReboot();
    QVERIFY(log.contains("Rebooting and running JCUP"));
    QCOMPARE(launches.size(), 1);
    QCOMPARE(launches.first().first, QString("sh"));
    QCOMPARE(launches.first().second,
             (QStringList {"/tmp/My Temp/JCUP.sh",
                           QString::number(QCoreApplication::applicationPid())}));
    QCOMPARE(exits, QList<int> {0});
}

// Every process the window starts (the relaunched client, the update
// script) takes over the service of a manager that keeps the client running.
void MainWindowTest::launchHandsTheServiceOver()
{
    // Has to be listening before the launch, because the message is sent while the launcher runs.
    NotifySocket manager;
    QVERIFY(manager.isListening());
    // Goes around the recorder installed by init(), so a short-lived shell really starts.
    QVERIFY(realLauncher("/bin/sh", {"-c", "exit 0"}));
    const QByteArray told = manager.take();
    QVERIFY2(told.startsWith("MAINPID="), told.constData());
    // "MAINPID=" is 8 characters long, so "MAINPID=4321" leaves "4321". toLongLong() gives 0 for
    // text that is not a number, which fails the check.
    QVERIFY(told.mid(8).toLongLong() > 0);
}

void MainWindowTest::stringToBool_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("TrUe") << "TrUe" << true;
    QTest::newRow("1") << "1" << true;
    // Only "true" in any case and "1" count as true among these rows; other words, "0" and empty
    // text give false.
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("empty") << "" << false;
}

void MainWindowTest::stringToBool()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(MainWindow::QStringtoBool(text), expected);
}

void MainWindowTest::appExitStatus_data()
{
    QTest::addColumn<bool>("failure");
    QTest::addColumn<int>("status");
    QTest::newRow("failure") << true << 1;
    QTest::newRow("orderly") << false << 0;
}

// The real exit, in a child process that builds a window and calls AppExit.
void MainWindowTest::appExitStatus()
{
    QFETCH(bool, failure);
    QFETCH(int, status);
    QProcess child;
    // Starts this same test executable again; main() sees the flag and takes the exit branch
    // instead of running tests.
    child.start(QCoreApplication::applicationFilePath(),
                {"--child-exit", failure ? "true" : "false"});
    QVERIFY(child.waitForFinished(30000));
    // Tells a crash apart from an exit, since the exit code means nothing after a crash.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), status);
    QVERIFY(child.readAllStandardError().contains("Application is closing now"));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = args.indexOf("--child-exit");
    if (at >= 0) {
        // This branch never runs init(), so the window keeps its real terminator and the process
        // truly ends.
        TestEnv env;
        MainWindow w;
        // Calls AppExit by name through the meta-object system. Window and caller share a thread,
        // so it runs at once. A missing value after the flag reads as empty and counts as false.
        QMetaObject::invokeMethod(&w, "AppExit", Q_ARG(bool, args.value(at + 1) == "true"));
        // Differs from both expected statuses, so a call that fails to find AppExit by name makes
        // appExitStatus() fail instead of passing as 0 or 1.
        return 99; // AppExit never returns
    }
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow_shell.moc"
