// The bar's buttons against the reference server: a click opens the
// send-alert dialog (one at a time), silent groups send on a second click
// between two ping ticks, and a rebuilt bar without the dialog's group
// shows the dialog's "no longer valid" page.
#include "bar/sendalert.h"
#include "comms/apicalls.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "logcapture.h"
#include "session/MainWindow.h"
#include "simserver.h"
#include "testenv.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

// Drives the buttons of a MainWindow and judges the outcome by what the simulated server recorded,
// by the dialogs found below the window and by the picture in the dot label. One login in
// initTestCase serves the whole run, held in the svar globals, while init resets the server and
// builds a fresh window before each test. The window gets its groups through
// MainWindow::groupSource, which filters svar::groups by withoutGroups, so a test changes the bar
// by editing that list and calling dimUI. Ping is invoked by name to put a tick exactly where a
// test needs it.
class NewAlertTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void quickSend_data();
    void quickSend();
    void failedQuickSendLeavesTheDotRed();
    void oneDialogAtATime();
    void rebuiltBarWithoutTheGroup();

private:
    void click(const QString &groupName);
    QStringList postedGroups() const;
    // A dismissed dialog still counts here until its object is deleted, so callers wait with
    // QTRY_VERIFY after dismiss().
    QList<sendalert *> dialogs() const { return window->findChildren<sendalert *>(); }

    // Members are destroyed in reverse order: the window goes before the server it talks to, and
    // both before the environment whose folder holds defaults.ini.
    TestEnv env;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<MainWindow> window;
    QStringList withoutGroups; // ids the next bar build leaves out
};

void NewAlertTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    const QString defaults = env.root() + "/defaults.ini";
    QVERIFY(sim->writeDefaultsFile(defaults));
    Deployment::setDefaultsFile(defaults);
    svar::api->reset();
    svar::user = "alice";
    svar::custid = "DEMO";
    QVERIFY(svar::api->c_getRefreshTicket(svar::user, "alice-pw", svar::custid));
    QVERIFY(svar::api->c_getAccessTicket(svar::api->refreshTicket));
    QVERIFY(svar::api->getSystem());
    svar::current_site = {"site-north", "North Campus", QString()};
    svar::current_location = {"loc-n-lab", "Laboratory", "site-north"};
    // Medical is made silent too, so two silent buttons can take turns.
    MainWindow::groupSource = [this]() {
        // A failed fetch returns false with svar::groups left as getGroups() left it; the
        // filtering below needs a fresh list.
        if (!svar::api->getGroups())
            return false;
        QList<alert_group> kept;
        // The group is copied, so setting `silent` does not write into the list being walked;
        // svar::groups is replaced after the loop.
        for (alert_group g : qAsConst(svar::groups)) {
            if (g.id == "grp-medical")
                g.silent = true;
            if (!withoutGroups.contains(g.id))
                kept << g;
        }
        svar::groups = kept;
        return true;
    };
    MainWindow::terminator = [](int) {};
}

void NewAlertTest::init()
{
    QVERIFY(sim->reset());
    // Must come before the window is built, or a group left out by an earlier test would be
    // missing from this bar too.
    withoutGroups.clear();
    svar::FirstLogin = false;
    window = std::make_unique<MainWindow>();
    window->dimUI();
    // The first ping after a setup leaves the dot green for its next blink.
    QMetaObject::invokeMethod(window->session(), "Ping");
    QVERIFY(sim->clearRequests());
}

void NewAlertTest::cleanup()
{
    window.reset();
    QTest::qWait(10);
}

void NewAlertTest::cleanupTestCase()
{
    Deployment::setDefaultsFile(QString());
}

// Finds the button by its tooltip, which is the group name. QFAIL returns from this helper alone:
// the test is marked as failed, but the calling test function runs on.
void NewAlertTest::click(const QString &groupName)
{
    for (QPushButton *b : window->findChildren<QPushButton *>()) {
        if (b->toolTip() == groupName) {
            b->click();
            return;
        }
    }
    QFAIL(qPrintable("no button for " + groupName));
}

// Group ids of the alert posts in the order they were recorded. A post answered with an error
// counts as well.
QStringList NewAlertTest::postedGroups() const
{
    QStringList ids;
    for (const QJsonValue &entry : sim->requests("api")) {
        const QJsonObject request = entry.toObject();
        if (request.value("path").toString() == "/api/alertgroups/InitAlertGroup")
            ids << QJsonDocument::fromJson(request.value("body").toString().toUtf8())
                       .object()
                       .value("alertgroupid")
                       .toString();
    }
    return ids;
}

void NewAlertTest::quickSend_data()
{
    QTest::addColumn<QStringList>("steps"); // group names, "tick" for a ping
    QTest::addColumn<QStringList>("sent");
    const QString panic = "Silent Panic";
    const QString medical = "Medical";
    QTest::newRow("two clicks send") << QStringList {panic, panic} << QStringList {"grp-silent"};
    QTest::newRow("a tick between") << QStringList {panic, "tick", panic} << QStringList {};
    // The click on Medical moves the arming away from Silent Panic, so the last click arms Silent
    // Panic afresh instead of sending.
    QTest::newRow("A-B-A sends nothing") << QStringList {panic, medical, panic} << QStringList {};
    QTest::newRow("A-B-B sends B")
        << QStringList {panic, medical, medical} << QStringList {"grp-medical"};
}

void NewAlertTest::quickSend()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, sent);
    for (const QString &step : steps) {
        if (step == "tick")
            QMetaObject::invokeMethod(window->session(), "Ping");
        else
            click(step);
    }
    QCOMPARE(postedGroups(), sent);
    // Silent groups send without a dialog, whether the clicks completed a send or not.
    QVERIFY(dialogs().isEmpty());
    const QImage red = QPixmap(":/icons/redDot.png").toImage();
    auto *dot = window->findChild<QLabel *>("blinkingDot");
    // pixmap() gives a null pointer while the label has no picture, hence the test before it is
    // followed. The dot must be red exactly when something was sent.
    QCOMPARE(dot->pixmap() && dot->pixmap()->toImage() == red, !sent.isEmpty());
}

// A failed quick send leaves the red dot showing through the pings, until a
// send goes through; a successful one shows it for one blink.
void NewAlertTest::failedQuickSendLeavesTheDotRed()
{
    const QImage red = QPixmap(":/icons/redDot.png").toImage();
    auto *dot = window->findChild<QLabel *>("blinkingDot");
    auto redShowing
        = [&]() { return dot->isVisible() && dot->pixmap(Qt::ReturnByValue).toImage() == red; };
    QVERIFY(sim->failNext("alertgroups/InitAlertGroup", 1, "status", 500));
    LogCapture log;
    click("Silent Panic");
    click("Silent Panic");
    QVERIFY(log.contains("Quick send failed: the alert of Silent Panic was not sent"));
    QVERIFY(redShowing());
    for (int i = 0; i < 3; ++i) {
        QMetaObject::invokeMethod(window->session(), "Ping");
        QVERIFY(redShowing());
    }

    click("Silent Panic");
    click("Silent Panic");
    // One failed and one accepted post: each pair of clicks posted once, with no repeat after the
    // error 500.
    QCOMPARE(postedGroups(), QStringList({"grp-silent", "grp-silent"}));
    QMetaObject::invokeMethod(window->session(), "Ping");
    QVERIFY(!dot->isVisible()); // back to blinking

    // The sign runs out by itself too.
    window->session()->quickSend().failureSignMs = 100;
    QVERIFY(sim->failNext("alertgroups/InitAlertGroup", 1, "status", 500));
    click("Silent Panic");
    click("Silent Panic");
    QMetaObject::invokeMethod(window->session(), "Ping");
    QVERIFY(redShowing());
    // Twice the 100 ms the sign may last, so the next ping finds it expired and hides the dot.
    QTest::qWait(200);
    QMetaObject::invokeMethod(window->session(), "Ping");
    QVERIFY(!dot->isVisible());
}

void NewAlertTest::oneDialogAtATime()
{
    click("Fire");
    QCOMPARE(dialogs().size(), 1);
    QCOMPARE(newalert->getGroupID(), QString("grp-fire"));
    QVERIFY(newalert->isVisible());
    // With Fire's dialog open, neither a normal button nor a complete pair of silent clicks takes
    // effect.
    click("Lockdown");
    click("Silent Panic");
    click("Silent Panic");
    QCOMPARE(dialogs().size(), 1);
    QCOMPARE(newalert->getGroupID(), QString("grp-fire"));
    QVERIFY(postedGroups().isEmpty());

    newalert->dismiss();
    QTRY_VERIFY(dialogs().isEmpty());
    click("Lockdown");
    QCOMPARE(dialogs().size(), 1);
    QCOMPARE(newalert->getGroupID(), QString("grp-lockdown"));
}

void NewAlertTest::rebuiltBarWithoutTheGroup()
{
    click("Fire");
    QVERIFY(newalert);
    LogCapture log;
    withoutGroups << "grp-fire";
    // The rebuild asks groupSource again and looks for the open dialog's group in the new list;
    // page 4 is the one shown when it is gone.
    window->dimUI();
    QVERIFY(log.contains("Testing for an invalid alert group being sent"));
    QVERIFY(!log.contains("Group found"));
    QCOMPARE(newalert->findChild<QStackedWidget *>("alertDetail")->currentIndex(), 4);

    // A build that keeps the group leaves the dialog as it is.
    newalert->dismiss();
    QTRY_VERIFY(dialogs().isEmpty());
    withoutGroups.clear();
    window->dimUI();
    click("Fire");
    // Drops the lines of the earlier builds, so "Group found" can come from the next rebuild
    // alone.
    log.clear();
    window->dimUI();
    QVERIFY(log.contains("Group found"));
    QCOMPARE(newalert->findChild<QStackedWidget *>("alertDetail")->currentIndex(), 0);
}

QTEST_MAIN(NewAlertTest)
#include "test_newalert.moc"
