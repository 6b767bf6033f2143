// Two clients started as new users would start them, each in a home folder
// of its own, against the reference server: an alert raised by one reaches
// both, sounds on both and is acknowledged once by each.
#include "bar/sendalertinfo.h"
#include "clientprocess.h"
#include "comms/apicalls.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "simserver.h"
#include "testenv.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

// The clients are real processes, and the test watches them through their output and through what
// the server recorded. The test process itself acts as a third party that raises the alert.
class TwoClientsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void alertReachesBoth();

private:
    int acknowledgements(int conn, const QString &initid) const;

    TestEnv env;
    std::unique_ptr<SimServer> sim;
};

// Site and location in one value, each as an id followed by its name, with '~' between the four
// fields.
static const QString NorthReception
    = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

void TwoClientsTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    // No alert may be left over, because the test later takes the first one in the server's list
    // to be its own.
    QVERIFY(sim->post("/control/alerts/clear").ok());
}

// Counts the server's recorded messages of one connection that are incoming, are of the type
// "alertack" and name this alert in their payload. Acknowledgements of another alert do not count.
int TwoClientsTest::acknowledgements(int conn, const QString &initid) const
{
    int n = 0;
    for (const QJsonValue &m : sim->messages(conn)) {
        const QJsonObject msg = m.toObject();
        if (msg.value("dir").toString() == "in" && msg.value("signalType").toString() == "alertack"
            && msg.value("json").toObject().value("payload").toObject().value("initid").toString()
                   == initid)
            ++n;
    }
    return n;
}

void TwoClientsTest::alertReachesBoth()
{
    // Alice and carol log in from the command line, each with a location of
    // the machine's defaults.
    const QVariantMap presets {{"cust_id", "DEMO"},
                               {"stat_loc", "true"},
                               {"stat_loc_guid", NorthReception}};
    ClientProcess alice;
    ClientProcess carol;
    QVERIFY(alice.makeBundle(*sim, presets));
    QVERIFY(carol.makeBundle(*sim, presets));
    QVERIFY(alice.start({"f", "alice", "alice-pw", "n"}));
    QVERIFY(carol.start({"f", "carol", "o'neil's pw", "n"}));
    // Asks the server afresh on each call, so the wait below sees the count rise from 0 to 2.
    auto registered = [this]() {
        int n = 0;
        for (const QJsonValue &c : sim->clients())
            n += c.toObject().value("registered").toBool() ? 1 : 0;
        return n;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(registered() == 2,
                              qPrintable(alice.output().right(600) + carol.output().right(600)),
                              30000);
    // The alert is raised only after both clients are registered and set up, so that neither can
    // miss it by starting late.
    QTRY_VERIFY_WITH_TIMEOUT(alice.output().contains("Setup completed")
                                 && carol.output().contains("Setup completed"),
                             20000);

    // Alice raises a fire alert: the web API call her send-alert dialog makes.
    const QString defaults = env.root() + "/defaults.ini";
    QVERIFY(sim->writeDefaultsFile(defaults));
    // From here on the test process makes its own web API calls with Alice's name, beside the
    // client already running for her.
    Deployment::setDefaultsFile(defaults);
    svar::user = "alice";
    svar::custid = "DEMO";
    // The order matters: the refresh ticket fetched here is what the next call trades for an
    // access ticket.
    QVERIFY(svar::api->c_getRefreshTicket(svar::user, "alice-pw", svar::custid));
    QVERIFY(svar::api->c_getAccessTicket(svar::api->refreshTicket));
    QVERIFY(svar::api->getSystem());
    // The alert comes from the laboratory, not from the reception both clients are set to.
    svar::current_location = {"loc-n-lab", "Laboratory", "site-north"};
    alert_group fire;
    fire.id = "grp-fire";
    fire.name = "Fire";
    QVERIFY(svar::api->c_sendAlert(outgoingAlert(fire, "Smoke in the lab")));
    QString initid;
    // While the list is still empty, first() gives an undefined value and initid stays empty, so
    // the wait goes on until the alert is listed.
    QTRY_VERIFY(!(initid = sim->get("/control/alerts")
                               .json.value("alerts")
                               .toArray()
                               .first()
                               .toObject()
                               .value("initid")
                               .toString())
                     .isEmpty());
    // Alice's client is included: having raised the alert as the same user does not spare it the
    // sound.
    for (ClientProcess *client : {&alice, &carol}) {
        QTRY_VERIFY2_WITH_TIMEOUT(client->output().contains("Playing Sound")
                                      && client->output().contains("fire.wav"),
                                  qPrintable(client->output().right(800)), 10000);
        QVERIFY(client->output().contains("Incoming alert " + initid + " full"));
    }
    for (const QJsonValue &c : sim->clients()) {
        const QJsonObject conn = c.toObject();
        if (conn.value("registered").toBool())
            QTRY_COMPARE(acknowledgements(conn.value("conn").toInt(), initid), 1);
    }
    // The wait above ends at the first acknowledgement. This pause gives a second one time to
    // arrive, and the plain comparison below would then find 2.
    QTest::qWait(300);
    for (const QJsonValue &c : sim->clients()) {
        const QJsonObject conn = c.toObject();
        if (conn.value("registered").toBool())
            QCOMPARE(acknowledgements(conn.value("conn").toInt(), initid), 1);
    }
}

QTEST_MAIN(TwoClientsTest)
#include "test_twoclients.moc"
