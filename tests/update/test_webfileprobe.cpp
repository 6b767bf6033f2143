/*
 * Runs the update's HEAD probe against a simulated deployment server and against bare local TCP
 * servers. initTestCase() makes the one simulated server and two defaults files that differ in the
 * CA entry. Before every test and data row, init() resets that server and selects the trusted file
 * again, so a row that chose the untrusted one leaves nothing behind. Tests on the simulated
 * server must call offer() before they probe; the last two tests open their own sockets and need
 * no offer.
 */
#include "core/deployment.h"
#include "simserver.h"
#include "testenv.h"
#include "update/webfileprobe.h"
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

// The update's HEAD probe: one HEAD request made like the download, to the
// URL's own scheme and port with verified TLS; only 200 counts as found.
class WebFileProbeTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void answers_data();
    void answers();
    void pathWithSpaceIsAskedForAsItIs();
    void plainHttpOnItsOwnPort();
    void serverThatNeverAnswers();

private:
    bool offer(const QString &fault);

    TestEnv env;
    std::unique_ptr<SimServer> sim;
    QString trusted;
    QString untrusted;
};

void WebFileProbeTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    trusted = env.root() + "/trusted.ini";
    QVERIFY(sim->writeDefaultsFile(trusted));
    // The same deployment without the server's CA.
    untrusted = env.root() + "/untrusted.ini";
    QVERIFY(sim->writeDefaultsFile(untrusted, {{"ca_file", QString()}}));
}

void WebFileProbeTest::init()
{
    QVERIFY(sim->reset());
    Deployment::setDefaultsFile(trusted);
}

void WebFileProbeTest::cleanupTestCase()
{
    Deployment::setDefaultsFile(QString());
}

// Sets up what the simulated server offers, and the fault it is to show, through its control
// address. False means that the set-up itself failed, so callers check it before they judge the
// probe.
bool WebFileProbeTest::offer(const QString &fault)
{
    return sim
        ->post("/control/update", {{"AutoUpdateClient", true},
                                   {"currentclientversion", "5.0.0.2"},
                                   {"file_name", "Client 5.dmg"},
                                   {"file_text", "image"},
                                   {"fault", fault}})
        .ok();
}

void WebFileProbeTest::answers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<bool>("found");
    // The only row that expects a find. Each row below changes one thing from it (the name, the
    // fault or the trusted CA), so a failing row points to one cause.
    QTest::newRow("offered file over https") << "Client%205.dmg"
                                             << "" << true << true;
    QTest::newRow("unknown name") << "Other.dmg"
                                  << "" << true << false;
    QTest::newRow("no 200 to HEAD") << "Client%205.dmg"
                                    << "no_head" << true << false;
    // FileDownloader::request() asks for manual redirects, so the probe sees the redirect's own
    // status, which is not 200.
    QTest::newRow("redirect") << "Client%205.dmg"
                              << "redirect" << true << false;
    QTest::newRow("untrusted certificate") << "Client%205.dmg"
                                           << "" << false << false;
}

void WebFileProbeTest::answers()
{
    QFETCH(QString, name);
    QFETCH(QString, fault);
    QFETCH(bool, trustCa);
    QFETCH(bool, found);
    QVERIFY(offer(fault));
    Deployment::setDefaultsFile(trustCa ? trusted : untrusted);
    QCOMPARE(webFileExists(QUrl(sim->webUrl() + "/files/" + name), 10000), found);
}

void WebFileProbeTest::pathWithSpaceIsAskedForAsItIs()
{
    QVERIFY(offer(QString()));
    // The blank is given raw here, while answers() writes it as %20; both forms must reach the
    // same file.
    QVERIFY(webFileExists(QUrl(sim->webUrl() + "/files/Client 5.dmg"), 10000));
    const QJsonArray seen = sim->requests("web");
    // Exactly one request, and that a HEAD: a probe that also fetched the file would fail here.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().toObject().value("method").toString(), QString("HEAD"));
    QCOMPARE(seen.first().toObject().value("path").toString(), QString("/files/Client 5.dmg"));
}

// A plain HTTP server on a port of its own: asked there, not on port 80.
void WebFileProbeTest::plainHttpOnItsOwnPort()
{
    QTcpServer server;
    // No port is named, so the system picks a free one; serverPort() tells which.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArray request;
    connect(&server, &QTcpServer::newConnection, this, [&]() {
        QTcpSocket *peer = server.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, peer, [&request, peer]() {
            request += peer->readAll();
            // The request head may come in pieces and is complete at the blank line. The answer
            // names 5 bytes but sends none, as is normal for HEAD: the probe must not wait for a
            // body.
            if (request.contains("\r\n\r\n"))
                peer->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
        });
    });
    const QUrl url(QString("http://127.0.0.1:%1/path/Client 5.dmg?v=2").arg(server.serverPort()));
    QVERIFY(webFileExists(url, 10000));
    // On the wire the blank has become %20, and the query is still there.
    QVERIFY2(request.startsWith("HEAD /path/Client%205.dmg?v=2 HTTP/1.1\r\n"), request.constData());
}

void WebFileProbeTest::serverThatNeverAnswers()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QUrl url(QString("http://127.0.0.1:%1/Client.dmg").arg(silent.serverPort()));
    // The connection opens but no answer follows, so only the 300 ms time-out can end this probe.
    QVERIFY(!webFileExists(url, 300));
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    // The port is noted before close(), while the server still knows it. With nobody listening the
    // connection is refused, so the 10000 ms below are a ceiling, not a wait.
    const quint16 port = closed.serverPort();
    closed.close();
    QVERIFY(!webFileExists(QUrl(QString("http://127.0.0.1:%1/Client.dmg").arg(port)), 10000));
}

QTEST_GUILESS_MAIN(WebFileProbeTest)
#include "test_webfileprobe.moc"
