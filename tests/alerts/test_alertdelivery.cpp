// Every alert reaches the screen once and a silent one never does, from end
// to end: the client against the reference server, alerts pushed over the
// link in the forms a server may send them, links dropped and set up again,
// and what the server saw acknowledged.
//
// Timings are shortened through the classes' interfaces, as in the fault
// matrix: the reconnect cycle runs every 300 ms and the heartbeat's
// intervals are a few hundred milliseconds.
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/alertfile.h"
#include "alerts/history.h"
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
#include "whenready.h"
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QtTest>
#include <memory>

using State = SessionControl::State;

class AlertDeliveryTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void silentAlertStaysSilentAtTheReconnect_data();
    void silentAlertStaysSilentAtTheReconnect();
    void alertWithALatin1ByteIsShownAndAcknowledged();
    void alertsWithoutAnIdEachPopUp_data();
    void alertsWithoutAnIdEachPopUp();
    void numberIdIsReadAsItsDigits();
    void failedActiveAlertsCallKeepsTheList();
    void missedAlertsOpenFiveAtATime();
    void unwritableAlertFileReportsAnAlertOnce();
    void miniPopupAlertIsNotMissedLater();
    void alertBeforeItsGroupsFilesIsShownInFull();

private:
    void startSession(const QString &user, const QString &password);
    // The link drops; waits until the client has set up again.
    void reconnect();
    // As reconnect, and then nothing is pointed out as missed.
    void reconnectWithoutNotice();
    // An alert the server sends exactly as given, recorded nowhere.
    bool push(const QJsonObject &payload) const;
    // An alert the server records and sends to every registered session.
    QString pushRecorded(const QJsonObject &fields) const;
    // An alert the server records but cannot deliver.
    QString raiseUndelivered(const QString &message) const;
    int acknowledgements(const QJsonValue &initid) const { return sim->acknowledgements(initid); }
    int popupsShowing(const QString &text) const;
    alert_mini_popup *offlineNotice() const;
    QString noticeText() const;
    QStringList historyTypes();
    settings *visibleCard(int number) const;

    std::unique_ptr<SimServer> sim;
    TestEnv env;
    QList<std::shared_ptr<WhenReady>> answers;
    MainWindow *window = nullptr;
};

static const QString NorthReception
    = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

void AlertDeliveryTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    const QString defaults = env.root() + "/defaults.ini";
    QVERIFY(sim->writeDefaultsFile(defaults));
    Deployment::setDefaultsFile(defaults);
    MainWindow::launcher = [](const QString &, const QStringList &) { return true; };
    MainWindow::terminator = [](int status) { QFAIL(qPrintable(QString("exit %1").arg(status))); };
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
        link->setNetworkCheck([]() { return true; });
    };
}

void AlertDeliveryTest::init()
{
    QVERIFY(sim->reset());
    QVERIFY(sim->post("/control/alerts/clear").ok());
    QFile::remove(AlertFile::defaultPath());
    QDir(AlertFile::defaultPath()).removeRecursively();
    env.resetStores();
    CredentialStore::instance().reset();
    refreshticket::save(QString());
    svar::api->reset();
    svar::reset();
    answers.clear();
}

void AlertDeliveryTest::cleanup()
{
    answers.clear();
    delete window;
    window = nullptr;
    QTest::qWait(20); // let deferred deletions run
    QDir(AlertFile::defaultPath()).removeRecursively();
}

settings *AlertDeliveryTest::visibleCard(int number) const
{
    for (settings *s : window->findChildren<settings *>()) {
        auto *stack = s->findChild<QStackedWidget *>("stackedWidget");
        if (s->isVisible() && stack && stack->currentIndex() == number)
            return s;
    }
    return nullptr;
}

// The user on a new window through the login card, up to a completed setup.
void AlertDeliveryTest::startSession(const QString &user, const QString &password)
{
    svar::np_us.setValue("u_remloc", NorthReception);
    answers << std::make_shared<WhenReady>(
        [this]() { return visibleCard(17) != nullptr; },
        [=]() {
            settings *card = visibleCard(17);
            QTest::keyClicks(card->findChild<QLineEdit *>("txtCUser"), user);
            QTest::keyClicks(card->findChild<QLineEdit *>("txtCPass"), password);
            QTest::keyClicks(card->findChild<QLineEdit *>("txtCCust"), "DEMO");
            card->findChild<QCheckBox *>("chkCRemLogin")->setChecked(false);
            QTest::mouseClick(card->findChild<QPushButton *>("btnCLogOK"), Qt::LeftButton);
        });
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
    window->start();
    QCOMPARE(window->session()->state(), State::Ready);
}

void AlertDeliveryTest::reconnect()
{
    QList<State> states;
    const QMetaObject::Connection watch = connect(window->session(), &SessionControl::stateChanged,
                                                  this, [&states](State s) { states << s; });
    QVERIFY(sim->ch("drop", {}).ok());
    // The setup's last step, the active alerts, comes after the bar.
    QTRY_VERIFY_WITH_TIMEOUT(
        states.contains(State::BuildingBar) && window->session()->state() == State::Ready, 15000);
    disconnect(watch);
}

void AlertDeliveryTest::reconnectWithoutNotice()
{
    reconnect();
    QTest::qWait(300); // time for a notice to go wrong
    QVERIFY(!offlineNotice());
}

bool AlertDeliveryTest::push(const QJsonObject &payload) const
{
    return sim->ch("alert", {{"payload", payload}}).ok();
}

QString AlertDeliveryTest::pushRecorded(const QJsonObject &fields) const
{
    return sim->ch("alert", fields).json.value("initid").toString();
}

QString AlertDeliveryTest::raiseUndelivered(const QString &message) const
{
    return sim
        ->post("/control/alerts", {{"alertgroupid", "grp-medical"},
                                   {"clientid", "cl-bob"},
                                   {"locationid", "loc-n-lab"},
                                   {"message", message},
                                   {"fanout", false}})
        .json.value("alert")
        .toObject()
        .value("initid")
        .toString();
}

int AlertDeliveryTest::popupsShowing(const QString &text) const
{
    int n = 0;
    for (alert_popup *p : window->findChildren<alert_popup *>()) {
        if (p->isVisible() && p->findChild<QTextEdit *>("AlertBox")->toPlainText().contains(text))
            ++n;
    }
    return n;
}

alert_mini_popup *AlertDeliveryTest::offlineNotice() const
{
    for (alert_mini_popup *m : window->findChildren<alert_mini_popup *>()) {
        auto *label = m->findChild<QLabel *>("messageFromLabel");
        if (m->isVisible() && m->isMessageOnly()
            && label->text().endsWith("received while offline"))
            return m;
    }
    return nullptr;
}

QString AlertDeliveryTest::noticeText() const
{
    alert_mini_popup *notice = offlineNotice();
    return notice ? notice->findChild<QLabel *>("messageFromLabel")->text() : QString();
}

// The group names the history window lists, slot by slot.
QStringList AlertDeliveryTest::historyTypes()
{
    QMetaObject::invokeMethod(window, "showHistory");
    history *h = window->findChild<history *>();
    if (!h)
        return {"no history window"};
    QStringList types;
    for (int slot = 1; slot <= history::SlotCount; ++slot) {
        const QString text = h->findChild<QLabel *>(QString("e%1_type").arg(slot))->text();
        if (text != "-")
            types << text;
    }
    QMetaObject::invokeMethod(h, "on_pushButton_clicked");
    QTest::qWait(10);
    return types;
}

void AlertDeliveryTest::silentAlertStaysSilentAtTheReconnect_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("redDot");
    // Alice may raise the silent group; Bob is not in it, so for his client
    // the alert is of a group it does not know.
    QTest::newRow("the user's own silent group") << "alice"
                                                 << "alice-pw" << true;
    QTest::newRow("another user's silent group") << "bob"
                                                 << "bob-pw" << false;
}

// A silent alert, then a link drop: the server still lists the alert as
// active when the client sets up again. Nothing of it may show.
void AlertDeliveryTest::silentAlertStaysSilentAtTheReconnect()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, redDot);
    startSession(user, password);
    LogCapture log;
    const QString initid = pushRecorded({{"alertgroupid", "grp-silent"},
                                         {"clientid", "cl-carol"},
                                         {"locationid", "loc-n-lab"},
                                         {"message", "Covert panic"}});
    QVERIFY(!initid.isEmpty());
    QTRY_COMPARE(acknowledgements(initid), 1);
    QCOMPARE(log.contains("Silent alert received"), redDot);
    QCOMPARE(popupsShowing("Covert panic"), 0);

    reconnectWithoutNotice();
    QCOMPARE(popupsShowing("Covert panic"), 0);
    QVERIFY(!window->findChild<alert_mini_popup *>());
    QVERIFY(!historyTypes().contains("Silent Panic"));
    QCOMPARE(acknowledgements(initid), 1);
}

// One byte of the message is Latin-1, not UTF-8.
void AlertDeliveryTest::alertWithALatin1ByteIsShownAndAcknowledged()
{
    startSession("alice", "alice-pw");
    QByteArray text = R"({"clientID":"cl-alice","instanceID":"{x}","signalType":"alert",)"
                      R"("payload":{"initid":"latin-1","alertgroupid":"grp-medical",)"
                      R"("alertgroupname":"Medical","clientname":"Bob Hansen",)"
                      R"("locationid":"loc-n-lab","message":"Caf@ on fire"}})";
    text.replace('@', '\xe9');
    LogCapture log;
    QVERIFY(sim->ch("send", {{"text_base64", QString::fromLatin1(text.toBase64())}}).ok());
    QTRY_COMPARE(popupsShowing(QString::fromUtf8("Caf\xef\xbf\xbd on fire")), 1);
    QTRY_COMPARE(acknowledgements("latin-1"), 1);
    QVERIFY(log.contains("Signal repaired"));
    QCOMPARE(popupsShowing("on fire"), 1);
}

void AlertDeliveryTest::alertsWithoutAnIdEachPopUp_data()
{
    QTest::addColumn<QJsonValue>("initid"); // Undefined: no "initid" at all
    QTest::newRow("no initid") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("empty initid") << QJsonValue("");
}

// Two alerts without an id: both pop up, both are acknowledged, and neither
// comes back as missed.
void AlertDeliveryTest::alertsWithoutAnIdEachPopUp()
{
    QFETCH(QJsonValue, initid);
    startSession("alice", "alice-pw");
    for (const QString message : {"First without an id", "Second without an id"}) {
        QJsonObject payload {{"alertgroupid", "grp-medical"},
                             {"alertgroupname", "Medical"},
                             {"clientname", "Bob Hansen"},
                             {"message", message}};
        if (!initid.isUndefined())
            payload.insert("initid", initid);
        QVERIFY(push(payload));
        QTRY_COMPARE(popupsShowing(message), 1);
    }
    QTRY_COMPARE(acknowledgements(""), 2);
    reconnectWithoutNotice();
    QCOMPARE(popupsShowing("without an id"), 2);
}

// An id given as a number is read, acknowledged and filed as its digits;
// the same alert again, its id as text, is the same alert.
void AlertDeliveryTest::numberIdIsReadAsItsDigits()
{
    startSession("alice", "alice-pw");
    QJsonObject payload {{"initid", 4711},
                         {"alertgroupid", "grp-medical"},
                         {"alertgroupname", "Medical"},
                         {"message", "Numbered alert"}};
    QVERIFY(push(payload));
    QTRY_COMPARE(popupsShowing("Numbered alert"), 1);
    QTRY_COMPARE(acknowledgements(4711), 1);
    payload["initid"] = "4711";
    QVERIFY(push(payload));
    QTRY_COMPARE(acknowledgements("4711"), 1);
    QCOMPARE(popupsShowing("Numbered alert"), 1);
    QFile file(AlertFile::defaultPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("\n4711"));
}

// The active-alert call fails at the reconnect: the client keeps what it
// knew, so the alert it showed is still listed and, sent again, still a
// duplicate.
void AlertDeliveryTest::failedActiveAlertsCallKeepsTheList()
{
    startSession("alice", "alice-pw");
    const QString initid = pushRecorded({{"alertgroupid", "grp-medical"},
                                         {"clientid", "cl-bob"},
                                         {"locationid", "loc-n-lab"},
                                         {"message", "Shown before the outage"}});
    QTRY_COMPARE(popupsShowing("Shown before the outage"), 1);
    for (alert_popup *p : window->findChildren<alert_popup *>())
        p->dismiss();
    QTRY_COMPARE(popupsShowing("Shown before the outage"), 0);

    QVERIFY(sim->failNext("alertgroups/ActiveAlerts", 2, "status", 500));
    reconnect();
    QCOMPARE(historyTypes(), QStringList({"Medical"}));
    QVERIFY(push({{"initid", initid.toUpper()},
                  {"alertgroupid", "grp-medical"},
                  {"alertgroupname", "Medical"},
                  {"message", "Shown before the outage"}}));
    QTRY_COMPARE(acknowledgements(initid.toUpper()), 1);
    QTest::qWait(200);
    QCOMPARE(popupsShowing("Shown before the outage"), 0);
}

// Seven alerts while the client was cut off: the notice says so, a click
// opens the newest five, and the notice comes back for the other two.
void AlertDeliveryTest::missedAlertsOpenFiveAtATime()
{
    startSession("alice", "alice-pw");
    LogCapture log;
    QVERIFY(sim->ch("refuse", {{"ms", 1500}}).ok());
    QVERIFY(sim->ch("drop", {}).ok());
    QTRY_VERIFY(window->session()->state() == State::Reconnecting);
    for (int i = 1; i <= 7; ++i)
        raiseUndelivered(QString("Missed number %1.").arg(i));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("Setup completed"), 15000);

    QTRY_COMPARE(noticeText(), QString("7 alerts received while offline"));
    QCOMPARE(popupsShowing("Missed number"), 0);
    QTest::mouseClick(offlineNotice(), Qt::LeftButton);
    QTRY_COMPARE(popupsShowing("Missed number"), 5);
    for (int i = 3; i <= 7; ++i)
        QCOMPARE(popupsShowing(QString("Missed number %1.").arg(i)), 1);
    QTRY_COMPARE(noticeText(), QString("2 alerts received while offline"));
    QTest::mouseClick(offlineNotice(), Qt::LeftButton);
    QTRY_COMPARE(popupsShowing("Missed number"), 7);
    QTRY_VERIFY(!offlineNotice());
}

// The alert file cannot be written: an alert missed is still pointed out
// only once, however often the client sets up again.
void AlertDeliveryTest::unwritableAlertFileReportsAnAlertOnce()
{
    QVERIFY(QDir().mkpath(AlertFile::defaultPath())); // a folder where the file should be
    startSession("alice", "alice-pw");
    QVERIFY(sim->ch("refuse", {{"ms", 600}}).ok());
    QVERIFY(sim->ch("drop", {}).ok());
    QTRY_VERIFY(window->session()->state() == State::Reconnecting);
    raiseUndelivered("Raised while away");
    QTRY_VERIFY_WITH_TIMEOUT(offlineNotice(), 15000);
    QTest::mouseClick(offlineNotice(), Qt::LeftButton);
    QTRY_COMPARE(popupsShowing("Raised while away"), 1);

    reconnectWithoutNotice();
    reconnectWithoutNotice();
    QCOMPARE(popupsShowing("Raised while away"), 1);
}

// A small popup shows the alert: the next setup does not point it out as
// missed, and its click still opens the full popup.
void AlertDeliveryTest::miniPopupAlertIsNotMissedLater()
{
    startSession("alice", "alice-pw");
    svar::np_us.setValue("u_smallpopup", true);
    const QString initid = pushRecorded({{"alertgroupid", "grp-medical"},
                                         {"clientid", "cl-bob"},
                                         {"locationid", "loc-n-lab"},
                                         {"message", "Shown small"}});
    QTRY_COMPARE(acknowledgements(initid), 1);
    alert_mini_popup *mini = window->findChild<alert_mini_popup *>();
    QVERIFY(mini && mini->isVisible() && !mini->isMessageOnly());

    reconnectWithoutNotice();
    QCOMPARE(popupsShowing("Shown small"), 0);
    QTest::mouseClick(mini, Qt::LeftButton);
    QTRY_COMPARE(popupsShowing("Shown small"), 1);
}

// The group's icon and sound are not in the cache (a group just gained, its
// files still on their way): the built-in ones stand in.
void AlertDeliveryTest::alertBeforeItsGroupsFilesIsShownInFull()
{
    startSession("alice", "alice-pw");
    QVERIFY(QFile::remove(paths::cacheDirectory() + "fire.png"));
    QVERIFY(QFile::remove(paths::cacheDirectory() + "fire.wav"));
    LogCapture log;
    pushRecorded({{"alertgroupid", "grp-fire"},
                  {"clientid", "cl-bob"},
                  {"locationid", "loc-n-lab"},
                  {"message", "Fire before its files"}});
    QTRY_COMPARE(popupsShowing("Fire before its files"), 1);
    alert_popup *popup = window->findChild<alert_popup *>();
    QVERIFY(!popup->findChild<QLabel *>("alertIcon")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!popup->findChild<QFrame *>("frame")->styleSheet().contains("#000000"));
    QVERIFY2(log.contains("Playing Sound :/sounds/alert.wav"), qPrintable(log.text()));
    QVERIFY(!log.contains("Alert sound not played"));
}

QTEST_MAIN(AlertDeliveryTest)
#include "test_alertdelivery.moc"
