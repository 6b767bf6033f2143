// The client from end to end against the reference server under one fault
// after another: each row breaks the link or the web API in its own way
// while the client is ready, raises an alert while the fault lasts, then
// lifts the fault. The client must come back by itself (ready, registered
// at the server at the location the user chose, no error popup, no busy
// indicator), point out through the offline notice the alert it could not
// receive, and show every later alert once, acknowledged once at the
// server. A second table breaks the first setup in the same way.
//
// Timings are shortened through the classes' interfaces: the 10 s
// reconnect cycle runs every 300 ms, the heartbeat's first ping, interval
// and pong deadline (60, 15 and 5 s) are 300, 300 and 200 ms, the data
// timer's 10 s is 500 ms. The rows that name a duration are scaled to
// match (see each row).
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/alertfile.h"
#include "alerts/error_popup.h"
#include "comms/apicalls.h"
#include "comms/clientcomm.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "logcapture.h"
#include "platform/credentialstore.h"
#include "platform/refreshticket.h"
#include "session/MainWindow.h"
#include "settings/settings.h"
#include "simserver.h"
#include "testenv.h"
#include "whenready.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <memory>

enum class Fault {
    DropMidMessage,
    Silence,
    NetworkLost,
    Storm401,
    Garbage,
    BogusAnnouncement,
    WrongKeyLength,
    SplitKey,
    SplitFrames,
    CoalescedFrames,
    SimRestart,
    SlowApi,
    Refused,
    RefusedWithSixAlerts,
    ApiFailsWithTheLinkUp,
    PickDuringReconnect,
    CancelAfterReconnect,
    SiteChangeDuringOutage,
};
Q_DECLARE_METATYPE(Fault)

enum class FirstSetupFault {
    DropDuringGroups,
    DropWhileGroupsFail,
    DropWhileAskedToLogOut,
    LogoutUnanswered,
    SitesFailing,
};
Q_DECLARE_METATYPE(FirstSetupFault)

enum class Login { Manual, Automatic };
Q_DECLARE_METATYPE(Login)

using State = SessionControl::State;

class FaultMatrixTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recoversByItself_data();
    void recoversByItself();
    void firstSetupRecovers_data();
    void firstSetupRecovers();

private:
    struct Alert
    {
        QString initid;
        QString message;
    };

    void startSession(Login login);
    void makeWindow();
    void answerLogin();
    settings *visibleCard(int number) const;
    // The user opens the location card from the bar.
    settings *openLocationCard();
    void chooseLocation(settings *card, const QString &locationName);
    // Breaks what the row names, raises the alerts of the fault's time into
    // `during` and lifts the fault again (or has it lift itself).
    void injectFault(Fault fault, LogCapture &log, QList<Alert> &during);
    void waitForOutage();
    static bool waitUntil(const std::function<bool()> &done, int ms);

    // An alert the server records but cannot deliver: the client is cut off.
    Alert raiseUndelivered(const QString &message) const;
    // An alert the server records and sends to every registered session.
    Alert raiseLive(const QString &message) const;
    bool sendRaw(const QByteArray &bytes) const;

    int registeredCount() const;
    // The location the server has registered for the open session.
    QString registeredLocation() const;
    int lastConnection() const;
    int acknowledgements(const QString &initid) const;
    int popupsShowing(const QString &message) const;
    alert_mini_popup *offlineNotice() const;
    void expectShownOnce(const Alert &alert);
    void expectPointedOut(const QList<Alert> &missed);

    std::unique_ptr<SimServer> sim;
    TestEnv env;
    QList<std::shared_ptr<WhenReady>> answers;
    QList<State> states;
    std::shared_ptr<bool> networkUp = std::make_shared<bool>(true);
    int transferTimeout = 0;
    QString expectedLocation;
    MainWindow *window = nullptr;
};

static const QString NorthReception
    = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

// Ends the run when a wait of the client never returns, which would
// otherwise hold the test until the suite's time-out, saying nothing: stops
// the server, says what hung and exits with a failure.
class Watchdog
{
public:
    Watchdog(int ms, const char *what, std::function<void()> stopServer)
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [what, stopServer]() {
            stopServer();
            std::fprintf(stderr, "FAIL!  : hung: %s\n", what);
            std::fflush(stderr);
            std::_Exit(1);
        });
        timer.start(ms);
    }

private:
    QTimer timer;
};

void FaultMatrixTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    const QString defaults = env.root() + "/defaults.ini";
    QVERIFY(sim->writeDefaultsFile(defaults));
    Deployment::setDefaultsFile(defaults);
    MainWindow::launcher = [](const QString &, const QStringList &) { return true; };
    MainWindow::terminator = [](int status) { QFAIL(qPrintable(QString("exit %1").arg(status))); };
    const auto networkUp = this->networkUp;
    SessionControl::linkPrepared = [networkUp](clientcomm *link) {
        clientcomm::Timings t;
        t.connectWait = 1000;
        t.firstPing = 300;
        t.pingInterval = 300;
        t.pongDeadline = 200;
        t.dataTimeout = 500;
        t.decryptPause = 5;
        t.forceLogoutPause = 10;
        link->setTimings(t);
        link->setNetworkCheck([networkUp]() { return *networkUp; });
    };
    transferTimeout = svar::api->transferTimeoutMs;
}

void FaultMatrixTest::init()
{
    QVERIFY(sim->reset());
    QVERIFY(sim->post("/control/alerts/clear").ok());
    QFile::remove(AlertFile::defaultPath());
    env.resetStores();
    CredentialStore::instance().reset();
    refreshticket::save(QString());
    svar::api->reset();
    svar::api->transferTimeoutMs = transferTimeout;
    svar::reset();
    *networkUp = true;
    answers.clear();
    states.clear();
    expectedLocation = "loc-n-reception";
}

void FaultMatrixTest::cleanup()
{
    answers.clear();
    delete window;
    window = nullptr;
    QTest::qWait(20); // let deferred deletions run
}

settings *FaultMatrixTest::visibleCard(int number) const
{
    for (settings *s : window->findChildren<settings *>()) {
        auto *stack = s->findChild<QStackedWidget *>("stackedWidget");
        if (s->isVisible() && stack && stack->currentIndex() == number)
            return s;
    }
    return nullptr;
}

void FaultMatrixTest::answerLogin()
{
    answers << std::make_shared<WhenReady>(
        [this]() { return visibleCard(17) != nullptr; },
        [this]() {
            settings *card = visibleCard(17);
            QTest::keyClicks(card->findChild<QLineEdit *>("txtCUser"), "alice");
            QTest::keyClicks(card->findChild<QLineEdit *>("txtCPass"), "alice-pw");
            QTest::keyClicks(card->findChild<QLineEdit *>("txtCCust"), "DEMO");
            card->findChild<QCheckBox *>("chkCRemLogin")->setChecked(false);
            QTest::mouseClick(card->findChild<QPushButton *>("btnCLogOK"), Qt::LeftButton);
        });
}

// Alice on a new window, by the login card or with her stored ticket, up to
// a completed setup.
void FaultMatrixTest::startSession(Login login)
{
    svar::np_us.setValue("u_remloc", NorthReception);
    if (login == Login::Automatic) {
        QVERIFY(svar::api->c_getRefreshTicket("alice", "alice-pw", "DEMO"));
        refreshticket::save(svar::api->refreshTicket);
        svar::api->reset();
        svar::np_us.setValue(uset::AutoLogin, true);
        svar::np_us.setValue(uset::clientUsername, "alice");
        svar::np_ss.setValue(gset::custID, "DEMO");
    } else {
        answerLogin();
    }
    makeWindow();
    window->start();
    QCOMPARE(window->session()->state(), State::Ready);
    QTRY_COMPARE(registeredCount(), 1);
    QVERIFY(!offlineNotice()); // nothing was missed so far
    connect(window->session(), &SessionControl::stateChanged, this,
            [this](State s) { states << s; });
}

void FaultMatrixTest::makeWindow()
{
    window = new MainWindow;
    SessionControl::Timings t;
    t.exitFlush = 1;
    t.relaunchPause = 1;
    t.keyWait = 3000;
    t.blink = 1;
    t.loginRetryPause = 50;
    t.downloadRetry = 10;
    t.ping = 100;
    t.reconnect = 300;
    window->session()->setTimings(t);
}

settings *FaultMatrixTest::openLocationCard()
{
    QTest::mouseClick(window->findChild<QPushButton *>("btnLocation"), Qt::LeftButton);
    settings *card = nullptr;
    [&]() { QTRY_VERIFY((card = visibleCard(5)) != nullptr); }();
    return card;
}

void FaultMatrixTest::chooseLocation(settings *card, const QString &locationName)
{
    auto *locations = card->findChild<QComboBox *>("cmbLocations");
    locations->setCurrentIndex(locations->findText(locationName));
    QTest::mouseClick(card->findChild<QPushButton *>("btnLocationOK"), Qt::LeftButton);
}

FaultMatrixTest::Alert FaultMatrixTest::raiseUndelivered(const QString &message) const
{
    const QJsonObject alert = sim->post("/control/alerts", {{"alertgroupid", "grp-medical"},
                                                            {"clientid", "cl-bob"},
                                                            {"locationid", "loc-n-lab"},
                                                            {"message", message},
                                                            {"fanout", false}})
                                  .json.value("alert")
                                  .toObject();
    return {alert.value("initid").toString(), message};
}

FaultMatrixTest::Alert FaultMatrixTest::raiseLive(const QString &message) const
{
    const QJsonObject sent = sim->ch("alert", {{"alertgroupid", "grp-medical"},
                                               {"clientid", "cl-bob"},
                                               {"locationid", "loc-n-lab"},
                                               {"message", message}})
                                 .json;
    return {sent.value("initid").toString(), message};
}

bool FaultMatrixTest::sendRaw(const QByteArray &bytes) const
{
    return sim->ch("send", {{"raw_base64", QString::fromLatin1(bytes.toBase64())}}).ok();
}

int FaultMatrixTest::registeredCount() const
{
    int n = 0;
    for (const QJsonValue &c : sim->clients()) {
        const QJsonObject o = c.toObject();
        n += o.value("open").toBool() && o.value("registered").toBool() ? 1 : 0;
    }
    return n;
}

QString FaultMatrixTest::registeredLocation() const
{
    for (const QJsonValue &c : sim->clients()) {
        const QJsonObject o = c.toObject();
        if (o.value("open").toBool() && o.value("registered").toBool())
            return o.value("locationID").toString();
    }
    return QString();
}

int FaultMatrixTest::lastConnection() const
{
    int last = -1;
    for (const QJsonValue &c : sim->clients())
        last = qMax(last, c.toObject().value("conn").toInt());
    return last;
}

// Over every connection the server has seen.
int FaultMatrixTest::acknowledgements(const QString &initid) const
{
    int n = 0;
    const QJsonArray connections
        = sim->get("/control/ch/messages").json.value("connections").toArray();
    for (const QJsonValue &conn : connections) {
        for (const QJsonValue &m : conn.toObject().value("messages").toArray()) {
            const QJsonObject msg = m.toObject();
            n += msg.value("dir").toString() == "in"
                         && msg.value("signalType").toString() == "alertack"
                         && msg.value("json")
                                    .toObject()
                                    .value("payload")
                                    .toObject()
                                    .value("initid")
                                    .toString()
                                == initid
                     ? 1
                     : 0;
        }
    }
    return n;
}

int FaultMatrixTest::popupsShowing(const QString &message) const
{
    int n = 0;
    for (alert_popup *p : window->findChildren<alert_popup *>()) {
        if (p->isVisible()
            && p->findChild<QTextEdit *>("AlertBox")->toPlainText().contains(message))
            ++n;
    }
    return n;
}

alert_mini_popup *FaultMatrixTest::offlineNotice() const
{
    for (alert_mini_popup *m : window->findChildren<alert_mini_popup *>()) {
        auto *label = m->findChild<QLabel *>("messageFromLabel");
        if (m->isVisible() && label && label->text().endsWith("received while offline"))
            return m;
    }
    return nullptr;
}

void FaultMatrixTest::expectShownOnce(const Alert &alert)
{
    QVERIFY2(!alert.initid.isEmpty(), qPrintable(alert.message));
    QTRY_COMPARE(popupsShowing(alert.message), 1);
    QTRY_COMPARE(acknowledgements(alert.initid), 1);
    QTest::qWait(300); // time for a second popup or acknowledgement to go wrong
    QCOMPARE(popupsShowing(alert.message), 1);
    QCOMPARE(acknowledgements(alert.initid), 1);
}

// The notice names what was missed: clicking it, as long as it comes back
// (five at a time), opens each missed alert once.
void FaultMatrixTest::expectPointedOut(const QList<Alert> &missed)
{
    alert_mini_popup *notice = nullptr;
    QTRY_VERIFY((notice = offlineNotice()) != nullptr);
    for (const Alert &alert : missed)
        QCOMPARE(popupsShowing(alert.message), 0);
    while ((notice = offlineNotice()) != nullptr) {
        QTest::mouseClick(notice, Qt::LeftButton);
        QTest::qWait(20);
    }
    for (const Alert &alert : missed)
        QTRY_COMPARE(popupsShowing(alert.message), 1);
    QTRY_VERIFY(!offlineNotice());
}

// QTRY's time-out counts its polls, and one poll may run a whole setup
// in nested event loops: this bound is on the clock.
bool FaultMatrixTest::waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(ms))
            return false;
        QTest::qWait(20);
    }
    return true;
}

void FaultMatrixTest::waitForOutage()
{
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(State::Reconnecting), 10000);
}

void FaultMatrixTest::recoversByItself_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Login>("login");
    QTest::addColumn<bool>("outage");
    QTest::newRow("link dropped in the middle of a message")
        << Fault::DropMidMessage << Login::Manual << true;
    QTest::newRow("silence: no pongs") << Fault::Silence << Login::Manual << true;
    QTest::newRow("network lost and restored") << Fault::NetworkLost << Login::Manual << true;
    QTest::newRow("storm of 401 answers") << Fault::Storm401 << Login::Manual << true;
    QTest::newRow("storm of 401 answers, automatic login")
        << Fault::Storm401 << Login::Automatic << true;
    QTest::newRow("garbage on the link") << Fault::Garbage << Login::Manual << false;
    QTest::newRow("size announcement never fulfilled")
        << Fault::BogusAnnouncement << Login::Manual << true;
    QTest::newRow("wrong-length key") << Fault::WrongKeyLength << Login::Manual << true;
    QTest::newRow("key message split") << Fault::SplitKey << Login::Manual << true;
    QTest::newRow("split frames") << Fault::SplitFrames << Login::Manual << false;
    QTest::newRow("coalesced frames") << Fault::CoalescedFrames << Login::Manual << false;
    QTest::newRow("sim restarted while an alert is in flight")
        << Fault::SimRestart << Login::Manual << true;
    QTest::newRow("slow web API") << Fault::SlowApi << Login::Manual << true;
    QTest::newRow("connections refused") << Fault::Refused << Login::Manual << true;
    QTest::newRow("six alerts while connections were refused")
        << Fault::RefusedWithSixAlerts << Login::Manual << true;
    QTest::newRow("sites call failing while the link is up")
        << Fault::ApiFailsWithTheLinkUp << Login::Manual << false;
    QTest::newRow("location picked on a card open through a reconnect")
        << Fault::PickDuringReconnect << Login::Manual << true;
    QTest::newRow("card cancelled after a reconnect, then a change on the same site")
        << Fault::CancelAfterReconnect << Login::Manual << true;
    QTest::newRow("site changed while the link is down")
        << Fault::SiteChangeDuringOutage << Login::Manual << true;
}

void FaultMatrixTest::recoversByItself()
{
    QFETCH(Fault, fault);
    QFETCH(Login, login);
    QFETCH(bool, outage);
    startSession(login);
    if (QTest::currentTestFailed())
        return;

    LogCapture log;
    QList<Alert> during;
    injectFault(fault, log, during);
    if (QTest::currentTestFailed())
        return;

    // Back by itself.
    const bool back = waitUntil(
        [this]() { return window->session()->state() == State::Ready && registeredCount() == 1; },
        10000);
    QVERIFY2(back, qPrintable(log.text().right(3000)));
    QCOMPARE(states.contains(State::Reconnecting), outage);
    QCOMPARE(registeredLocation(), expectedLocation);
    QTRY_VERIFY(!errorPopup->isVisible());
    QTRY_VERIFY(!window->findChild<QLabel *>("loadLabel")->isVisible());

    // What came while the fault lasted: shown as it came, or pointed out.
    if (outage) {
        expectPointedOut(during);
    } else {
        for (const Alert &alert : during)
            expectShownOnce(alert);
        QVERIFY(!offlineNotice());
    }

    // Every alert after it: shown once, acknowledged once.
    for (const QString &message : {"First alert after the fault", "Second alert after the fault"})
        expectShownOnce(raiseLive(QString("%1 (%2)").arg(message, QTest::currentDataTag())));
    QCOMPARE(registeredCount(), 1);
}

void FaultMatrixTest::injectFault(Fault fault, LogCapture &log, QList<Alert> &during)
{
    switch (fault) {
    case Fault::DropMidMessage:
        // The announcement and the first half of the alert's ciphertext go
        // out, then the connection breaks.
        QVERIFY(sim->ch("next", {{"split", 2}, {"drop_after", 2}}).ok());
        during << raiseLive("Cut off in the middle");
        waitForOutage();
        break;
    case Fault::Silence:
        QVERIFY(sim->ch("behaviour", {{"no_pong", true}}).ok());
        during << raiseUndelivered("Raised while the server was silent");
        QTRY_VERIFY(log.contains("** CONNECTION TIMED OUT **"));
        QVERIFY(sim->ch("behaviour", {{"no_pong", false}}).ok());
        break;
    case Fault::NetworkLost:
        // No interface, and the server out of reach while it lasts.
        *networkUp = false;
        QVERIFY(sim->ch("refuse", {{"ms", 60000}}).ok());
        during << raiseUndelivered("Raised while the network was gone");
        QTRY_VERIFY(log.contains("** NETWORK LOST **"));
        QTRY_VERIFY(log.count("Reconnect Timer Out") >= 2);
        *networkUp = true;
        QVERIFY(sim->ch("refuse", {{"ms", 0}}).ok());
        QTRY_VERIFY(log.contains("Network restored! Attempting reconnect"));
        break;
    case Fault::Storm401:
        // Every web API request is refused, the ticket requests too, while
        // the link's loss makes the client set up again.
        QVERIFY(sim->failNext("*", 100000, "status", 401));
        QVERIFY(sim->ch("drop", {}).ok());
        during << raiseUndelivered("Raised during the storm");
        QTRY_VERIFY_WITH_TIMEOUT(log.count("Setup failed") >= 2, 10000);
        QVERIFY(sim->post("/control/faults/clear").ok());
        break;
    case Fault::Garbage: {
        // Bytes that decrypt to nothing, unannounced and announced, and a
        // message that is no signal; the alert after them still comes.
        QByteArray noise;
        for (int i = 0; i < 160; ++i)
            noise.append(char('A' + (i * 37) % 53));
        QVERIFY(sendRaw(noise.left(100)));
        QVERIFY(sendRaw("160"));
        QVERIFY(sendRaw(noise));
        QVERIFY(sim->ch("send", {{"text", "no signal at all, not even JSON"}}).ok());
        during << raiseLive("Raised after the garbage");
        break;
    }
    case Fault::BogusAnnouncement:
        // An announced size that never arrives swallows the alert behind it
        // until the data timer gives up on the message.
        QVERIFY(sendRaw("4096"));
        during << raiseLive("Swallowed by the announcement");
        QTRY_VERIFY(log.contains("BUFFER TIMEOUT!"));
        break;
    case Fault::WrongKeyLength:
        QVERIFY(sim->ch("keys", {{"mode", "length"}, {"length", 33}, {"count", 1}}).ok());
        QVERIFY(sim->ch("drop", {}).ok());
        during << raiseUndelivered("Raised before the bad key");
        QTRY_VERIFY(log.contains("Bad AES key"));
        break;
    case Fault::SplitKey:
        QVERIFY(sim->ch("keys", {{"mode", "normal"}, {"split_at", QJsonArray {1, 16, 47}}}).ok());
        QVERIFY(sim->ch("drop", {}).ok());
        during << raiseUndelivered("Raised before the split key");
        waitForOutage();
        break;
    case Fault::SplitFrames:
        // The pieces come 5 ms apart, so forty of them arrive well within
        // the data timer (the real timer's 10 s against the sim's 50 ms
        // would take 200 pieces).
        QVERIFY(sim->ch("behaviour", {{"gap_ms", 5}}).ok());
        QVERIFY(sim->ch("next", {{"split", 3}}).ok());
        during << raiseLive("In three pieces");
        QVERIFY(sim->ch("next", {{"split", 40}}).ok());
        during << raiseLive("In forty pieces");
        break;
    case Fault::CoalescedFrames:
        QVERIFY(sim->ch("next", {{"coalesce", "announce"}}).ok());
        during << raiseLive("Announcement and message in one read");
        QVERIFY(sim->ch("next", {{"coalesce", "messages"}}).ok());
        during << raiseLive("First of two messages in one read");
        during << raiseLive("Second of two messages in one read");
        break;
    case Fault::SimRestart:
        // The server process ends while the alert's pieces are under way
        // (one second apart), and comes back on the same ports half a
        // second later, its tickets and sessions forgotten.
        QVERIFY(sim->ch("behaviour", {{"gap_ms", 1000}}).ok());
        QVERIFY(sim->ch("next", {{"split", 3}}).ok());
        during << raiseLive("In flight when the server restarted");
        QTRY_VERIFY(log.contains("Expected buffer size"));
        QVERIFY(sim->restart(500));
        waitForOutage();
        break;
    case Fault::SlowApi:
        // Every data request answers after 1.5 s against a transfer
        // time-out of 2 s: the 59 s against 60 s of the real thing, with a
        // margin a loaded machine keeps.
        svar::api->transferTimeoutMs = 2000;
        QVERIFY(sim->delayNext("data", 1500, 100));
        QVERIFY(sim->ch("drop", {}).ok());
        during << raiseUndelivered("Raised while the web API was slow");
        waitForOutage();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("Setup completed"), 20000);
        QVERIFY(!log.contains("Request timed out"));
        QVERIFY(sim->post("/control/faults/clear").ok());
        break;
    case Fault::Refused:
    case Fault::RefusedWithSixAlerts:
        // 2 s against the reconnect cycle's 300 ms: the 60 s of refusals
        // against 10 s of the real thing. The third failed retry shows the
        // error popup. Alerts every 10 s of the real outage make six.
        QVERIFY(sim->ch("refuse", {{"ms", 2000}}).ok());
        QVERIFY(sim->ch("drop", {}).ok());
        for (int i = 1; i <= (fault == Fault::Refused ? 1 : 6); ++i)
            during << raiseUndelivered(QString("Raised while connections were refused, %1").arg(i));
        QTRY_VERIFY_WITH_TIMEOUT(errorPopup->isVisible(), 5000);
        break;
    case Fault::ApiFailsWithTheLinkUp: {
        // The sites call answers 500 from the moment the user asks for the
        // location card. The link stays up and alerts keep coming; the third
        // failed attempt brings the error popup. Once the call succeeds the
        // card the user asked for opens, and the user keeps the location.
        const int connection = lastConnection();
        QVERIFY(sim->failNext("sites/GetSites", 100000, "status", 500));
        QTest::mouseClick(window->findChild<QPushButton *>("btnLocation"), Qt::LeftButton);
        for (int i = 1; i <= 3; ++i)
            during << raiseLive(QString("Raised while the web API failed, %1").arg(i));
        QVERIFY2(waitUntil([]() { return errorPopup->isVisible(); }, 10000),
                 qPrintable(log.text().right(3000)));
        QTest::qWait(1000); // pongs come and go: the notice stays while the failure lasts
        QVERIFY(errorPopup->isVisible());
        QVERIFY(!visibleCard(5));
        QCOMPARE(lastConnection(), connection);
        QVERIFY(sim->post("/control/faults/clear").ok());
        QVERIFY(waitUntil([this]() { return visibleCard(5) != nullptr; }, 10000));
        QVERIFY(!errorPopup->isVisible());
        QTest::mouseClick(visibleCard(5)->findChild<QPushButton *>("btnLocationCancel"),
                          Qt::LeftButton);
        break;
    }
    case Fault::PickDuringReconnect:
    case Fault::CancelAfterReconnect: {
        // The user opens the location card; while it is open the link is
        // lost and the reconnect cycle registers again behind it.
        const QPointer<settings> card = openLocationCard();
        QVERIFY(card);
        const int connection = lastConnection();
        QVERIFY(sim->ch("refuse", {{"ms", 500}}).ok());
        QVERIFY(sim->ch("drop", {}).ok());
        during << raiseUndelivered("Raised while the location card was open");
        waitForOutage();
        QVERIFY(waitUntil([&]() { return registeredCount() == 1 && lastConnection() > connection; },
                          10000));
        QVERIFY(card && card->isVisible());
        expectedLocation = "loc-n-lab";
        if (fault == Fault::PickDuringReconnect) {
            chooseLocation(card, "Laboratory");
            break;
        }
        // A cancel keeps the location the server has, and the next change
        // on the same site reaches the server.
        QTest::mouseClick(card->findChild<QPushButton *>("btnLocationCancel"), Qt::LeftButton);
        QVERIFY2(waitUntil([this]() { return window->session()->state() == State::Ready; }, 5000),
                 qPrintable(log.text().right(3000)));
        QCOMPARE(registeredLocation(), QString("loc-n-reception"));
        chooseLocation(openLocationCard(), "Laboratory");
        break;
    }
    case Fault::SiteChangeDuringOutage: {
        // North's handler is out of reach; the user moves to South, whose
        // key comes slowly, so the reconnect cycle's next attempt falls due
        // while the new link registers. The client registers at South once.
        QVERIFY(sim->ch("refuse", {{"ms", 60000}, {"site", "site-north"}}).ok());
        QVERIFY(sim->ch("drop", {}).ok());
        during << raiseUndelivered("Raised while North was out of reach");
        waitForOutage();
        QVERIFY(sim->ch("behaviour", {{"gap_ms", 800}}).ok());
        QVERIFY(sim->ch("keys", {{"mode", "normal"}, {"split_at", QJsonArray {16}}, {"count", 1}})
                    .ok());
        settings *card = openLocationCard();
        QVERIFY(card);
        auto *sites = card->findChild<QComboBox *>("cmbSites");
        sites->setCurrentIndex(sites->findText("South Campus"));
        {
            Watchdog dog(30000, "the site change never ended", [this]() { sim.reset(); });
            chooseLocation(card, "Gym");
        }
        QVERIFY(sim->ch("behaviour", {{"gap_ms", 50}}).ok());
        QVERIFY(sim->ch("refuse", {{"ms", 0}, {"site", "site-north"}}).ok());
        expectedLocation = "loc-s-gym";
        int south = 0;
        for (const QJsonValue &c : sim->clients())
            south += c.toObject().value("site").toString() == "site-south" ? 1 : 0;
        QCOMPARE(south, 1);
        break;
    }
    }
}

void FaultMatrixTest::firstSetupRecovers_data()
{
    QTest::addColumn<FirstSetupFault>("fault");
    QTest::newRow("link dropped while the first groups call runs")
        << FirstSetupFault::DropDuringGroups;
    QTest::newRow("link dropped while the first groups call keeps failing")
        << FirstSetupFault::DropWhileGroupsFail;
    QTest::newRow("link dropped while asked to log the other session out, then YES")
        << FirstSetupFault::DropWhileAskedToLogOut;
    QTest::newRow("forced logout of the other session never answered")
        << FirstSetupFault::LogoutUnanswered;
    QTest::newRow("sites call failing at the first start") << FirstSetupFault::SitesFailing;
}

// The first setup broken on its way: the client must end ready and
// registered all the same, and show the alerts raised then.
void FaultMatrixTest::firstSetupRecovers()
{
    QFETCH(FirstSetupFault, fault);
    svar::np_us.setValue("u_remloc", NorthReception);
    answerLogin();
    LogCapture log;
    bool popupSeen = false;
    bool registeredWhileFailing = false;
    QList<std::shared_ptr<WhenReady>> script;
    auto when = [&script](std::function<bool()> ready, std::function<void()> action) {
        script << std::make_shared<WhenReady>(std::move(ready), std::move(action));
    };
    bool faultsLifted = false;
    auto liftFaults = [this, &faultsLifted]() {
        faultsLifted = true;
        QVERIFY(sim->post("/control/faults/clear").ok());
    };
    auto answerYes = [this]() {
        QTest::mouseClick(visibleCard(7)->findChild<QPushButton *>("alreadyLoggedIn_Logout"),
                          Qt::LeftButton);
    };
    switch (fault) {
    case FirstSetupFault::DropDuringGroups:
        // The link goes as the server is asked for the groups of the bar.
        QVERIFY(sim->failNext("alertgroups/GetAlertgroups", 1, "delay", 200,
                              {{"delay_ms", 200}, {"drop_links", true}}));
        break;
    case FirstSetupFault::DropWhileGroupsFail:
        // The first groups call drops the link, and the groups keep failing
        // for a while: the client registers again at once, not once the bar
        // is built (or after six failed attempts when it does not).
        QVERIFY(
            sim->failNext("alertgroups/GetAlertgroups", 1, "status", 500, {{"drop_links", true}}));
        QVERIFY(sim->failNext("alertgroups/GetAlertgroups", 100000, "status", 500));
        when([&log]() { return log.count("Connection result  0") >= 2; },
             [&]() {
                 registeredWhileFailing = !faultsLifted && registeredCount() == 1;
                 liftFaults();
             });
        when([&log]() { return log.count("Setup failed: Alert groups") >= 6; }, liftFaults);
        break;
    case FirstSetupFault::DropWhileAskedToLogOut:
        // The server says this user is logged in elsewhere; while the card
        // asks, the link goes; then the user answers YES.
        QVERIFY(sim->ch("answers", {{"connect", "alreadyLoggedIn"}, {"count", 1}}).ok());
        when([this]() { return visibleCard(7) != nullptr; },
             [this]() { QVERIFY(sim->ch("drop", {}).ok()); });
        when([&log]() { return log.contains("** CONNECTION INTERRUPTED **"); }, answerYes);
        break;
    case FirstSetupFault::LogoutUnanswered:
        // YES on the card, and the server never answers the logout.
        QVERIFY(
            sim->ch("answers",
                    {{"connect", "alreadyLoggedIn"}, {"forceLogoutRequest", "none"}, {"count", 1}})
                .ok());
        when([this]() { return visibleCard(7) != nullptr; }, answerYes);
        break;
    case FirstSetupFault::SitesFailing:
        // The sites call fails until the error popup has told the user, or
        // for five attempts when it does not.
        QVERIFY(sim->failNext("sites/GetSites", 100000, "status", 500));
        when([]() { return errorPopup->isVisible(); },
             [&]() {
                 popupSeen = true;
                 liftFaults();
             });
        when([&log]() { return log.count("Sites and locations query failed") >= 5; }, liftFaults);
        break;
    }
    makeWindow();
    {
        Watchdog dog(30000, "the first setup never ended", [this]() { sim.reset(); });
        window->start();
    }
    const bool ready = waitUntil(
        [this]() { return window->session()->state() == State::Ready && registeredCount() == 1; },
        15000);
    QVERIFY2(ready, qPrintable(log.text().right(3000)));
    QCOMPARE(popupSeen, fault == FirstSetupFault::SitesFailing);
    QCOMPARE(registeredWhileFailing, fault == FirstSetupFault::DropWhileGroupsFail);
    // A dead link is seen as such at once, without waiting for an answer.
    QCOMPARE(log.contains("No answer to the forced logout"),
             fault == FirstSetupFault::LogoutUnanswered);
    QTRY_VERIFY(!errorPopup->isVisible());
    QTRY_VERIFY(!window->findChild<QLabel *>("loadLabel")->isVisible());
    QCOMPARE(registeredLocation(), QString("loc-n-reception"));
    for (const QString &message : {"First alert after the setup", "Second alert after the setup"})
        expectShownOnce(raiseLive(QString("%1 (%2)").arg(message, QTest::currentDataTag())));
}

QTEST_MAIN(FaultMatrixTest)
#include "test_faultmatrix.moc"
