/*
 * Drives a real MainWindow against a SimServer running on this machine and checks the outcome from
 * three sides: the captured log, the window's cards and widgets, and what the server recorded.
 * Reactions to cards are queued as WhenReady objects before start() is called, because the tests
 * check the result as soon as start() returns. Process exit and relaunch go through static hooks
 * that only record the call, so a test can assert on them and go on. One server and one
 * environment serve the whole run; init() brings them back to a known state and cleanup() destroys
 * the window. The hooks set in initTestCase() stay for all tests, so a test that replaces one must
 * put it back.
 */
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/alertfile.h"
#include "alerts/error_popup.h"
#include "comms/apicalls.h"
#include "comms/clientcomm.h"
#include "core/deployment.h"
#include "core/paths.h"
#include "core/svar.h"
#include "logcapture.h"
#include "platform/credentialstore.h"
#include "platform/refreshticket.h"
#include "session/MainWindow.h"
#include "settings/settings.h"
#include "simserver.h"
#include "testenv.h"
#include "update/installrights.h"
#include "whenready.h"
#include "windowcards.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTextEdit>
#include <QtTest>
#include <memory>

// The client from end to end against the reference server on ephemeral
// ports: every login type, location selection, connection, supervision.
// Timers are shortened through the classes' interfaces.
class ConnectScriptTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void manualLoginSavesTheChoices();
    void automaticLoginOpensNoCard();
    void refusedAutomaticLoginFallsBackToTheCard();
    void emptyStoredTicketIsAManualLogin();
    void cancelOnTheFirstLoginExits();
    void storedLocation_data();
    void storedLocation();
    void locationChange();
    void alreadyLoggedInDeclined();
    void alreadyLoggedInAccepted();
    void alreadyLoggedInDeclinedOnALocationChange_data();
    void alreadyLoggedInDeclinedOnALocationChange();
    void serverForcedLogoutRelaunches();
    void linkLostWhileReady_data();
    void linkLostWhileReady();
    void wrongKeyLengthReconnectsAfresh();
    void receiveOnlyStation();
    void receiveOnlyStationWithoutLocation();
    void refusedStationLoginIsRetriedAfterAPause();
    void supervisionTest_data();
    void supervisionTest();
    void locationButtonRespectsDisableLoc();
    void handlerHangingUpCountsAsRefused();
    void refusedRegistrationWaitsBeforeAskingAgain();
    void siteWithoutHandler_data();
    void siteWithoutHandler();
    void forcedLogoutAfterRestoreIsNoSuccess();
    void failedGroupsCallDuringReconnectRetries();
    void missedWhileStoppedIsPointedOut();
    void missedDuringAGapIsPointedOut();
    void offeredUpdate_data();
    void offeredUpdate();
    void networkReturnReconnectsAtOnce();
    void lifecycleOfAManualLogin();
    void lifecycleOfALostLink();
    void lifecycleOfARefusedAutomaticLogin();

private:
    // The result has to be started by the caller; the tests release() it into the window member,
    // which cleanup() deletes.
    std::unique_ptr<MainWindow> makeWindow();
    // Gives null when no card of that number is showing, so it serves both as a condition to wait
    // for and as an assertion.
    settings *visibleCard(int number) const;
    void answerLogin(const QString &user, const QString &pass, const QString &cust, bool remember);
    // Opens the location card from the bar and picks a location on it.
    void choose(const QString &siteName, const QString &locationName);
    void click(settings *card, const char *button);
    void rememberLocation(const QString &text);
    // An empty site counts the registered connections of all sites.
    int registeredCount(const QString &site = QString()) const;
    QStringList signalsFrom(int conn) const;
    int lastConnection() const;
    void recordStates();
    // Logs alice in on a new window and waits until the setup completed.
    void startAlice();
    // Clicks the offline notice and gives the texts of the popups it opens.
    void openOfflineNotice(QStringList &texts);
    QString addActiveAlert(const QString &message);
    // Stays empty until recordStates() has been called for the current window.
    QList<SessionControl::State> states;

    // Created once and reset between tests, so its connections and alerts have to be cleared
    // rather than assumed absent.
    std::unique_ptr<SimServer> sim;
    TestEnv env;
    // Holds the queued reactions alive; a WhenReady whose last reference goes would no longer
    // answer its card.
    QList<std::shared_ptr<WhenReady>> answers;
    // Argument lists passed to the launcher hook, one entry for each relaunch the client asked
    // for.
    QList<QStringList> launches;
    // Exit statuses passed to the terminator hook; an empty list means that the client did not try
    // to end.
    QList<int> exits;
    // Owned by the test although it is a raw pointer. The helpers read it, so it must be set
    // before a condition that uses visibleCard() is polled.
    MainWindow *window = nullptr;
};

// The stored form of a location is four fields joined by "~": site id, site name, location id and
// location name. storedLocation_data() shows what happens when a field is missing or an id is
// unknown.
static const QString NorthReception
    = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

void ConnectScriptTest::initTestCase()
{
    // The server must be running before the defaults file is written, since it listens on
    // ephemeral ports that are known only by then.
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    const QString defaults = env.root() + "/defaults.ini";
    QVERIFY(sim->writeDefaultsFile(defaults));
    Deployment::setDefaultsFile(defaults);
    // Returning true tells the client that the launch succeeded, while no process is started.
    MainWindow::launcher = [this](const QString &, const QStringList &args) {
        launches << args;
        return true;
    };
    // Control returns to the client after this call, unlike a real exit, so its code after the
    // termination request still runs in the tests.
    MainWindow::terminator = [this](int status) { exits << status; };
    // Runs for the links the session prepares, reconnects included. Two tests wrap this function
    // to control the network check and restore it afterwards.
    SessionControl::linkPrepared = [](clientcomm *link) {
        clientcomm::Timings t;
        t.connectWait = 1000;
        t.firstPing = 300;
        t.pingInterval = 300;
        t.pongDeadline = 200;
        t.dataTimeout = 500;
        t.decryptPause = 5;
        t.forceLogoutPause = 10;
        link->setTimings(t);
        // A constant answer keeps the tests independent of the network state of the machine they
        // run on.
        link->setNetworkCheck([]() { return true; });
    };
}

// Login choices, the ticket, the api session and the svar globals outlive a window. Left over, a
// stored ticket together with the AutoLogin flag would turn the next manual login test into an
// automatic one.
void ConnectScriptTest::init()
{
    QVERIFY(sim->reset());
    env.resetStores();
    CredentialStore::instance().reset();
    // An empty ticket counts as none, which emptyStoredTicketIsAManualLogin() relies on.
    refreshticket::save(QString());
    svar::api->reset();
    svar::reset();
    launches.clear();
    exits.clear();
    answers.clear();
    states.clear();
}

void ConnectScriptTest::cleanup()
{
    // Must come before the event loop runs again: the queued conditions read window, and several
    // lambdas refer to local variables of the test function that has just returned.
    answers.clear();
    delete window;
    window = nullptr;
    QTest::qWait(20); // let deferred deletions run
}

// The timings are in milliseconds and must be set before start(). A test that needs another value
// reads timings() back, changes one field and sets the whole structure again, which keeps the
// other short values.
std::unique_ptr<MainWindow> ConnectScriptTest::makeWindow()
{
    auto w = std::make_unique<MainWindow>();
    SessionControl::Timings t;
    t.exitFlush = 1;
    t.relaunchPause = 1;
    t.keyWait = 3000;
    t.blink = 1;
    t.loginRetryPause = 50;
    t.downloadRetry = 10;
    t.ping = 100;
    // Spaces the reconnect attempts. The refusal periods in the tests are chosen against it: 3000
    // ms of refusal leaves room for at least four attempts, nominally at 300, 600, 900 and 1200
    // ms.
    t.reconnect = 300;
    w->session()->setTimings(t);
    return w;
}

settings *ConnectScriptTest::visibleCard(int number) const
{
    return windowcards::visible(window, number);
}

void ConnectScriptTest::click(settings *card, const char *button)
{
    windowcards::click(card, button);
}

// Types the credentials on the login card when it shows, as a user would.
void ConnectScriptTest::answerLogin(const QString &user, const QString &pass, const QString &cust,
                                    bool remember)
{
    // The lambda copies the arguments because it can run long after this function has returned.
    // The card is looked up again when the action runs, so no pointer is kept from the condition.
    answers << std::make_shared<WhenReady>(
        [this]() { return visibleCard(17) != nullptr; },
        [=]() { windowcards::typeLogin(visibleCard(17), user, pass, cust, remember); });
}

// A failed check in here returns from this helper only: the test is marked as failed, but the
// caller goes on with its next line. The same holds for startAlice() and openOfflineNotice().
void ConnectScriptTest::choose(const QString &siteName, const QString &locationName)
{
    // Invoking by name reaches the slot whatever its access. Within one thread the call is direct,
    // so the card can be looked up on the next line.
    QMetaObject::invokeMethod(window, "setLocation");
    settings *card = visibleCard(5);
    QVERIFY(card);
    QVERIFY(card->findChild<QPushButton *>("btnCommonCancel")->isVisible()); // not forced
    auto *sites = card->findChild<QComboBox *>("cmbSites");
    // findText() gives -1 for a name that is not listed, which would leave the box without a
    // selection, so the names must match the server's data exactly.
    sites->setCurrentIndex(sites->findText(siteName));
    auto *locations = card->findChild<QComboBox *>("cmbLocations");
    locations->setCurrentIndex(locations->findText(locationName));
    click(card, "btnLocationOK");
}

void ConnectScriptTest::rememberLocation(const QString &text)
{
    svar::np_us.setValue("u_remloc", text);
}

// Counts on the server's side, not the client's. Requiring "open" leaves out connections that
// registered and have since closed, so one client that reconnected still counts as 1.
int ConnectScriptTest::registeredCount(const QString &siteId) const
{
    int n = 0;
    for (const QJsonValue &c : sim->clients()) {
        const QJsonObject o = c.toObject();
        if (o.value("open").toBool() && o.value("registered").toBool()
            && (siteId.isEmpty() || o.value("site").toString() == siteId))
            ++n;
    }
    return n;
}

// Connection numbers grow with each new connection, so a larger result than before proves a
// reconnect and an equal one proves that the link was kept. Gives -1 when the server has no
// connection listed.
int ConnectScriptTest::lastConnection() const
{
    int last = -1;
    for (const QJsonValue &c : sim->clients())
        last = qMax(last, c.toObject().value("conn").toInt());
    return last;
}

// Gives the types of the signals the server received on one connection, in the order of its
// record. Repeats are kept, so that count() can show whether a signal was sent once or several
// times.
QStringList ConnectScriptTest::signalsFrom(int conn) const
{
    QStringList out;
    for (const QJsonValue &m : sim->messages(conn)) {
        const QJsonObject msg = m.toObject();
        if (msg.value("dir").toString() == "in" && msg.value("kind").toString() == "signal")
            out << msg.value("signalType").toString();
    }
    return out;
}

// With "remember" ticked, the customer, the user name and the AutoLogin flag go to the settings,
// while the refresh ticket goes to its own store.
void ConnectScriptTest::manualLoginSavesTheChoices()
{
    rememberLocation(NorthReception);
    window = makeWindow().release();
    // Created before start() so that it sees the lines of the setup; later tests create it after
    // the first setup to leave those lines out.
    LogCapture log;
    answerLogin("alice", "alice-pw", "DEMO", true);
    window->start();
    QVERIFY2(log.contains("Setup completed"), qPrintable(log.text()));
    QCOMPARE(svar::np_ss.text(gset::custID), QString("DEMO"));
    QVERIFY(svar::np_us.flag(uset::AutoLogin));
    QCOMPARE(svar::np_us.text(uset::clientUsername), QString("alice"));
    const QString ticket = refreshticket::load();
    QVERIFY(!ticket.isEmpty());
    // The stored ticket must be the one the api session ended up with; an earlier one would not
    // prove that the latest was saved.
    QCOMPARE(ticket, svar::api->refreshTicket);
    // The settings file is read raw, past the settings class, to show that the ticket does not
    // appear in it as plain text. The log is checked below for the ticket and the password.
    QFile prefs(svar::np_us.fileName());
    QVERIFY(prefs.open(QIODevice::ReadOnly));
    QVERIFY(!prefs.readAll().contains(ticket.toUtf8()));
    QVERIFY(!log.text().contains("alice-pw"));
    QVERIFY(!log.text().contains(ticket));
    QVERIFY(window->isVisible());
    // The bar is 23 wide plus 40 for each group that can be sent to: 5 groups less 1 receive-only
    // gives 23 + 160 = 183.
    QCOMPARE(window->width(), 23 + 40 * 4); // five groups, one receive-only
    QVERIFY(window->findChild<QPushButton *>("btnLocation")->isEnabled());
    QCOMPARE(registeredCount("site-north"), 1);
    QVERIFY(!svar::FirstLogin);
    QVERIFY(exits.isEmpty());
}

void ConnectScriptTest::automaticLoginOpensNoCard()
{
    // Logs bob in for real so that the saved ticket is one the server has issued.
    // refusedAutomaticLoginFallsBackToTheCard() uses an invented one for the opposite case.
    QVERIFY(svar::api->c_getRefreshTicket("bob", "bob-pw", "DEMO"));
    refreshticket::save(svar::api->refreshTicket);
    // Clears the live session, so that start() has only the stored ticket, flag and names to log
    // in with.
    svar::api->reset();
    svar::np_us.setValue(uset::AutoLogin, true);
    svar::np_us.setValue(uset::clientUsername, "bob");
    svar::np_ss.setValue(gset::custID, "DEMO");
    rememberLocation(NorthReception);
    window = makeWindow().release();
    LogCapture log;
    bool cardSeen = false;
    // No answer is queued for a card here; this watcher only notes that the login card or the
    // failure card appeared at all.
    answers << std::make_shared<WhenReady>([&]() { return visibleCard(17) || visibleCard(9); },
                                           [&]() { cardSeen = true; });
    window->start();
    QVERIFY2(log.contains("Setup completed"), qPrintable(log.text()));
    QVERIFY(log.contains("Login type chosen 1"));
    QVERIFY(!cardSeen);
    QCOMPARE(svar::user, QString("bob"));
    QCOMPARE(window->width(), 23 + 40 * 2); // fire, medical; drill is receive-only
}

// A ticket the server does not know leads first to the failure card 9 and, once that is dismissed,
// to the login card 17. The setup then completes within the same start() call.
void ConnectScriptTest::refusedAutomaticLoginFallsBackToTheCard()
{
    refreshticket::save("rt-not-issued-by-anybody");
    svar::np_us.setValue(uset::AutoLogin, true);
    svar::np_us.setValue(uset::clientUsername, "bob");
    rememberLocation(NorthReception);
    window = makeWindow().release();
    LogCapture log;
    QStringList cards;
    answers << std::make_shared<WhenReady>([this]() { return visibleCard(9) != nullptr; },
                                           [&]() {
                                               cards << "9";
                                               click(visibleCard(9), "autoLoginFail_Dismiss");
                                           });
    // Only records that the card came up; the answerLogin() below does the typing. Together with
    // the watcher above it fixes the order of the two cards.
    answers << std::make_shared<WhenReady>([this]() { return visibleCard(17) != nullptr; },
                                           [&]() { cards << "17"; });
    answerLogin("bob", "bob-pw", "DEMO", false);
    window->start();
    QVERIFY(log.contains("API login failure!!"));
    QCOMPARE(cards, (QStringList {"9", "17"}));
    QVERIFY(log.contains("Setup completed"));
    QCOMPARE(svar::np_ss.text(gset::custID), QString("DEMO"));
    // The login was made without "remember", which has to clear the AutoLogin flag set at the top
    // of the test.
    QVERIFY(!svar::np_us.flag(uset::AutoLogin));
}

void ConnectScriptTest::emptyStoredTicketIsAManualLogin()
{
    // The flag alone is set; init() has stored an empty ticket. The client must treat this as
    // nothing to try, not as a refused login, so neither the failure card nor the failure log line
    // may appear.
    svar::np_us.setValue(uset::AutoLogin, true);
    rememberLocation(NorthReception);
    window = makeWindow().release();
    LogCapture log;
    bool autoFailCard = false;
    answers << std::make_shared<WhenReady>([this]() { return visibleCard(9) != nullptr; },
                                           [&]() { autoFailCard = true; });
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QVERIFY(log.contains("Setup completed"));
    QVERIFY(!autoFailCard);
    QVERIFY(!log.contains("API login failure!!"));
}

// Cancelling the first login is a normal end with status 0. start() still returns here because the
// terminator only records the status.
void ConnectScriptTest::cancelOnTheFirstLoginExits()
{
    window = makeWindow().release();
    answers << std::make_shared<WhenReady>([this]() { return visibleCard(17) != nullptr; },
                                           [this]() { click(visibleCard(17), "btnCLogCancel"); });
    window->start();
    QCOMPARE(exits, QList<int> {0});
}

// A card of -1 stands for no card, with the setup running to its end. The other rows stop at the
// given card.
void ConnectScriptTest::storedLocation_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("card");
    QTest::addColumn<bool>("invalidLogged");
    QTest::newRow("valid: no card") << NorthReception << -1 << false;
    QTest::newRow("stale: warning first") << "site-north~North Campus~loc-gone~Gone" << 3 << true;
    // The location id is a real one, so it is the missing fourth field alone that makes this entry
    // invalid.
    QTest::newRow("too few fields") << "site-north~North Campus~loc-n-lab" << 3 << true;
    // Nothing stored is not an error: the location card 5 comes directly, without the warning card
    // and without the log line.
    QTest::newRow("none: forced card") << QString() << 5 << false;
}

void ConnectScriptTest::storedLocation()
{
    QFETCH(QString, stored);
    QFETCH(int, card);
    QFETCH(bool, invalidLogged);
    rememberLocation(stored);
    window = makeWindow().release();
    LogCapture log;
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QCOMPARE(log.contains("Current location invalid"), invalidLogged);
    if (card < 0) {
        QVERIFY(log.contains("Setup completed"));
        QVERIFY(window->findChildren<settings *>().isEmpty() || !visibleCard(5));
        return;
    }
    // start() returns while the card is still waiting for the user, so the setup must not have
    // completed yet.
    QVERIFY(!log.contains("Setup completed"));
    settings *shown = visibleCard(card);
    QVERIFY(shown);
    // Without a valid location there is nothing to go back to, so the card offers no way to
    // cancel.
    QVERIFY(!shown->findChild<QPushButton *>("btnCommonCancel")->isVisible());
}

// A change within a site keeps the connection and reports the new place with a "location" signal.
// A change of site needs that site's client handler and therefore a new connection.
void ConnectScriptTest::locationChange()
{
    rememberLocation(NorthReception);
    window = makeWindow().release();
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QTRY_COMPARE(registeredCount("site-north"), 1);
    const int northConn = lastConnection();

    LogCapture log;
    choose("North Campus", "Laboratory");
    QTRY_VERIFY(log.contains("Setup completed"));
    QCOMPARE(svar::current_location.id, QString("loc-n-lab"));
    QCOMPARE(lastConnection(), northConn);
    QTRY_VERIFY(signalsFrom(northConn).contains("location"));
    // The count must still be 1: a second "connect" would mean that the client had registered
    // again on the same link.
    QCOMPARE(signalsFrom(northConn).count("connect"), 1);

    // Back to the location "connect" named: the server has another by now.
    log.clear();
    choose("North Campus", "Reception");
    QTRY_VERIFY(log.contains("Setup completed"));
    // One signal came from the move to the Laboratory and this is the second. A client that
    // compared the choice only with the location given at "connect" would leave it out.
    QTRY_COMPARE(signalsFrom(northConn).count("location"), 2);

    // Without clearing, the "Setup completed" of the previous change would satisfy the wait below
    // at once.
    log.clear();
    choose("South Campus", "Gym");
    QTRY_VERIFY(log.contains("Setup completed"));
    QVERIFY(lastConnection() > northConn);
    QTRY_COMPARE(registeredCount("site-south"), 1);
    // The address in use must have moved along with the site, or later reconnects would go to the
    // old site's handler.
    QCOMPARE(svar::clientHandlerAddr, sim->clientHandlerAddress("site-south"));
}

void ConnectScriptTest::alreadyLoggedInDeclined()
{
    svar::np_us.setValue(uset::AutoLogin, true); // ignored after the decline
    // The server gives this answer to one "connect" only; the next one is treated normally, which
    // lets the second login succeed.
    QVERIFY(sim->ch("answers", {{"connect", "alreadyLoggedIn"}, {"count", 1}}).ok());
    rememberLocation(NorthReception);
    window = makeWindow().release();
    LogCapture log;
    answerLogin("alice", "alice-pw", "DEMO", false);
    // The second login answer is queued only once the question has been declined. Queued together
    // with the first, both would wait for card 17 and go for the first login card.
    answers << std::make_shared<WhenReady>([this]() { return visibleCard(7) != nullptr; },
                                           [this]() {
                                               click(visibleCard(7), "alreadyLoggedIn_Dismiss");
                                               answerLogin("alice", "alice-pw", "DEMO", false);
                                           });
    window->start();
    QVERIFY(log.contains("Force logout declined!"));
    QVERIFY(log.contains("Restart login procedure"));
    QVERIFY(window->session()->autoLoginIgnored());
    // Type 1 is chosen in the first round because of the AutoLogin flag, even though no ticket is
    // stored and the login card has to be answered. After the decline the flag is ignored and type
    // 3 is chosen.
    QCOMPARE(log.count("Login type chosen 1"), 1); // the first round
    QCOMPARE(log.count("Login type chosen 3"), 1); // after the decline
    QVERIFY(log.contains("Setup completed"));
    // The second pass registers again: the server holds a registered session.
    QTRY_COMPARE(registeredCount("site-north"), 1);
    QVERIFY(signalsFrom(lastConnection()).contains("connect"));
}

// Accepting the question makes the client ask for the other session's logout on its own
// connection, and the setup goes on from there without another login.
void ConnectScriptTest::alreadyLoggedInAccepted()
{
    QVERIFY(sim->ch("answers", {{"connect", "alreadyLoggedIn"}, {"count", 1}}).ok());
    rememberLocation(NorthReception);
    window = makeWindow().release();
    LogCapture log;
    answerLogin("alice", "alice-pw", "DEMO", false);
    answers << std::make_shared<WhenReady>(
        [this]() { return visibleCard(7) != nullptr; },
        [this]() { click(visibleCard(7), "alreadyLoggedIn_Logout"); });
    window->start();
    QVERIFY(log.contains("Attempting force logout"));
    QVERIFY(log.contains("Setup completed"));
    QVERIFY(signalsFrom(lastConnection()).contains("forceLogoutRequest"));
}

void ConnectScriptTest::alreadyLoggedInDeclinedOnALocationChange_data()
{
    QTest::addColumn<bool>("cancelLogin");
    QTest::newRow("logged in again") << false;
    QTest::newRow("login card cancelled: the client ends") << true;
}

// Declined on a location change, the question is not asked again at once:
// the login starts again as at the first start, and only the user's next
// login asks again.
void ConnectScriptTest::alreadyLoggedInDeclinedOnALocationChange()
{
    QFETCH(bool, cancelLogin);
    startAlice();
    QTRY_COMPARE(registeredCount("site-north"), 1);
    // Two such answers are needed: the first meets the location change, the second the login that
    // follows. The third "connect" is accepted, which gives the card sequence 7, 17, 7, 17.
    QVERIFY(sim->ch("answers", {{"connect", "alreadyLoggedIn"}, {"count", 2}}).ok());
    // The user declines every question and answers every login card.
    QStringList cards;
    // Keeps each card from being answered twice while it is still showing. A QPointer becomes null
    // when its card is deleted, so a new card that happens to get the same address is not taken
    // for an old one.
    QList<QPointer<settings>> seen;
    // A repeating timer stands in for the user because the same two cards come up more than once,
    // in a sequence the test wants to record and not prescribe.
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&]() {
        for (int number : {7, 17}) {
            settings *card = visibleCard(number);
            if (!card || seen.contains(QPointer<settings>(card)))
                continue;
            seen << card;
            cards << QString::number(number);
            if (number == 7)
                click(card, "alreadyLoggedIn_Dismiss");
            else if (cancelLogin)
                click(card, "btnCLogCancel");
            else
                windowcards::typeLogin(card, "alice", "alice-pw", "DEMO", false);
        }
    });
    // Started before the change, so that cards which open while choose() is still running are
    // answered too.
    user.start(10);
    choose("South Campus", "Gym");
    if (cancelLogin) {
        // Cancelling the login during a location change ends the client with status 0, just as on
        // the first login. The question is not asked a second time.
        QTRY_COMPARE(exits, QList<int> {0});
        QCOMPARE(cards, (QStringList {"7", "17"}));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(registeredCount("site-south") == 1, 10000);
    // The recorded sequence is compared next; stopping the timer ends the user's part before the
    // checks.
    user.stop();
    QCOMPARE(cards, (QStringList {"7", "17", "7", "17"}));
    QCOMPARE(window->session()->state(), SessionControl::State::Ready);
    QVERIFY(exits.isEmpty());
}

// A logout sent by the server makes the client start a replacement through the launcher and end
// itself with status 0. Exactly one relaunch is expected.
void ConnectScriptTest::serverForcedLogoutRelaunches()
{
    rememberLocation(NorthReception);
    window = makeWindow().release();
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QVERIFY(
        sim->ch("send", {{"to", "all"}, {"signalType", "forceLogout"}, {"payload", QJsonObject()}})
            .ok());
    QTRY_COMPARE(launches.size(), 1);
    QCOMPARE(launches.first(), (QStringList {"n", "a"}));
    QCOMPARE(exits, QList<int> {0});
}

void ConnectScriptTest::linkLostWhileReady_data()
{
    QTest::addColumn<bool>("noConnFail");
    QTest::newRow("popup on the third retry") << false;
    QTest::newRow("no_conn_fail") << true;
}

// Follows a lost link through the silent retries, the popup on the third one and the recovery.
// With NoConnFail set, the popup stays away however many retries fail.
void ConnectScriptTest::linkLostWhileReady()
{
    QFETCH(bool, noConnFail);
    rememberLocation(NorthReception);
    window = makeWindow().release();
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    // Set after the first setup, so the value has to be looked up when the link fails, not taken
    // once at the start.
    svar::np_ss.setValue(gset::NoConnFail, noConnFail);
    QTRY_COMPARE(registeredCount(), 1);

    LogCapture log;
    // Refusal must be in force before the drop, or the client could reconnect before a single
    // retry had failed.
    QVERIFY(sim->ch("refuse", {{"ms", 3000}}).ok());
    QVERIFY(sim->ch("drop", {}).ok());
    QTRY_VERIFY(log.contains("Active error true"));
    // The next ping leaves a red dot showing.
    const QImage red = QPixmap(":/icons/redDot.png").toImage();
    auto *dot = window->findChild<QLabel *>("blinkingDot");
    QTRY_VERIFY(dot->isVisible() && dot->pixmap() && dot->pixmap()->toImage() == red);
    QTRY_VERIFY(log.count("Reconnect Timer Out") >= 2);
    QVERIFY(!errorPopup->isVisible()); // the first two retries fail silently
    if (noConnFail) {
        // Waits one retry past the point where the popup would otherwise appear, so that its
        // absence means something.
        QTRY_VERIFY(log.count("Reconnect Timer Out") >= 4);
        QVERIFY(!errorPopup->isVisible());
    } else {
        QTRY_VERIFY(errorPopup->isVisible());
        // An exact count, unlike the one above: the popup must come with the third retry, not the
        // fourth.
        QCOMPARE(log.count("Reconnect Timer Out"), 3);
        // Lost as the connection closed, it has been refused since: the
        // popup gives the latest reason.
        QVERIFY(log.contains("Error: The remote host closed the connection"));
        QCOMPARE(errorPopup->findChild<QLabel *>("lblErrorCode")->text(),
                 QString("Connection refused"));
    }
    // The default wait of five seconds is too tight here, as the server may still refuse for part
    // of the 3000 ms and a full setup has to follow.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("Setup completed"), 15000);
    QVERIFY(!errorPopup->isVisible());
    QVERIFY(log.contains("dimUI complete"));
    QTRY_COMPARE(registeredCount(), 1);
}

// An encryption key of the wrong length makes the link unusable. The client must give that
// connection up and open another, not carry on with the same one.
void ConnectScriptTest::wrongKeyLengthReconnectsAfresh()
{
    rememberLocation(NorthReception);
    window = makeWindow().release();
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    const int first = lastConnection();
    LogCapture log;
    // The server sends the 33-long key once, so the connection after that gets a proper one.
    QVERIFY(sim->ch("keys", {{"mode", "length"}, {"length", 33}, {"count", 1}}).ok());
    QVERIFY(sim->ch("drop", {}).ok());
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("Setup completed"), 15000);
    // If the first connection was number 1, the one with the bad key is 2 and the working one at
    // least 3. Further attempts may come between them, hence no exact comparison.
    QVERIFY(lastConnection() >= first + 2); // the bad-key connection, then a fresh one
    QTRY_COMPARE(registeredCount(), 1);
}

// A receive-only station logs in by itself: no login answer is queued, and start() still has to
// reach the end of the setup. It registers like any other client but keeps its bar hidden.
void ConnectScriptTest::receiveOnlyStation()
{
    svar::np_ss.setValue(gset::ReceiveOnly, true);
    rememberLocation(NorthReception);
    window = makeWindow().release();
    LogCapture log;
    window->start();
    QVERIFY2(log.contains("Setup completed"), qPrintable(log.text()));
    QVERIFY(svar::RecvOnly);
    QVERIFY(!window->isVisible());
    QStringList menu;
    for (QAction *a : window->menu()->actions())
        menu << a->text();
    // The whole list is compared, so an extra entry in a station's menu fails the test as well as
    // a missing one.
    QCOMPARE(menu, (QStringList {"Options", "About", "Exit Application"}));
    QCOMPARE(registeredCount("site-north"), 1);
}

// A station without a stored location is the case where it does show a card: the forced location
// card. Once a location is picked the setup finishes, with the bar still hidden.
void ConnectScriptTest::receiveOnlyStationWithoutLocation()
{
    svar::np_ss.setValue(gset::ReceiveOnly, true);
    window = makeWindow().release();
    LogCapture log;
    window->start();
    settings *card = visibleCard(5);
    QVERIFY(card);
    QVERIFY(!card->findChild<QPushButton *>("btnCommonCancel")->isVisible());
    auto *sites = card->findChild<QComboBox *>("cmbSites");
    sites->setCurrentIndex(sites->findText("South Campus"));
    auto *locations = card->findChild<QComboBox *>("cmbLocations");
    locations->setCurrentIndex(locations->findText("Front Office"));
    click(card, "btnLocationOK");
    QTRY_VERIFY(log.contains("Setup completed"));
    QVERIFY(!window->isVisible());
    QCOMPARE(registeredCount("site-south"), 1);
}

// Nobody sits at a station to answer a failure card, so a refused login has to be repeated by the
// client itself after loginRetryPause.
void ConnectScriptTest::refusedStationLoginIsRetriedAfterAPause()
{
    svar::np_ss.setValue(gset::ReceiveOnly, true);
    rememberLocation(NorthReception);
    // One login attempt is a request and its retry.
    QVERIFY(sim->failNext("token/refresh", 2));
    window = makeWindow().release();
    SessionControl::Timings t = window->session()->timings();
    // Longer than the 50 ms from makeWindow(), so that the elapsed time checked below can be told
    // from the ordinary duration of a start.
    t.loginRetryPause = 300;
    window->session()->setTimings(t);
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    window->start();
    // Two requests fail but one failure is logged, because a request and its retry form a single
    // login attempt. The second attempt then succeeds.
    QCOMPARE(log.count("API login failure!!"), 1);
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY(log.contains("Setup completed"));
}

// The capital "TRUE" covers the reading of the flag without regard to case; the other rows pass
// "false".
void ConnectScriptTest::supervisionTest_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("alwaysFail");
    QTest::addColumn<int>("status");
    QTest::newRow("pass") << NorthReception << "false" << 0;
    QTest::newRow("always fail") << NorthReception << "TRUE" << 1;
    QTest::newRow("no stored location: a failure, no card") << QString() << "false" << 1;
}

// The test mode runs without a user: the result is given only by the exit status, with no card and
// no visible window.
void ConnectScriptTest::supervisionTest()
{
    QFETCH(QString, stored);
    QFETCH(QString, alwaysFail);
    QFETCH(int, status);
    rememberLocation(stored);
    window = makeWindow().release();
    window->setTestMode("127.0.0.1", "1", alwaysFail);
    LogCapture log;
    window->start();
    QCOMPARE(exits, QList<int> {status});
    // The setup completes in the "always fail" row too. Its status of 1 comes from the flag, not
    // from a setup that went wrong.
    QCOMPARE(log.contains("Setup completed"), !stored.isEmpty());
    QCOMPARE(log.contains("Supervision test: no valid location is stored"), stored.isEmpty());
    QVERIFY(!visibleCard(5));
    QVERIFY(!window->isVisible());
}

void ConnectScriptTest::locationButtonRespectsDisableLoc()
{
    // Must be set before the window is made, since the button is checked before start().
    svar::np_ss.setValue(gset::DisableLocation, true);
    rememberLocation(NorthReception);
    window = makeWindow().release();
    auto *button = window->findChild<QPushButton *>("btnLocation");
    QVERIFY(!button->isEnabled());
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QTRY_COMPARE(registeredCount(), 1);
    // A completed setup enables this button in manualLoginSavesTheChoices(); here the setting has
    // to win over that.
    QVERIFY(!button->isEnabled());
}

void ConnectScriptTest::handlerHangingUpCountsAsRefused()
{
    rememberLocation(NorthReception);
    window = makeWindow().release();
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QTRY_COMPARE(registeredCount(), 1);

    LogCapture log;
    // In this mode the connection is accepted and then closed, so connecting alone must not reset
    // the count of failed retries. With it reset, the popup would not come up.
    QVERIFY(sim->ch("refuse", {{"ms", 2500}, {"mode", "hangup"}}).ok());
    QVERIFY(sim->ch("drop", {}).ok());
    // Every attempt is accepted and hung up on: the third failed retry
    // shows the popup, as for a refused connection.
    QTRY_VERIFY_WITH_TIMEOUT(errorPopup->isVisible(), 5000);
    QCOMPARE(log.count("Reconnect Timer Out"), 3);
    QTRY_VERIFY_WITH_TIMEOUT(window->session()->state() == SessionControl::State::Ready, 15000);
    QVERIFY(!errorPopup->isVisible());
    // Waited for separately because the label may disappear a little after the state has become
    // Ready.
    QTRY_VERIFY(!window->findChild<QLabel *>("loadLabel")->isVisible());
    QTRY_COMPARE(registeredCount(), 1);
}

// A refused registration is asked again on the same connection, with loginRetryPause between the
// attempts and without a popup or a new login.
void ConnectScriptTest::refusedRegistrationWaitsBeforeAskingAgain()
{
    QVERIFY(sim->ch("answers", {{"connect", "connectError"}, {"count", 2}}).ok());
    rememberLocation(NorthReception);
    window = makeWindow().release();
    SessionControl::Timings t = window->session()->timings();
    t.loginRetryPause = 400;
    window->session()->setTimings(t);
    answerLogin("alice", "alice-pw", "DEMO", false);
    QElapsedTimer clock;
    clock.start();
    window->start();
    QCOMPARE(window->session()->state(), SessionControl::State::Ready);
    // Two refusals with a pause of 400 ms each give at least 800 ms before the third "connect" is
    // accepted.
    QVERIFY(clock.elapsed() >= 800);
    QCOMPARE(signalsFrom(lastConnection()).count("connect"), 3);
    QCOMPARE(registeredCount("site-north"), 1);
}

void ConnectScriptTest::siteWithoutHandler_data()
{
    QTest::addColumn<bool>("firstSetup");
    QTest::newRow("first setup: the fatal card") << true;
    QTest::newRow("after the first setup: refused, the site kept") << false;
}

// A site that names no client handler: during the first setup there is no
// site to keep and the client ends on the fatal card; afterwards the choice
// is refused on the card and the current site stays.
void ConnectScriptTest::siteWithoutHandler()
{
    QFETCH(bool, firstSetup);
    // The sites answer names South Campus without a client handler.
    const QJsonArray sites {
        QJsonObject {{"id", "site-north"},
                     {"name", "North Campus"},
                     {"jclih", sim->clientHandlerAddress("site-north")}},
        QJsonObject {{"id", "site-south"}, {"name", "South Campus"}, {"jclih", ""}}};
    // The body has to be a JSON string that itself contains JSON. QJsonDocument takes only an
    // array or an object at the top, so the text is wrapped in an array and the outer brackets are
    // cut off: ["[{...}]"] becomes "[{...}]", with its inner quotes escaped.
    const QByteArray literal
        = QJsonDocument(
              QJsonArray {QString::fromUtf8(QJsonDocument(sites).toJson(QJsonDocument::Compact))})
              .toJson(QJsonDocument::Compact)
              .mid(1)
              .chopped(1);
    // Replaces the body of the next sites call only, with status 200, so the client sees a
    // successful answer. It must therefore be called right before the step that is to receive it.
    auto southWithoutHandler = [&]() {
        QVERIFY(sim->failNext("sites/GetSites", 1, "body", 200,
                              {{"body", QString::fromUtf8(literal)}}));
    };
    LogCapture log;
    // Dismisses the fatal card in the first row. In the second row card 6 must not appear, and
    // this answer stays unused.
    answers << std::make_shared<WhenReady>([this]() { return visibleCard(6) != nullptr; },
                                           [this]() { click(visibleCard(6), "btnExitNo_2"); });
    auto pickSouth = [this](settings *card) {
        auto *siteBox = card->findChild<QComboBox *>("cmbSites");
        siteBox->setCurrentIndex(siteBox->findText("South Campus"));
        auto *locationBox = card->findChild<QComboBox *>("cmbLocations");
        locationBox->setCurrentIndex(locationBox->findText("Gym"));
        click(card, "btnLocationOK");
    };
    if (firstSetup) {
        // No stored location: the forced card of the first start.
        southWithoutHandler();
        window = makeWindow().release();
        answerLogin("alice", "alice-pw", "DEMO", false);
        window->start();
        settings *card = visibleCard(5);
        QVERIFY(card);
        pickSouth(card);
        // A fatal error ends with status 1, unlike the 0 of a cancelled login.
        QTRY_COMPARE(exits, QList<int> {1});
        QVERIFY(log.contains("Fatal error: No JCLH Addr"));
        return;
    }
    startAlice();
    // Prepared only after the first setup, so that a sites call made by that setup cannot use up
    // the single replaced answer.
    southWithoutHandler();
    QMetaObject::invokeMethod(window, "setLocation");
    settings *card = visibleCard(5);
    QVERIFY(card);
    pickSouth(card);
    QVERIFY(log.contains("Site refused, it has no client handler address"));
    // The refusal is shown on the card itself, which stays open for another choice while the
    // session remains in ChoosingLocation.
    QVERIFY(card->isVisible());
    QVERIFY(card->findChild<QLabel *>("lblSiteRefused")->isVisible());
    QVERIFY(!visibleCard(6));
    QVERIFY(exits.isEmpty());
    QCOMPARE(window->session()->state(), SessionControl::State::ChoosingLocation);
    // The refused site must not reach the stored location, or the next start would begin with a
    // site that has no handler.
    QVERIFY(!svar::np_us.text(uset::rememberedLocation).contains("site-south"));
    // The old connection stays registered during the refusal, so alerts for the current site can
    // still arrive.
    QCOMPARE(registeredCount("site-north"), 1);
    // Another site on the same card is taken.
    auto *siteBox = card->findChild<QComboBox *>("cmbSites");
    siteBox->setCurrentIndex(siteBox->findText("North Campus"));
    // Picking another site takes the refusal message away before the choice is confirmed.
    QVERIFY(!card->findChild<QLabel *>("lblSiteRefused")->isVisible());
    auto *locationBox = card->findChild<QComboBox *>("cmbLocations");
    locationBox->setCurrentIndex(locationBox->findText("Laboratory"));
    click(card, "btnLocationOK");
    QTRY_COMPARE(window->session()->state(), SessionControl::State::Ready);
    QVERIFY(exits.isEmpty());
    QTRY_VERIFY(signalsFrom(lastConnection()).contains("location"));
    QCOMPARE(registeredCount("site-north"), 1);
}

void ConnectScriptTest::forcedLogoutAfterRestoreIsNoSuccess()
{
    // Shared ownership is needed: the link keeps the check until cleanup() deletes the window,
    // which is after this function and its locals are gone.
    auto networkUp = std::make_shared<bool>(true);
    const auto prepared = SessionControl::linkPrepared;
    // A failed check returns from the test early, so the hook is restored by a guard; otherwise
    // the following tests would run with this test's network flag.
    const auto restore = qScopeGuard([prepared]() { SessionControl::linkPrepared = prepared; });
    SessionControl::linkPrepared = [prepared, networkUp](clientcomm *link) {
        // Called first, because the wrapped function sets the short timings and also its own
        // network check, which the next line has to replace.
        prepared(link);
        link->setNetworkCheck([networkUp]() { return *networkUp; });
    };
    rememberLocation(NorthReception);
    window = makeWindow().release();
    SessionControl::Timings t = window->session()->timings();
    t.reconnect = 1500; // no attempt of the cycle comes before the restore
    window->session()->setTimings(t);
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QTRY_COMPARE(registeredCount(), 1);

    LogCapture log;
    *networkUp = false;
    QTRY_VERIFY(log.contains("** NETWORK LOST **"));
    // The reconnect, made as soon as the network is back, finds this user
    // logged in elsewhere, and the forced logout of the other session fails.
    QVERIFY(sim->ch("answers",
                    {{"connect", "alreadyLoggedIn"}, {"forceLogoutResult", "failed"}, {"count", 1}})
                .ok());
    *networkUp = true;
    QTRY_VERIFY(log.contains("Network restored! Attempting reconnect"));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("Force logout result"), 5000);
    // Must come from a further attempt. A client that took the logout result for a success would
    // stop reconnecting and not get here.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("Setup completed"), 15000);
    QTRY_COMPARE(registeredCount(), 1);
}

// Groups that could not be fetched are a passing fault and must not be mistaken for a user without
// groups. The client neither ends nor reports missing groups; it keeps the old bar and tries
// again.
void ConnectScriptTest::failedGroupsCallDuringReconnectRetries()
{
    rememberLocation(NorthReception);
    window = makeWindow().release();
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QCOMPARE(window->session()->state(), SessionControl::State::Ready);
    const int width = window->width();

    LogCapture log;
    // The groups call of the next setup fails, with its retry.
    QVERIFY(sim->failNext("alertgroups/GetAlertgroups", 2, "status", 500));
    QVERIFY(sim->ch("drop", {}).ok());
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("Setup failed: Alert groups could not be fetched"),
                             10000);
    QVERIFY(exits.isEmpty());
    QVERIFY(!log.contains("No Groups Assigned"));
    // The bar keeps its old width between the failed attempt and the next, which shows that it was
    // not rebuilt from an empty list.
    QCOMPARE(window->width(), width);
    // The next attempt fetches them and rebuilds the bar.
    QTRY_VERIFY_WITH_TIMEOUT(log.count("dimUI complete") == 1
                                 && window->session()->state() == SessionControl::State::Ready,
                             15000);
    QVERIFY(exits.isEmpty());
    QCOMPARE(window->width(), width);
    QTRY_COMPARE(registeredCount(), 1);
}

// Uses whatever the test has prepared beforehand, such as settings, alerts or an update offer, and
// needs nothing else. It returns with the session Ready and the cards of the setup's end, if any,
// already showing.
void ConnectScriptTest::startAlice()
{
    rememberLocation(NorthReception);
    window = makeWindow().release();
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QCOMPARE(window->session()->state(), SessionControl::State::Ready);
}

void ConnectScriptTest::openOfflineNotice(QStringList &texts)
{
    alert_mini_popup *notice = nullptr;
    // The assignment is part of the polled condition, so the pointer is looked up anew on each try
    // until the notice both exists and is visible.
    QTRY_VERIFY((notice = window->findChild<alert_mini_popup *>()) && notice->isVisible());
    // Remembers the popups that were there already; only those opened by the click are reported to
    // the caller.
    const QList<alert_popup *> before = window->findChildren<alert_popup *>();
    QTest::mouseClick(notice, Qt::LeftButton);
    for (alert_popup *p : window->findChildren<alert_popup *>()) {
        if (!before.contains(p) && p->isVisible())
            texts << p->findChild<QTextEdit *>("AlertBox")->toPlainText();
    }
}

// Puts an alert on the server without sending it out, so the client has to find it by itself at
// its next setup. Gives the alert's initid, or an empty string if the reply holds none.
QString ConnectScriptTest::addActiveAlert(const QString &message)
{
    const SimServer::Reply reply = sim->post("/control/alerts", {{"alertgroupid", "grp-fire"},
                                                                 {"clientid", "cl-bob"},
                                                                 {"locationid", "loc-n-lab"},
                                                                 {"message", message},
                                                                 {"fanout", false}});
    return reply.json.value("alert").toObject().value("initid").toString();
}

// Stopping is played by deleting the window and starting again with a new one. The alert raised in
// between must be announced by a single popup and entered in the alert file.
void ConnectScriptTest::missedWhileStoppedIsPointedOut()
{
    QVERIFY(sim->post("/control/alerts/clear").ok());
    // The alert file survives the window, so entries from earlier tests would blur what this
    // client has already seen.
    QFile::remove(AlertFile::defaultPath());
    startAlice();
    QVERIFY(!window->findChild<alert_mini_popup *>()); // nothing was missed
    delete window;                                     // the client stops
    window = nullptr;
    QTest::qWait(20);

    addActiveAlert("Raised while you were away");
    // A new process would begin with fresh globals; without this the second start would see the
    // state of the first.
    svar::reset();
    startAlice();
    QStringList shown;
    openOfflineNotice(shown);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains("Raised while you were away"), qPrintable(shown.first()));
    QFile file(AlertFile::defaultPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString initid = sim->get("/control/alerts")
                               .json.value("alerts")
                               .toArray()
                               .first()
                               .toObject()
                               .value("initid")
                               .toString();
    // Split into lines so that the initid has to stand as a whole line and not just as part of
    // another one.
    QVERIFY(QString::fromUtf8(file.readAll()).split('\n').contains(initid));
}

// The same notice as after a stop, but for a client that kept running while its link was down.
void ConnectScriptTest::missedDuringAGapIsPointedOut()
{
    QVERIFY(sim->post("/control/alerts/clear").ok());
    QFile::remove(AlertFile::defaultPath());
    startAlice();
    LogCapture log;
    QVERIFY(sim->ch("refuse", {{"ms", 800}}).ok());
    QVERIFY(sim->ch("drop", {}).ok());
    // The alert may be raised only once the client has noticed the loss, so that it falls within
    // the gap.
    QTRY_VERIFY(window->session()->state() == SessionControl::State::Reconnecting);
    addActiveAlert("Raised during the gap");
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("Setup completed"), 15000);
    QStringList shown;
    openOfflineNotice(shown);
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().contains("Raised during the gap"));
}

void ConnectScriptTest::offeredUpdate_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("card");
    QTest::newRow("bundle writable: the prompt") << true << 12;
    QTest::newRow("bundle not writable: no permission") << false << 11;
}

// The update offered at the end of a setup, through its cards; the steps of
// the installation itself are the updater's own tests.
void ConnectScriptTest::offeredUpdate()
{
    QFETCH(bool, writable);
    QFETCH(int, card);
    // The client as if installed in a bundle of its own, by a user.
    const QString bundle = env.root() + "/Apps/Jorvessen.app";
    QDir(bundle).removeRecursively();
    // Without the directory the bundle cannot be written, which is how the second row gets its "no
    // permission" case.
    if (writable)
        QVERIFY(QDir().mkpath(bundle));
    paths::setExecutable(bundle + "/Contents/MacOS/Jorvessen");
    // A test run as root would otherwise have rights that an ordinary user lacks, and the expected
    // card would differ.
    InstallRights::current().runningAsRoot = false;
    // The executable path and the install rights are shared by the whole process; the guard puts
    // them back even when a check fails, so that later tests are not offered an update.
    const auto removeBundle = qScopeGuard([bundle]() {
        paths::setExecutable(QString());
        InstallRights::current() = InstallRights();
        QDir(bundle).removeRecursively();
    });
    // The offer must be in place before startAlice(), since the client acts on it at the end of
    // the setup. The "no_head" fault makes the download fail, so nothing is installed.
    QVERIFY(sim->post("/control/update", {{"AutoUpdateClient", true},
                                          {"currentclientversion", "5.0.0.2"},
                                          {"fake_app", "Jorvessen"},
                                          {"file_name", "Client 5.dmg"},
                                          {"fault", "no_head"}})
                .ok());
    LogCapture log;
    startAlice();
    settings *prompt = visibleCard(card);
    QVERIFY(prompt);
    if (!writable) {
        QVERIFY(log.contains("User account does not have permission to update"));
        return;
    }
    click(prompt, "updateInstall");
    settings *progress = nullptr;
    QTRY_VERIFY((progress = visibleCard(13)) != nullptr);
    // The button becomes usable only when the attempt is over, so waiting for it also waits for
    // the final status text.
    QTRY_VERIFY(progress->findChild<QPushButton *>("UpdateOKButton")->isEnabled());
    QCOMPARE(progress->findChild<QLabel *>("statusLabel")->text(), QString("Download error"));
    QVERIFY(log.contains("File not found on server"));
    // A failed update never restarts the client.
    click(progress, "UpdateOKButton");
    QVERIFY(launches.isEmpty());
    // The offer is made once, not again at the next setup.
    log.clear();
    QMetaObject::invokeMethod(window, "setLocation");
    settings *location = visibleCard(5);
    QVERIFY(location);
    // Confirming the card without changing the selection is enough to run another setup, this time
    // with the offer already made.
    click(location, "btnLocationOK");
    QTRY_VERIFY(log.contains("Setup completed"));
    QVERIFY(!visibleCard(12));
}

// The link reports the network's return, and the reconnect cycle, which
// would otherwise wait a minute for its next attempt, reconnects at once.
// Outside the cycle a report changes nothing.
void ConnectScriptTest::networkReturnReconnectsAtOnce()
{
    auto networkUp = std::make_shared<bool>(true);
    const auto prepared = SessionControl::linkPrepared;
    const auto restore = qScopeGuard([prepared]() { SessionControl::linkPrepared = prepared; });
    SessionControl::linkPrepared = [prepared, networkUp](clientcomm *link) {
        prepared(link);
        link->setNetworkCheck([networkUp]() { return *networkUp; });
    };
    rememberLocation(NorthReception);
    window = makeWindow().release();
    SessionControl::Timings t = window->session()->timings();
    // A minute is far beyond the waits of this test, so a reconnect seen here can only come from
    // the network report.
    t.reconnect = 60000;
    window->session()->setTimings(t);
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QTRY_COMPARE(registeredCount(), 1);
    const int first = lastConnection();
    // The session is Ready at this point, so the report has to be ignored; the short wait below
    // gives a wrong reconnect time to show up on the server.
    window->session()->networkChanged();
    QTest::qWait(100);
    QCOMPARE(lastConnection(), first);

    LogCapture log;
    *networkUp = false;
    // Nothing is dropped on the server. The network check giving false is what makes the client
    // declare the link lost.
    QTRY_COMPARE(window->session()->state(), SessionControl::State::Reconnecting);
    QVERIFY(log.contains("** NETWORK LOST **"));
    *networkUp = true;
    QTRY_VERIFY(log.contains("Network changed, reconnecting at once"));
    QTRY_COMPARE(window->session()->state(), SessionControl::State::Ready);
    QVERIFY(log.contains("Setup completed"));
    // The immediate attempt passes through the same handler as a timed one, so it accounts for the
    // one line. A second line would mean that an extra attempt had been made.
    QCOMPARE(log.count("Reconnect Timer Out"), 1);
    QTRY_COMPARE(registeredCount(), 1);
    // Exactly one new connection: the report must not start an attempt beside the one of the
    // cycle.
    QCOMPARE(lastConnection(), first + 1);
}

// Needs an existing window and records only changes from here on. Called before start() it gives
// the whole first setup; called once Ready it gives only what follows.
void ConnectScriptTest::recordStates()
{
    connect(window->session(), &SessionControl::stateChanged, this,
            [this](SessionControl::State s) { states << s; });
}

using State = SessionControl::State;

void ConnectScriptTest::lifecycleOfAManualLogin()
{
    rememberLocation(NorthReception);
    window = makeWindow().release();
    recordStates();
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    // The whole list is compared, so a repeated, skipped or additional state fails the test.
    QCOMPARE(states, (QList<State> {State::LoggingIn, State::Configuring, State::Connecting,
                                    State::BuildingBar, State::Ready}));
    QCOMPARE(registeredCount("site-north"), 1);
}

void ConnectScriptTest::lifecycleOfALostLink()
{
    rememberLocation(NorthReception);
    window = makeWindow().release();
    answerLogin("alice", "alice-pw", "DEMO", false);
    window->start();
    QCOMPARE(window->session()->state(), State::Ready);
    recordStates();
    // With 300 ms between attempts, 500 ms of refusal covers the first of them. Its failure must
    // not show up as a state of its own.
    QVERIFY(sim->ch("refuse", {{"ms", 500}}).ok());
    QVERIFY(sim->ch("drop", {}).ok());
    // The size is tested first because last() may not be called on an empty list. Four entries are
    // the full way back to Ready.
    QTRY_VERIFY_WITH_TIMEOUT(states.size() >= 4 && states.last() == State::Ready, 15000);
    // Compared with a first login, LoggingIn and Connecting are missing: the user stays logged in,
    // and the link is made again while the state is still Reconnecting.
    QCOMPARE(states, (QList<State> {State::Reconnecting, State::Configuring, State::BuildingBar,
                                    State::Ready}));
    QTRY_COMPARE(registeredCount(), 1);
}

void ConnectScriptTest::lifecycleOfARefusedAutomaticLogin()
{
    refreshticket::save("rt-not-issued-by-anybody");
    svar::np_us.setValue(uset::AutoLogin, true);
    svar::np_us.setValue(uset::clientUsername, "bob");
    rememberLocation(NorthReception);
    window = makeWindow().release();
    recordStates();
    answers << std::make_shared<WhenReady>([this]() { return visibleCard(9) != nullptr; },
                                           [this]() {
                                               // The failure card belongs to the login, so the
                                               // state must not have moved on while it shows. If
                                               // this check fails it leaves only the lambda, and
                                               // the card is not dismissed.
                                               QCOMPARE(window->session()->state(),
                                                        State::LoggingIn);
                                               click(visibleCard(9), "autoLoginFail_Dismiss");
                                           });
    answerLogin("bob", "bob-pw", "DEMO", false);
    window->start();
    // The same list as for a manual login: the refused attempt and the fallback to the card both
    // take place within a single LoggingIn.
    QCOMPARE(states, (QList<State> {State::LoggingIn, State::Configuring, State::Connecting,
                                    State::BuildingBar, State::Ready}));
    QCOMPARE(registeredCount("site-north"), 1);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ConnectScriptTest)
#include "test_connectscript.moc"
