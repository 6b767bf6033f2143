// The web API client against the reference server: the two-ticket login,
// retry and renewal, the bearer token, TLS trust, time-outs, every data
// call and what the debug output must never show.
#include "comms/apianswers.h"
#include "comms/apicalls.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "tests/support/logcapture.h"
#include "tests/support/simserver.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Exercises svar::api, the web client shared through the svar globals, against a simulated server
// that records requests and can be told to fail, delay or replace its next answers. A typical test
// logs in, clears the record, scripts a fault and makes one call, then checks the return value,
// the svar fields, the recorded requests and the log lines. The order of a login is fixed: refresh
// ticket, access ticket, then the system record, whose id the data calls send. init puts the
// server, the defaults file, the client's limits and the globals back before each row.
const QString json = QStringLiteral("application/json");

// A JSON document as the server sends it: serialised into a string literal.
QString literal(const QJsonArray &document)
{
    const QString content
        = QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact));
    // The text is put into an array of one element so that QJsonDocument quotes and escapes it,
    // then the brackets are cut off. An empty list goes from [] to ["[]"], six characters, and
    // comes out as "[]", four characters with its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray {content}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The extra field failNext() takes in its "body" mode: the text the server is to answer with in
// place of its own.
QJsonObject bodyAnswer(const QString &body)
{
    return {{"body", body}};
}

// An alert with the fields a sender fills in. Time and alert id stay unset; sendAlert() adds them
// where they matter.
alert_info fireAlert()
{
    alert_info info;
    info.message = QStringLiteral("Smoke in B wing");
    info.locationid = "loc-n-lab";
    info.locationname = "Laboratory";
    info.alertgroupid = "grp-fire";
    info.alertgroupname = "Fire";
    return info;
}

// Index of the first line at or after `from` that holds the fragment, or -1. Starting from an
// earlier hit lets a caller find the second match or prove that one line follows another.
int lineOf(const QStringList &lines, const QString &fragment, int from = 0)
{
    for (int i = from; i < lines.size(); ++i) {
        if (lines[i].contains(fragment))
            return i;
    }
    return -1;
}

// One extra user of the server's data file together with what a login as that user should produce.
// `row` names the test row and also serves as the user's display name.
struct Credentials
{
    QString row;
    QString user;
    QString pass;
    QString code;
    QString innerUser;
    QString clientId;
};

// Users of the server's data file whose values hold every character the
// login body and the query must carry.
QList<Credentials> unusualUsers()
{
    // A value such as pw','customerCode':'OTHER would end its own field and open another if it
    // went into the body as it is. The server would then read other credentials than those typed,
    // and the login would fail.
    return {
        {"quotes in the password", "dora", "it's \"quoted\"", "DEMO", "dora", "cl-dora"},
        {"backslashes everywhere", "ed\\win", "back\\slash\\'s", "DE\\MO", "ed\\\\win", "cl-ed"},
        {"user name carrying a field", "fay','password':'x", "fay-pw", "DEMO",
         "fay\\',\\'password\\':\\'x", "cl-fay"},
        {"password carrying a field", "gus", "pw','customerCode':'OTHER", "DEMO", "gus", "cl-gus"},
        {"code carrying a field", "hal", "hal-pw", "C1','customerCode':'C2", "hal", "cl-hal"},
        {"query characters", "ivy+&#% x=1", "ivy-pw", "A+B&C#D%20 E", "ivy+&#% x=1", "cl-ivy"},
        {"control characters", "jo\tnas", "pw\nline", "DEMO", "jo\\u0009nas", "cl-jonas"},
        {"letters beyond ASCII", "\u00c5sa", "p\u00e4ssw\u00f6rd\u20ac", "K\u00d6DE", "\u00c5sa",
         "cl-asa"},
    };
}

// The demo organisation plus the unusual users, as a data file for the server.
bool writeOrganisation(const QString &path)
{
    // JV_SOURCE_DIR must be defined as a quoted string, since the preprocessor output joins it to
    // the path as neighbouring literals.
    QFile demo(QStringLiteral(JV_SOURCE_DIR "/sim/demo-org.json"));
    if (!demo.open(QIODevice::ReadOnly))
        return false;
    QJsonObject org = QJsonDocument::fromJson(demo.readAll()).object();
    // toArray() returns a copy, so the longer list has to be inserted into the object again before
    // it is written.
    QJsonArray users = org.value("users").toArray();
    for (const Credentials &c : unusualUsers())
        users.append(QJsonObject {{"username", c.user},
                                  {"password", c.pass},
                                  {"customerCode", c.code},
                                  {"clientid", c.clientId},
                                  {"name", c.row},
                                  {"groups", QJsonArray()}});
    org.insert("users", users);
    QFile out(path);
    // write() returns -1 on an error, so an unwritable file and a failed write both give false.
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(org).toJson()) > 0;
}

} // namespace

// init leaves no session behind, so a slot that needs tickets calls login() itself. Tests that
// lower a limit or change the defaults rely on init to undo it for the next row.
class TestApiCalls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginFillsSession_data();
    void loginFillsSession();
    void bearerOnlyAfterAccessTicket();
    void renewsTicketsOn401_data();
    void renewsTicketsOn401();
    void failsAfterTwoAttempts_data();
    void failsAfterTwoAttempts();
    void ticketRequestsNeverRenew_data();
    void ticketRequestsNeverRenew();
    void timeOutIsFailedAttempt_data();
    void timeOutIsFailedAttempt();
    void silentPeerTimesOut();
    void answerLongerThanAllowed();
    void untrustedServerFails_data();
    void untrustedServerFails();
    void noSecretInLog();
    void systemIdWithheld_data();
    void systemIdWithheld();
    void noSystemIdInLog();
    void unusualCredentials_data();
    void unusualCredentials();
    void queryValuesAreEncoded();

    void systemRecordLastWins();
    void updateOffer_data();
    void updateOffer();
    void sitesAndLocations_data();
    void sitesAndLocations();
    void groups_data();
    void groups();
    void historyReadsEveryActiveAlert();
    void historyKeepsEscapedText();
    void historyReadsANumberIdAsItsDigits();
    void sendAlert_data();
    void sendAlert();
    void sentAlertIsNeverRepeated_data();
    void sentAlertIsNeverRepeated();
    void alertPostClosedByThePeerIsNotRepeated();
    void unreachedServerGetsTheAlertOnce();

private:
    bool login(const QString &user = QStringLiteral("alice"),
               const QString &pass = QStringLiteral("alice-pw"),
               const QString &code = QStringLiteral("DEMO"));
    int requestCount(const QString &path) const;
    QJsonArray requestsOf(const QString &path) const;
    bool useDefaults(const QVariantMap &extra = {});
    // The web API at a local port of the test's own.
    bool useApiAt(quint16 port);

    std::unique_ptr<SimServer> sim;
    // Holds the server's data file and the client's defaults file; both are removed together with
    // this object.
    QTemporaryDir dir;
    QString defaultsFile;
};

void TestApiCalls::initTestCase()
{
    // The data file must be complete before the server starts, as it is handed over on the command
    // line. The defaults file is written by the running server object afterwards.
    const QString organisation = dir.filePath("org.json");
    QVERIFY(writeOrganisation(organisation));
    sim = std::make_unique<SimServer>(QStringList {"--config", organisation});
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    defaultsFile = dir.filePath("jconfig.ini");
    QVERIFY(useDefaults());
    Deployment::setDefaultsFile(defaultsFile);
}

void TestApiCalls::init()
{
    QVERIFY(sim->reset());
    // Some tests point the defaults at another address or CA file. The good ones are written back
    // before the client is reset, the same order useApiAt() keeps.
    QVERIFY(useDefaults());
    svar::api->reset();
    // One minute is far above what a local answer takes, so a time-out shows up only where a test
    // lowers this value or holds an answer back.
    svar::api->transferTimeoutMs = 60000;
    svar::api->maxAnswerBytes = 4 * 1024 * 1024;
    svar::reset();
}

void TestApiCalls::cleanup()
{
    // Set by the receive-only row of groups(); left on, it would turn the groups of later tests
    // into receive-only ones.
    svar::RecvOnly = false;
}

bool TestApiCalls::useDefaults(const QVariantMap &extra)
{
    return sim->writeDefaultsFile(defaultsFile, extra);
}

bool TestApiCalls::useApiAt(quint16 port)
{
    // Replaces the api_url entry and resets the client afterwards. False means the defaults file
    // could not be written.
    if (!useDefaults({{"api_url", QStringLiteral("https://127.0.0.1:%1/api/").arg(port)}}))
        return false;
    svar::api->reset();
    return true;
}

// Fills the credentials into the globals and runs the three login steps. && stops at the first
// that fails, so true means both tickets and the system record are there.
bool TestApiCalls::login(const QString &user, const QString &pass, const QString &code)
{
    svar::user = user;
    svar::pass = pass;
    svar::custid = code;
    return svar::api->c_getRefreshTicket(svar::user, svar::pass, svar::custid)
           && svar::api->c_getAccessTicket(svar::api->refreshTicket) && svar::api->getSystem();
}

// Matches the whole path, so "token" does not pick up the requests to "token/refresh". The query
// is recorded apart from the path, and the oldest request comes first.
QJsonArray TestApiCalls::requestsOf(const QString &path) const
{
    QJsonArray out;
    for (const QJsonValue &entry : sim->requests("api")) {
        if (entry.toObject().value("path").toString() == "/api/" + path)
            out.append(entry);
    }
    return out;
}

int TestApiCalls::requestCount(const QString &path) const
{
    return requestsOf(path).size();
}

void TestApiCalls::loginFillsSession_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("clientName");
    QTest::newRow("plain password") << "alice"
                                    << "alice-pw"
                                    << "cl-alice"
                                    << "Alice Larsen";
    // The login body quotes its values with single quotes, so those in this password must be
    // escaped to arrive as part of it.
    QTest::newRow("password with single quotes") << "carol"
                                                 << "o'neil's pw"
                                                 << "cl-carol"
                                                 << "Carol O'Neil";
}

void TestApiCalls::loginFillsSession()
{
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(QString, clientId);
    QFETCH(QString, clientName);

    QVERIFY(login(user, pass));
    // The server marks its tickets by prefix, so a mix-up of the two tickets would show here.
    QVERIFY(svar::api->refreshTicket.startsWith("rt-"));
    QVERIFY(svar::api->accessTicket.startsWith("at-"));
    QVERIFY(svar::api->systemLoaded);
    // From here on the values come from the system record that getSystem() read, the third step of
    // the login.
    QCOMPARE(svar::systemID, sim->systemId());
    QCOMPARE(svar::cid, clientId);
    QCOMPARE(svar::cname, clientName);
    QCOMPARE(svar::webServerAddr, sim->webUrl());
    QCOMPARE(svar::clientOptPass, QStringLiteral("adv-demo"));
    QCOMPARE(svar::exitPassword, QStringLiteral("exit-demo"));
    QCOMPARE(svar::c_adLogin, false);
    QCOMPARE(svar::api->apiUrl, sim->apiUrl());
    QCOMPARE(svar::udata.updateAvailable, false);

    // The server reads the body back as sent (it records it without the password).
    const QJsonObject refresh = requestsOf("token/refresh").first().toObject();
    QCOMPARE(refresh.value("method").toString(), QStringLiteral("POST"));
    // Two layers: the body is a JSON string in double quotes, and its content is an object written
    // with single quotes.
    QCOMPARE(refresh.value("body").toString(),
             QStringLiteral("\"{'username':'%1','password':'<hidden>','customerCode':'DEMO'}\"")
                 .arg(user));
    const QJsonObject headers = refresh.value("headers").toObject();
    QCOMPARE(headers.value("cache-control").toString(), QStringLiteral("no-cache"));
    QCOMPARE(headers.value("Content-Type").toString(), json);
    const QJsonObject access = requestsOf("token").first().toObject();
    QCOMPARE(access.value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(access.value("headers").toObject().value("Content-Type").toString(),
             QStringLiteral("text/plain"));
    // The customer code is sent as `code` here, while the login body calls it customerCode.
    const QJsonObject system = requestsOf("client/GetClientID").first().toObject();
    QCOMPARE(system.value("query").toString(), QStringLiteral("username=%1&code=DEMO").arg(user));
}

// No authorization header before a login; the refresh ticket as bearer for
// the access ticket; the access ticket on every data request afterwards;
// none again once an access ticket could not be had.
void TestApiCalls::bearerOnlyAfterAccessTicket()
{
    // No system record is loaded in this test, so the id the data calls send is set by hand.
    svar::systemID = sim->systemId();
    LogCapture log;
    QVERIFY(svar::api->c_getRefreshTicket("alice", "alice-pw", "DEMO"));
    QVERIFY(svar::api->c_getAccessTicket(svar::api->refreshTicket));
    QVERIFY(svar::api->getSitesAndLocations());
    QCOMPARE(svar::sites.size(), 2);
    const QStringList lines = log.lines();
    QCOMPARE(lines.at(lineOf(lines, "Request headers")),
             QStringLiteral("Request headers cache-control, Content-Type"));
    // The search for the second line starts one past the first. The log names the headers without
    // their values, and `authorization` appears from the access ticket request on.
    QCOMPARE(lines.at(lineOf(lines, "Request headers", lineOf(lines, "Request headers") + 1)),
             QStringLiteral("Request headers cache-control, authorization, Content-Type"));

    const QJsonArray all = sim->requests("api");
    // What each of the four requests should carry as its bearer, in order: nothing for the refresh
    // ticket, the refresh ticket for the access ticket, then the access ticket for the sites and
    // for the locations.
    const QStringList kinds {"", "refresh", "access", "access"};
    QCOMPARE(all.size(), kinds.size());
    for (int i = 0; i < all.size(); ++i) {
        const QJsonObject auth = all[i].toObject().value("authorization").toObject();
        QCOMPARE(auth.value("present").toBool(), !kinds[i].isEmpty());
        if (!kinds[i].isEmpty()) {
            QCOMPARE(auth.value("scheme").toString(), QStringLiteral("Bearer"));
            QCOMPARE(auth.value("ticket").toString(), kinds[i]);
            QVERIFY(auth.value("valid").toBool());
        }
    }

    // Two failures, because a refused request is tried a second time; one alone would be made good
    // by that.
    QVERIFY(sim->failNext("token", 2));
    QVERIFY(!svar::api->c_getAccessTicket(svar::api->refreshTicket));
    QVERIFY(svar::api->accessTicket.isNull());
    // Clears the record so that the refresh request looked at next is the one made after the
    // access ticket was lost.
    QVERIFY(sim->clearRequests());
    QVERIFY(svar::api->c_getRefreshTicket("alice", "alice-pw", "DEMO"));
    QCOMPARE(requestsOf("token/refresh").size(), 1);
    QVERIFY(!requestsOf("token/refresh")
                 .first()
                 .toObject()
                 .value("authorization")
                 .toObject()
                 .value("present")
                 .toBool());
}

void TestApiCalls::renewsTicketsOn401_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("logins"); // refresh requests the renewal makes
    QTest::newRow("scripted 401") << "fault" << 0;
    QTest::newRow("access ticket expired") << "access" << 0;
    // With the refresh ticket still good, a renewal needs just a new access ticket. With both
    // expired the user has to be logged in again, which is the one refresh request expected.
    QTest::newRow("both tickets expired: logs in again") << "both" << 1;
}

// A data request answered 401 renews the tickets and returns the answer of
// its second attempt.
void TestApiCalls::renewsTicketsOn401()
{
    QFETCH(QString, cause);
    QFETCH(int, logins);
    QVERIFY(login());
    // Kept to show that the renewal brought a new access ticket and did not repeat the request
    // with the old one.
    const QString oldAccess = svar::api->accessTicket;
    QVERIFY(sim->clearRequests());
    if (cause == "fault")
        QVERIFY(sim->failNext("sites/GetSites"));
    else
        QVERIFY(sim->expireTickets(cause == "both"));

    LogCapture log;
    QVERIFY(svar::api->getSitesAndLocations());
    QCOMPARE(svar::sites.size(), 2);
    QCOMPARE(svar::locations.size(), 5);
    QVERIFY(svar::api->accessTicket != oldAccess);

    const QStringList lines = log.lines();
    // The three lines must come in this order: the renewal starts, the tickets are fetched, and
    // then the first attempt is counted as failed. Searching from the first line's index ignores
    // anything logged earlier.
    const int renewal = lineOf(lines, "Attempt get tickets");
    QVERIFY(renewal >= 0);
    QVERIFY(lineOf(lines, "Get tickets!", renewal) > renewal);
    QVERIFY(lineOf(lines, "WEB REQUEST FAILED - Count 1", renewal) > renewal);
    QCOMPARE(log.count("Attempt get tickets"), 1);
    // The refused request and its repetition. The locations call that follows goes to another path
    // and finds the new ticket ready.
    QCOMPARE(requestCount("sites/GetSites"), 2);
    QCOMPARE(requestCount("token/refresh"), logins);
}

void TestApiCalls::failsAfterTwoAttempts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("renewals");
    QTest::newRow("server error") << 500 << 0;
    // Tickets are renewed after each 401, the second included, though no third attempt follows. An
    // error 500 says nothing about the tickets and triggers no renewal.
    QTest::newRow("401 both times") << 401 << 2;
}

void TestApiCalls::failsAfterTwoAttempts()
{
    QFETCH(int, status);
    QFETCH(int, renewals);
    QVERIFY(login());
    QVERIFY(sim->clearRequests());
    QVERIFY(sim->failNext("sites/GetSites", 2, "status", status));

    LogCapture log;
    // Called directly instead of through a data call, so the test sees the raw outcome: an empty
    // answer is how webRequest reports failure.
    const QByteArray answer = svar::api->webRequest(
        sim->apiUrl() + "sites/GetSites?systemid=" + sim->systemId(), QString(), json, false, 0);
    QVERIFY(answer.isEmpty());
    QCOMPARE(requestCount("sites/GetSites"), 2);
    QCOMPARE(log.count("WEB REQUEST FAILED - Count 1"), 1);
    QCOMPARE(log.count("WEB REQUEST FAILED - Retries unsuccessful"), 1);
    QCOMPARE(log.count("Attempt get tickets"), renewals);
}

void TestApiCalls::ticketRequestsNeverRenew_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("attempts");
    QTest::newRow("refresh refused twice") << "token/refresh"
                                           << "status" << 2;
    // An empty answer is an answer: it is not asked for again, yet it holds no ticket and the call
    // fails. A refusal uses up both attempts.
    QTest::newRow("refresh answered empty") << "token/refresh"
                                            << "empty" << 1;
    QTest::newRow("access refused twice") << "token"
                                          << "status" << 2;
}

void TestApiCalls::ticketRequestsNeverRenew()
{
    QFETCH(QString, path);
    QFETCH(QString, mode);
    QFETCH(int, attempts);
    QVERIFY(sim->failNext(path, 2, mode));
    svar::user = "alice";
    svar::pass = "alice-pw";
    svar::custid = "DEMO";

    LogCapture log;
    // The two tickets differ on failure. A failed access request clears the access ticket, while a
    // failed refresh request leaves the refresh ticket in hand as it was.
    if (path == "token") {
        svar::api->refreshTicket = "rt-not-issued";
        QVERIFY(!svar::api->c_getAccessTicket(svar::api->refreshTicket));
        QVERIFY(svar::api->accessTicket.isNull());
        QVERIFY(log.contains("Failed to get access ticket"));
    } else {
        svar::api->refreshTicket = "rt-in-hand";
        QVERIFY(!svar::api->c_getRefreshTicket(svar::user, svar::pass, svar::custid));
        QCOMPARE(svar::api->refreshTicket, QString("rt-in-hand"));
        QVERIFY(log.contains("Failed to get refresh ticket"));
    }
    QCOMPARE(requestCount(path), attempts);
    // A renewal makes these very requests. If they renewed on a refusal in their turn, the client
    // would go round in circles.
    QVERIFY(!log.contains("Attempt get tickets"));
    QVERIFY(!log.contains("Get tickets!"));
}

void TestApiCalls::timeOutIsFailedAttempt_data()
{
    QTest::addColumn<int>("lateAnswers");
    QTest::addColumn<bool>("answered");
    // The second attempt goes out after the first has timed out. With one late answer it succeeds,
    // with two the request fails for good.
    QTest::newRow("first attempt late") << 1 << true;
    QTest::newRow("both attempts late") << 2 << false;
}

void TestApiCalls::timeOutIsFailedAttempt()
{
    QFETCH(int, lateAnswers);
    QFETCH(bool, answered);
    QVERIFY(login());
    // Lowered after the login so that the login itself has its full time. 300 ms is well short of
    // the 1500 ms for which the answer is held back.
    svar::api->transferTimeoutMs = 300;
    QVERIFY(sim->delayNext("sites/GetSites", 1500, lateAnswers));

    LogCapture log;
    const QByteArray answer = svar::api->webRequest(
        sim->apiUrl() + "sites/GetSites?systemid=" + sim->systemId(), QString(), json, false, 0);
    QCOMPARE(!answer.isEmpty(), answered);
    QCOMPARE(log.count("WEB REQUEST FAILED - Count 1"), 1);
    QCOMPARE(log.count("WEB REQUEST FAILED - Retries unsuccessful"), answered ? 0 : 1);
    // One line for each attempt that ran out, and no renewal: a time-out says nothing about the
    // tickets.
    QCOMPARE(log.count("Request timed out"), lateAnswers);
    QVERIFY(!log.contains("Attempt get tickets"));
    // The server still finishes the late answers; let them land in this
    // test's record, not in a later test's.
    QTRY_COMPARE_WITH_TIMEOUT(requestCount("sites/GetSites"), 2, 5000); // both attempts
}

// A peer that takes the connection and never says a word: the request
// ends at its time-out, twice, instead of waiting for ever.
void TestApiCalls::silentPeerTimesOut()
{
    QTcpServer silent;
    // Without a port given, the system picks a free one. The connection is accepted but the
    // client's TLS handshake gets no reply, so the time limit has to cover that stage too.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    svar::api->transferTimeoutMs = 300;

    LogCapture log;
    const QByteArray answer = svar::api->webRequest(
        QStringLiteral("https://127.0.0.1:%1/api/token").arg(silent.serverPort()), QString(), json,
        false, 0);
    QVERIFY(answer.isEmpty());
    QCOMPARE(log.count("Request timed out"), 2);
    QCOMPARE(log.count("WEB REQUEST FAILED - Retries unsuccessful"), 1);
}

// An answer longer than allowed fails its request at once: it is neither
// taken nor asked for again.
void TestApiCalls::answerLongerThanAllowed()
{
    QVERIFY(login());
    const QString sites = sim->apiUrl() + "sites/GetSites?systemid=" + sim->systemId();
    // Length of the sites document as webRequest returns it, without the quotes and escapes of the
    // raw answer. It serves as a limit that the raw answer just exceeds.
    const int length = svar::api->webRequest(sites, QString(), json, false, 0).size();
    QVERIFY(length > 100);
    QVERIFY(sim->clearRequests());
    // The raw answer is a quoted literal, a little longer than the document.
    svar::api->maxAnswerBytes = length;
    LogCapture log;
    QVERIFY(svar::api->webRequest(sites, QString(), json, false, 0).isEmpty());
    QCOMPARE(log.count(QString("Answer refused, longer than %1 bytes: web API").arg(length)), 1);
    QCOMPARE(log.count("WEB REQUEST FAILED - answer too long"), 1);
    QVERIFY(!log.contains("WEB REQUEST FAILED - Count"));
    // One request, unlike after an error or a time-out: asking again would bring the same long
    // answer.
    QCOMPARE(requestCount("sites/GetSites"), 1);
    QVERIFY(!svar::api->getSitesAndLocations());

    // Four times the length leaves room for the quotes and escapes and for the locations answer,
    // which falls under the same limit.
    svar::api->maxAnswerBytes = 4 * length;
    QVERIFY(svar::api->getSitesAndLocations());
}

void TestApiCalls::untrustedServerFails_data()
{
    QTest::addColumn<QString>("caFile");
    QTest::newRow("no extra CA") << QString();
    QTest::newRow("CA file missing") << dir.filePath("missing.pem");
}

// Without the server's CA the handshake fails: the request fails (logged
// with the reason) and nothing reaches the server.
void TestApiCalls::untrustedServerFails()
{
    QFETCH(QString, caFile);
    // Both rows take away the CA the server's certificate depends on: one names no file, the other
    // a file that does not exist.
    QVERIFY(useDefaults({{"ca_file", caFile}}));
    svar::api->reset();

    LogCapture log;
    QVERIFY(!svar::api->c_getRefreshTicket("alice", "alice-pw", "DEMO"));
    QVERIFY(!log.contains("Success"));
    // Two attempts, each logging its error. The reason is looked up in the first of those lines.
    QCOMPARE(log.count("Error: "), 2);
    QVERIFY(log.lines().at(lineOf(log.lines(), "Error: ")).contains("SSL", Qt::CaseInsensitive));
    QVERIFY(log.contains("TLS error:"));
    // The handshake comes before any HTTP data, so the server has no request to record.
    QCOMPARE(requestCount("token/refresh"), 0);
}

// A login, a renewal that has to log in again and the data calls leave no
// password, ticket, authorization value or system-record password in the
// debug output.
void TestApiCalls::noSecretInLog()
{
    // The fragment 'password':' would give away a logged login body even if the password in it
    // were escaped.
    QStringList secrets {"alice-pw", "'password':'", "adv-demo", "exit-demo", "Bearer"};
    LogCapture log;
    QVERIFY(login());
    // Taken now, because the renewal below replaces both tickets and the log must show neither the
    // old nor the new ones.
    secrets << svar::api->refreshTicket << svar::api->accessTicket;
    QVERIFY(sim->expireTickets(true));
    QVERIFY(svar::api->getSystem());
    secrets << svar::api->refreshTicket << svar::api->accessTicket;
    // No duplicates means the renewal really issued new tickets; otherwise the second half of the
    // test would look for the first pair again.
    QCOMPARE(secrets.removeDuplicates(), 0);
    // These lines show that the renewal and the system record were logged at all, without which
    // the absence of secrets would prove nothing.
    QVERIFY(log.contains("Attempt get tickets"));
    QVERIFY(log.contains("client data"));

    const QString text = log.text();
    // The message gives three characters of the value, so that a failing run does not print the
    // secret itself.
    for (const QString &secret : secrets)
        QVERIFY2(!text.contains(secret), qPrintable("the log shows " + secret.left(3) + "..."));
}

void TestApiCalls::systemIdWithheld_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("query value last") << "sites/GetSites?systemid=SYS-1"
                                      << "sites/GetSites?systemid=(withheld)";
    // The value ends at the next ampersand, and the parameters on both sides stay readable. An
    // encoded value such as SYS%2B1 is replaced whole.
    QTest::newRow("query value between others")
        << "alertgroups/GetAlertgroups?clientid=c&systemid=SYS%2B1&locationid=l"
        << "alertgroups/GetAlertgroups?clientid=c&systemid=(withheld)&locationid=l";
    QTest::newRow("error text") << "Error transferring x?systemid=SYS-1 - server replied: Not Found"
                                << "Error transferring x?systemid=(withheld) - server replied: Not "
                                   "Found";
    QTest::newRow("any letter case") << "a?SystemID=SYS-1"
                                     << "a?SystemID=(withheld)";
    // The value holds escaped quotes. Ending it at the first of them would leave the rest of the
    // id in the log.
    QTest::newRow("JSON member") << "{\"clientid\":\"c\",\"systemid\":\"SYS \\\"1\\\"\",\"x\":1}"
                                 << "{\"clientid\":\"c\",\"systemid\":\"(withheld)\",\"x\":1}";
    // A number is replaced by a quoted word, so the logged text stays valid JSON.
    QTest::newRow("JSON member, a number") << "[{\"systemid\": 42}]"
                                           << "[{\"systemid\": \"(withheld)\"}]";
    QTest::newRow("nothing to withhold") << "sites/GetSites?id=1"
                                         << "sites/GetSites?id=1";
}

void TestApiCalls::systemIdWithheld()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(apianswers::withoutSystemId(text), logged);
}

// The system id is the chat's authorisation key: no data call, error,
// record or alert sent shows it in the log.
void TestApiCalls::noSystemIdInLog()
{
    // Captured before the login, as the system id first arrives during it.
    LogCapture log;
    QVERIFY(login());
    QVERIFY(svar::api->getSitesAndLocations());
    svar::current_location.id = QStringLiteral("loc-n-reception");
    QVERIFY(svar::api->getGroups());
    svar::api->GetHistory();
    alert_info alert;
    alert.alertgroupid = QStringLiteral("grp-fire");
    alert.locationid = QStringLiteral("loc-n-reception");
    QVERIFY(svar::api->c_sendAlert(alert));
    // A 404 makes Qt write an error text that includes the full address, the system id with it.
    // Two are scripted because the request is tried twice.
    QVERIFY(sim->failNext("sites/GetSites", 2, "status", 404));
    QVERIFY(!svar::api->getSitesAndLocations());

    const QString text = log.text();
    QVERIFY2(!text.contains(sim->systemId(), Qt::CaseInsensitive), "the log shows the system id");
    // These checks show that addresses, the error text, a JSON body and the system record were all
    // logged, each with its id replaced, so the check above did not pass on a silent log.
    QVERIFY(text.contains("sites/GetSites?systemid=(withheld)"));
    QVERIFY(text.contains("server replied"));
    QVERIFY(text.contains("\"systemid\":\"(withheld)\""));
    QVERIFY(log.contains("System ID (withheld)"));
}

void TestApiCalls::unusualCredentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("innerUser"); // the user name as the body's inner text holds it
    QTest::addColumn<QString>("clientId");
    for (const Credentials &c : unusualUsers())
        QTest::newRow(qPrintable(c.row)) << c.user << c.pass << c.code << c.innerUser << c.clientId;
}

// Each value reaches the server as typed: the login body escapes it for both
// of its string layers, the query encodes it, and the server's readers
// (JSON for the literal, the single-quoted rules for its content, a web
// server's for the query) give it back unchanged.
void TestApiCalls::unusualCredentials()
{
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(QString, code);
    QFETCH(QString, innerUser);
    QFETCH(QString, clientId);
    LogCapture log;
    QVERIFY(login(user, pass, code));
    QCOMPARE(svar::cid, clientId);
    QVERIFY(!log.text().contains(pass));

    const QJsonObject refresh = requestsOf("token/refresh").first().toObject();
    // The body is a bare string literal, so it is put into brackets to be read as an array of one
    // element. That takes off the outer layer of escaping.
    const QJsonArray literal
        = QJsonDocument::fromJson("[" + refresh.value("body").toString().toUtf8() + "]").array();
    // With the outer layer gone the inner one is left, which is why the text is compared with
    // innerUser and not with the name as typed.
    QVERIFY(literal.first().toString().startsWith("{'username':'" + innerUser
                                                  + "','password':'<hidden>','customerCode':'"));
    const QJsonObject params
        = requestsOf("client/GetClientID").first().toObject().value("params").toObject();
    // The server has decoded these parameters, so they must equal the typed values character by
    // character.
    QCOMPARE(params.value("username").toString(), user);
    QCOMPARE(params.value("code").toString(), code);
}

// Every value the client appends to a query arrives as it was, whatever
// characters it holds.
void TestApiCalls::queryValuesAreEncoded()
{
    // Automatic updates are on and the version differs from the client's own, so the login below
    // also asks for an update and sends this version in a query.
    QVERIFY(sim->post("/control/update",
                      {{"AutoUpdateClient", true}, {"currentclientversion", "5.1+beta #2&x=%41"}})
                .ok());
    QVERIFY(login());
    // Made-up ids full of characters that separate or encode parts of a query. Sent as it is,
    // cl+alice&systemid=other would add a second systemid. They are set after the login, which
    // fills in the real ones.
    svar::systemID = QStringLiteral("sys 1+2&x=#y%20z");
    svar::cid = QStringLiteral("cl+alice&systemid=other");
    svar::current_location.id = QStringLiteral("loc/1?a=b#c");
    QVERIFY(svar::api->getSitesAndLocations());
    svar::api->getGroups();
    svar::api->GetHistory();

    const QJsonObject update
        = requestsOf("client/ClientUpdate").first().toObject().value("params").toObject();
    QCOMPARE(update.value("version").toString(), QStringLiteral("5.1+beta #2&x=%41"));
    for (const QString &path : {"sites/GetSites", "locations/GetLocations"}) {
        const QJsonObject params = requestsOf(path).first().toObject().value("params").toObject();
        // The whole set of parameters is compared, so one split off from a badly encoded value
        // would show as an extra entry.
        QCOMPARE(params, QJsonObject({{"systemid", svar::systemID}}));
    }
    const QJsonObject groups
        = requestsOf("alertgroups/GetAlertgroups").first().toObject().value("params").toObject();
    QCOMPARE(groups, QJsonObject({{"clientid", svar::cid},
                                  {"locationid", svar::current_location.id},
                                  {"systemid", svar::systemID}}));
    const QJsonObject history
        = requestsOf("alertgroups/ActiveAlerts").first().toObject().value("params").toObject();
    QCOMPARE(history, QJsonObject({{"clientid", svar::cid}, {"systemid", svar::systemID}}));
}

void TestApiCalls::systemRecordLastWins()
{
    QVERIFY(login());
    // Two records with different values. The second lacks exitPassword and apiaddress, which must
    // then end up empty and not keep what the first record held.
    const QJsonArray records {QJsonObject {{"systemid", "sys-1"},
                                           {"id", "cl-1"},
                                           {"name", "First"},
                                           {"ad", true},
                                           {"webserver", "https://one"},
                                           {"ClientOptPwd", "p1"},
                                           {"exitPassword", "e1"},
                                           {"apiaddress", "https://one/api/"}},
                              QJsonObject {{"systemid", "sys-2"},
                                           {"id", 7},
                                           {"name", "Second"},
                                           {"ad", "true"},
                                           {"webserver", "https://two"},
                                           {"ClientOptPwd", "p2"}}};
    QVERIFY(sim->failNext("client/GetClientID", 1, "body", 200, bodyAnswer(literal(records))));

    QVERIFY(svar::api->getSystem());
    QCOMPARE(svar::systemID, QStringLiteral("sys-2"));
    QCOMPARE(svar::cid, QString()); // a number reads as empty text
    QCOMPARE(svar::cname, QStringLiteral("Second"));
    QCOMPARE(svar::c_adLogin, false); // the text "true" is not true
    QCOMPARE(svar::webServerAddr, QStringLiteral("https://two"));
    QCOMPARE(svar::clientOptPass, QStringLiteral("p2"));
    QCOMPARE(svar::exitPassword, QString());
    QCOMPARE(svar::api->apiUrl, QString());

    // Set back by hand, since the successful call above left it true; only so can the test see
    // that a failure does not set it.
    svar::api->systemLoaded = false;
    QVERIFY(sim->failNext("client/GetClientID", 2, "status", 500));
    LogCapture log;
    QVERIFY(!svar::api->getSystem());
    QVERIFY(log.contains("Failed to get user data"));
    QVERIFY(!svar::api->systemLoaded);
    // A well-formed answer with no record in it is a failure as well: there is nothing to fill the
    // session from.
    QVERIFY(sim->failNext("client/GetClientID", 1, "body", 200, bodyAnswer(literal({}))));
    QVERIFY(!svar::api->getSystem());
}

void TestApiCalls::updateOffer_data()
{
    QTest::addColumn<QJsonObject>("offer");
    QTest::addColumn<QString>("updateFault"); // mode for "client/ClientUpdate", or none
    QTest::addColumn<int>("updateRequests");
    QTest::addColumn<bool>("available");

    const QJsonObject newer {{"AutoUpdateClient", true},
                             {"currentclientversion", "5.1.0.0"},
                             {"macurl", "https://files/new.dmg"},
                             {"machash", "ABC123"}};
    QJsonObject same = newer;
    // An offer of the version already running needs no file address, so the client does not ask
    // for one.
    same["currentclientversion"] = svar::appVersion;
    QJsonObject manual = newer;
    manual["AutoUpdateClient"] = false;
    QJsonObject noFile = newer;
    // Without a file address the update query is still made, but its list comes back empty and no
    // update is offered.
    noFile["macurl"] = "";

    QTest::newRow("newer version offered") << newer << QString() << 1 << true;
    QTest::newRow("same version: no query") << same << QString() << 0 << false;
    QTest::newRow("no automatic update: no query") << manual << QString() << 0 << false;
    QTest::newRow("empty update list") << noFile << QString() << 1 << false;
    QTest::newRow("update query answered empty") << newer << "empty" << 1 << false;
}

void TestApiCalls::updateOffer()
{
    QFETCH(QJsonObject, offer);
    QFETCH(QString, updateFault);
    QFETCH(int, updateRequests);
    QFETCH(bool, available);
    QVERIFY(sim->post("/control/update", offer).ok());
    if (!updateFault.isEmpty())
        QVERIFY(sim->failNext("client/ClientUpdate", 1, updateFault));
    // The flags start out true, so the test sees them cleared: updateAvailable where there is no
    // offer, and the two prompt flags where there is a new one.
    svar::udata.updateAvailable = true;
    svar::udata.promptShown = true;
    svar::udata.promptPending = true;

    QVERIFY(login());
    QCOMPARE(svar::udata.autoUpdate, offer.value("AutoUpdateClient").toBool());
    QCOMPARE(svar::udata.currentclientversion, offer.value("currentclientversion").toString());
    QCOMPARE(requestCount("client/ClientUpdate"), updateRequests);
    QCOMPARE(svar::udata.updateAvailable, available);
    if (available) {
        // The version asked about is the offered one, not the one that is running.
        QCOMPARE(requestsOf("client/ClientUpdate").first().toObject().value("query").toString(),
                 QStringLiteral("version=5.1.0.0"));
        QCOMPARE(svar::udata.macurl, QStringLiteral("https://files/new.dmg"));
        QCOMPARE(svar::udata.machash, QStringLiteral("ABC123"));
        QVERIFY(!svar::udata.promptShown);
        QVERIFY(!svar::udata.promptPending);
    }
}

void TestApiCalls::sitesAndLocations_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("sites");
    QTest::addColumn<int>("locations");
    QTest::addColumn<bool>("answered");
    QTest::newRow("both answered") << QString() << 0 << QString() << 2 << 5 << true;
    // A failure is no answer: the lists keep what they held.
    QTest::newRow("locations fail after good sites")
        << "locations/GetLocations" << 2 << "status" << 1 << 1 << false;
    QTest::newRow("sites fail") << "sites/GetSites" << 2 << "status" << 1 << 1 << false;
    // One scripted answer is enough: it arrives with status 200, so the request counts as answered
    // and is not repeated.
    QTest::newRow("malformed sites answer")
        << "sites/GetSites" << 1 << "malformed" << 1 << 1 << false;
}

void TestApiCalls::sitesAndLocations()
{
    QFETCH(QString, path);
    QFETCH(int, count);
    QFETCH(QString, mode);
    QFETCH(int, sites);
    QFETCH(int, locations);
    QFETCH(bool, answered);
    QVERIFY(login());
    if (!path.isEmpty())
        QVERIFY(sim->failNext(path, count, mode, mode == "malformed" ? 200 : 500));
    // One old entry in each list. A count of 1 afterwards means the lists were kept, whereas the
    // server's own data gives 2 and 5.
    svar::sites = {site {"old", "Old", "h:1"}};
    svar::locations = {location {"old", "Old", "old"}};

    QCOMPARE(svar::api->getSitesAndLocations(), answered);
    QCOMPARE(svar::sites.size(), sites);
    QCOMPARE(svar::locations.size(), locations);
    if (!answered) {
        QCOMPARE(svar::sites[0].id, QStringLiteral("old"));
        QCOMPARE(svar::locations[0].id, QStringLiteral("old"));
    } else {
        QCOMPARE(svar::sites[0].id, QStringLiteral("site-north"));
        QCOMPARE(svar::sites[0].name, QStringLiteral("North Campus"));
        QCOMPARE(svar::sites[0].jclih, sim->clientHandlerAddress("site-north"));
        QCOMPARE(svar::locations[4].id, QStringLiteral("loc-s-gym"));
        QCOMPARE(svar::locations[4].name, QStringLiteral("Gym"));
        QCOMPARE(svar::locations[4].siteid, QStringLiteral("site-south"));
    }
}

void TestApiCalls::groups_data()
{
    QTest::addColumn<bool>("receiveOnly");
    QTest::addColumn<QString>("answer"); // scripted answer, or the server's own
    QTest::addColumn<QStringList>("silent");
    QTest::addColumn<QStringList>("receiveOnlyGroups");

    const QStringList all {"grp-fire", "grp-medical", "grp-silent", "grp-drill", "grp-lockdown"};
    QTest::newRow("as the server says")
        << false << QString() << QStringList {"grp-silent"} << QStringList {"grp-drill"};
    // On a receive-only station each group becomes receive-only whatever the server says, and none
    // stays silent: a quick send would have no place there.
    QTest::newRow("receive-only station") << true << QString() << QStringList() << all;
    const QJsonArray texts {QJsonObject {{"id", "g-text"},
                                         {"name", "Text flags"},
                                         {"silent", "true"},
                                         {"receiveonly", 1}},
                            QJsonObject {{"id", "g-json"},
                                         {"name", "JSON flags"},
                                         {"silent", true},
                                         {"receiveonly", true}}};
    // Just the JSON value true sets a flag. The text "true" and the number 1 count as false, so
    // g-text appears in neither list.
    QTest::newRow("flags given as text or number are false")
        << false << literal(texts) << QStringList {"g-json"} << QStringList {"g-json"};
}

void TestApiCalls::groups()
{
    QFETCH(bool, receiveOnly);
    QFETCH(QString, answer);
    QFETCH(QStringList, silent);
    QFETCH(QStringList, receiveOnlyGroups);
    QVERIFY(login());
    svar::current_location = location {"loc-n-lab", "Laboratory", "site-north"};
    svar::RecvOnly = receiveOnly;
    if (!answer.isEmpty())
        QVERIFY(sim->failNext("alertgroups/GetAlertgroups", 1, "body", 200, bodyAnswer(answer)));
    // An entry without id or name stands in the list beforehand. If the new groups were added to
    // the old ones, or the call changed nothing, the checks in the loop below would meet it.
    svar::groups = {alert_group()};

    svar::api->getGroups();
    QVERIFY(!svar::groups.isEmpty());
    QStringList silentSeen;
    QStringList receiveOnlySeen;
    for (const alert_group &group : qAsConst(svar::groups)) {
        QVERIFY(!group.id.isEmpty());
        QVERIFY(!group.name.isEmpty());
        if (group.silent)
            silentSeen << group.id;
        if (group.receiveonly)
            receiveOnlySeen << group.id;
    }
    // The ids are compared in order, so the groups must also stay in the order the server gave
    // them.
    QCOMPARE(silentSeen, silent);
    QCOMPARE(receiveOnlySeen, receiveOnlyGroups);

    const QJsonObject params
        = requestsOf("alertgroups/GetAlertgroups").first().toObject().value("params").toObject();
    QCOMPARE(params.value("clientid").toString(), QStringLiteral("cl-alice"));
    QCOMPARE(params.value("locationid").toString(), QStringLiteral("loc-n-lab"));
    QCOMPARE(params.value("systemid").toString(), sim->systemId());
}

void TestApiCalls::historyReadsEveryActiveAlert()
{
    QVERIFY(login());
    // Five alerts on top of the two the demo organisation starts with make the seven expected
    // below.
    for (int i = 0; i < 5; ++i) {
        const QJsonObject fields {{"clientid", "cl-bob"},
                                  {"message", QStringLiteral("Alert %1").arg(i)},
                                  {"locationid", "loc-n-ward3"},
                                  {"alertgroupid", "grp-fire"}};
        QVERIFY(sim->post("/control/alerts", fields).ok());
    }
    const QJsonArray active = sim->get("/control/alerts").json.value("alerts").toArray();
    QCOMPARE(active.size(), 7);

    const ActiveAlertsAnswer answer = svar::api->GetHistory();
    QVERIFY(answer.read);
    const QList<alert_info> &history = answer.alerts;
    QCOMPARE(history.size(), 7);
    // The client keeps the server's order. The newest alert comes first, so entry 0 is "Alert 4",
    // the last one posted above.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(history[i].initid, active[i].toObject().value("initid").toString());
    const QJsonObject newest = active[0].toObject();
    const alert_info &first = history[0];
    QCOMPARE(first.alertid, newest.value("alertid").toString());
    QCOMPARE(first.clientid, QStringLiteral("cl-bob"));
    QCOMPARE(first.clientname, QStringLiteral("Bob Hansen"));
    QCOMPARE(first.message, QStringLiteral("Alert 4"));
    QCOMPARE(first.sitename, QStringLiteral("North Campus"));
    QCOMPARE(first.locationid, QStringLiteral("loc-n-ward3"));
    QCOMPARE(first.locationname, QStringLiteral("Ward 3"));
    QCOMPARE(first.alertgroupid, QStringLiteral("grp-fire"));
    QCOMPARE(first.alertgroupname, QStringLiteral("Fire"));
    QCOMPARE(first.chat, true);
    QCOMPARE(first.time, newest.value("inittime").toString());
    QCOMPARE(first.messagetype, 0);
    QVERIFY(first.confbridge.isEmpty());

    // A failed request, and an answer that is no list, are no answer: not
    // an empty list of active alerts.
    QVERIFY(sim->failNext("alertgroups/ActiveAlerts", 2, "status", 500));
    LogCapture log;
    const ActiveAlertsAnswer failed = svar::api->GetHistory();
    QVERIFY(!failed.read);
    QVERIFY(failed.alerts.isEmpty());
    QVERIFY(log.contains("Active alerts query failed"));
    // A valid literal whose content is an object where a list is expected. It came with status
    // 200, so one scripted answer is enough.
    QVERIFY(sim->failNext("alertgroups/ActiveAlerts", 1, "body", 200,
                          bodyAnswer("\"{\\\"not\\\": \\\"a list\\\"}\"")));
    QVERIFY(!svar::api->GetHistory().read);
    // An empty list is a true answer: `read` is set and there is nothing active.
    QVERIFY(sim->failNext("alertgroups/ActiveAlerts", 1, "body", 200, bodyAnswer(literal({}))));
    const ActiveAlertsAnswer none = svar::api->GetHistory();
    QVERIFY(none.read);
    QVERIFY(none.alerts.isEmpty());
    // The requests are numbered in the order they were made.
    QVERIFY(svar::api->GetHistory().request > none.request);
}

// Quotes, backslashes, slashes and letters beyond ASCII in a message reach
// the client as written.
void TestApiCalls::historyKeepsEscapedText()
{
    QVERIFY(login());
    const QString message
        = QString::fromUtf8("Say \"evacuate\" \\ see https://x/y \u00e6\u00f8\u00e5 caf\u00e9");
    // The message passes through two layers of JSON on its way back, the list and the string
    // literal around it, and each must be undone exactly once.
    QVERIFY(sim->post("/control/alerts", QJsonObject {{"clientid", "cl-bob"},
                                                      {"message", message},
                                                      {"locationid", "loc-n-lab"},
                                                      {"alertgroupid", "grp-medical"}})
                .ok());
    const QList<alert_info> history = svar::api->GetHistory().alerts;
    QCOMPARE(history.size(), 3);
    // The new alert comes first, ahead of the two from the demo data.
    QCOMPARE(history[0].message, message);
    QCOMPARE(history[1].message, QStringLiteral("Smoke in the east stairwell"));
}

void TestApiCalls::historyReadsANumberIdAsItsDigits()
{
    QVERIFY(login());
    // An id may come as a number, as text or not at all. The first two read as the same kind of
    // string, and the entry without one is kept with an empty id.
    const QJsonArray listed {QJsonObject {{"initid", 4711}, {"alertgroupid", "grp-fire"}},
                             QJsonObject {{"initid", "4712"}, {"alertgroupid", "grp-fire"}},
                             QJsonObject {{"alertgroupid", "grp-fire"}}};
    QVERIFY(sim->failNext("alertgroups/ActiveAlerts", 1, "body", 200, bodyAnswer(literal(listed))));
    const QList<alert_info> history = svar::api->GetHistory().alerts;
    QCOMPARE(history.size(), 3);
    QCOMPARE(history[0].initid, QString("4711"));
    QCOMPARE(history[1].initid, QString("4712"));
    QCOMPARE(history[2].initid, QString());
}

void TestApiCalls::sendAlert_data()
{
    QTest::addColumn<QString>("mode"); // scripted answer, or the server's own
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("sent");
    QTest::newRow("server accepts") << QString() << QString() << true;
    QTest::newRow("empty answer") << "empty" << QString() << false;
    // Whatever the text says, a non-empty answer counts as sent. An empty one does not, though its
    // status is 200 as well.
    QTest::newRow("error text is still an answer") << "body"
                                                   << "\"Error\"" << true;
}

void TestApiCalls::sendAlert()
{
    QFETCH(QString, mode);
    QFETCH(QString, answer);
    QFETCH(bool, sent);
    QVERIFY(login());
    if (!mode.isEmpty())
        QVERIFY(sim->failNext("alertgroups/InitAlertGroup", 1, mode, 200, bodyAnswer(answer)));

    alert_info info = fireAlert();
    // The quotes in the message must be escaped inside the JSON body. The alert id set below is
    // not part of what is posted.
    info.message = QStringLiteral("Fire in \"B\" wing");
    info.time = "2024-05-06 07:08:09";
    info.alertid = "not sent";
    QCOMPARE(svar::api->c_sendAlert(info), sent);

    const QJsonArray posted = requestsOf("alertgroups/InitAlertGroup");
    QCOMPARE(posted.size(), 1);
    const QJsonObject request = posted.first().toObject();
    QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(request.value("headers").toObject().value("Content-Type").toString(), json);
    // System id, client id and client name come from the session; the rest comes from the alert.
    // QJsonObject keeps its keys sorted, so the comparison of the compact text does not depend on
    // the order written here.
    const QJsonObject expected {
        {"systemid", sim->systemId()}, {"clientid", "cl-alice"},    {"clientname", "Alice Larsen"},
        {"message", info.message},     {"locationid", "loc-n-lab"}, {"locationname", "Laboratory"},
        {"alertgroupid", "grp-fire"},  {"alertgroupname", "Fire"},  {"inittime", info.time}};
    // A plain, compact JSON object, not a string literal.
    QCOMPARE(request.value("body").toString().toUtf8(),
             QJsonDocument(expected).toJson(QJsonDocument::Compact));
}

void TestApiCalls::sentAlertIsNeverRepeated_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("status");
    // How many posts the server should see. A 401 is the exception: the alert was refused for its
    // ticket and not taken, so a second post cannot raise it twice.
    QTest::addColumn<int>("posts");
    QTest::addColumn<bool>("sent");
    QTest::newRow("server error") << "status" << 500 << 1 << false;
    QTest::newRow("service unavailable") << "status" << 503 << 1 << false;
    QTest::newRow("refused group") << "status" << 403 << 1 << false;
    QTest::newRow("answer later than the time-out") << "delay" << 0 << 1 << false;
    // A refused ticket: renewed, and the alert sent once more.
    QTest::newRow("ticket refused") << "status" << 401 << 2 << true;
}

// A post the server may have taken is not made again: a second one could
// raise the same alert twice.
void TestApiCalls::sentAlertIsNeverRepeated()
{
    QFETCH(QString, mode);
    QFETCH(int, status);
    QFETCH(int, posts);
    QFETCH(bool, sent);
    QVERIFY(login());
    if (mode == "delay") {
        // Shorter than the 1500 ms delay, so the client gives up while the server still goes on to
        // raise the alert.
        svar::api->transferTimeoutMs = 300;
        QVERIFY(sim->delayNext("alertgroups/InitAlertGroup", 1500, 1));
    } else {
        QVERIFY(sim->failNext("alertgroups/InitAlertGroup", 1, mode, status));
    }
    LogCapture log;
    QCOMPARE(svar::api->c_sendAlert(fireAlert()), sent);
    // The log states the decision exactly when the send failed. After a 401 the alert is sent
    // again and the line is missing.
    QCOMPARE(log.contains("Not sent again: the server may have taken it"), !sent);
    // A late answer is still recorded by the server: wait for it.
    QTest::qWait(mode == "delay" ? 1700 : 0);
    QCOMPARE(requestCount("alertgroups/InitAlertGroup"), posts);
    // The two alerts of the demo organisation are taken off, leaving those raised by this test.
    const int raised = sim->get("/control/alerts").json.value("alerts").toArray().size() - 2;
    // In the delayed row the client reports a failure although the alert was raised. A second post
    // would have made it two.
    QCOMPARE(raised, sent || mode == "delay" ? 1 : 0);
}

// The connection ends once the request is on its way, without an answer.
void TestApiCalls::alertPostClosedByThePeerIsNotRepeated()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&peer, &QTcpServer::newConnection, &peer, [&]() {
        QTcpSocket *socket = peer.nextPendingConnection();
        ++connections;
        // The peer speaks no TLS and drops the connection at the first bytes it gets. Since a
        // connection did exist, the client cannot treat the server as unreached.
        connect(socket, &QTcpSocket::readyRead, socket, [socket]() { socket->abort(); });
    });
    QVERIFY(useDefaults(
        {{"api_url", QStringLiteral("https://127.0.0.1:%1/api/").arg(peer.serverPort())}}));
    svar::api->reset();
    LogCapture log;
    QVERIFY(!svar::api->c_sendAlert(fireAlert()));
    // A repeated post would need a second connection, so one connection means one attempt.
    QCOMPARE(connections, 1);
    QVERIFY(log.contains("Not sent again"));
}

// Nothing listens: the post cannot have arrived, and it is tried twice.
void TestApiCalls::unreachedServerGetsTheAlertOnce()
{
    QTcpServer closed;
    // Listening for a moment is a way to get a port number that is free. Once the listener is
    // closed, a connection to that port is refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QVERIFY(useApiAt(port));
    LogCapture log;
    QVERIFY(!svar::api->c_sendAlert(fireAlert()));
    // A refused connection carried no data, so trying again cannot raise an alert twice. The first
    // failure is counted as usual, and the "Not sent again" line stays out.
    QCOMPARE(log.count("WEB REQUEST FAILED - Count 1"), 1);
    QVERIFY(!log.contains("Not sent again"));
}

// Runs on a QCoreApplication: the client needs an event loop for its requests but no display.
QTEST_GUILESS_MAIN(TestApiCalls)
#include "test_apicalls.moc"
