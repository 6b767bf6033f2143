/*
 * Runs the one-shot downloader against two kinds of server: the simulated web server over TLS,
 * which can be told to fail the next request, and a bare QTcpServer that answers by hand where the
 * exact form of the reply matters. Two defaults files are written once, and each test selects one
 * through Deployment before it builds a downloader, since that choice decides whether the server's
 * certificate is accepted. A row then waits for the downloaded signal and reads the data, which is
 * null when nothing usable came.
 */
#include "core/deployment.h"
#include "logcapture.h"
#include "simserver.h"
#include "testenv.h"
#include "update/FileDownloader.h"
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

// The one-shot downloader: what counts as a downloaded file and what as
// nothing received, over the reference server's TLS.
class FileDownloaderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void outcome_data();
    void outcome();
    void longerThanItsLimit_data();
    void longerThanItsLimit();

private:
    TestEnv env;
    std::unique_ptr<SimServer> sim;
    QString trusted;
    QString untrusted;
};

void FileDownloaderTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    trusted = env.root() + "/trusted.ini";
    QVERIFY(sim->writeDefaultsFile(trusted));
    // The same deployment without the server's CA.
    untrusted = env.root() + "/untrusted.ini";
    QVERIFY(sim->writeDefaultsFile(untrusted, {{"ca_file", QString()}}));
}

void FileDownloaderTest::init()
{
    QVERIFY(sim->reset());
}

void FileDownloaderTest::cleanupTestCase()
{
    Deployment::setDefaultsFile(QString());
}

void FileDownloaderTest::outcome_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fault"); // mode of a scripted fault on the web server, or none
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<bool>("gotData");

    QTest::newRow("icon") << "/icons64x64/fire.png"
                          << "" << 0 << true << true;
    QTest::newRow("sound") << "/clientaudio/fire.wav"
                           << "" << 0 << true << true;
    QTest::newRow("unknown name") << "/icons64x64/nosuch.png"
                                  << "" << 0 << true << false;
    QTest::newRow("error page") << "/icons64x64/fire.png"
                                << "body" << 500 << true << false;
    // The 302 carries a body, so this row shows that a redirect's own text is not taken for the
    // file.
    QTest::newRow("redirect") << "/icons64x64/fire.png"
                              << "body" << 302 << true << false;
    QTest::newRow("empty body") << "/icons64x64/fire.png"
                                << "empty" << 200 << true << false;
    QTest::newRow("stalled") << "/icons64x64/fire.png"
                             << "delay" << 0 << true << false;
    // Same path as the first row and no fault: only the missing CA differs, so the refusal can
    // come from nothing else.
    QTest::newRow("untrusted certificate") << "/icons64x64/fire.png"
                                           << "" << 0 << false << false;
    // The empty path is a mark for outcome(), which then builds an address with a port nobody
    // listens on.
    QTest::newRow("nothing listening") << ""
                                       << "" << 0 << true << false;
}

void FileDownloaderTest::outcome()
{
    QFETCH(QString, path);
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(bool, trustCa);
    QFETCH(bool, gotData);
    Deployment::setDefaultsFile(trustCa ? trusted : untrusted);
    // The delay needs a field of its own, so it is posted directly; the other faults go through
    // failNext() for one request. Both want the path without its leading slash:
    // "/icons64x64/fire.png" becomes "icons64x64/fire.png".
    if (fault == "delay")
        QVERIFY(sim->post("/control/faults", {{"server", "web"},
                                              {"path", path.mid(1)},
                                              {"mode", "delay"},
                                              {"delay_ms", 3000}})
                    .ok());
    else if (!fault.isEmpty())
        QVERIFY(sim->failNext(path.mid(1), 1, fault, status,
                              {{"server", "web"}, {"body", "<html>not the file</html>"}}));
    QUrl url(sim->webUrl() + path);
    // The probe gets a free port from the system and gives it up at the end of this block, so the
    // connection is refused.
    if (path.isEmpty()) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url = QUrl(QString("http://127.0.0.1:%1/icons64x64/fire.png").arg(probe.serverPort()));
    }

    // 300 ms is far below the 3000 ms of the "stalled" row, which therefore ends without data
    // instead of waiting for the late answer.
    FileDownloader downloader(url, nullptr, 300);
    QSignalSpy done(&downloader, &FileDownloader::downloaded);
    // wait() counts only signals emitted while it runs, so a failure too must be reported from the
    // event loop and not from the constructor.
    QVERIFY(done.wait(10000));
    QCOMPARE(done.size(), 1);
    QVERIFY(downloader.isFinished());
    // Null is asked for, not merely empty: a 200 with no body must look the same as no answer.
    QCOMPARE(!downloader.downloadedData().isNull(), gotData);
    if (path.endsWith(".png") && gotData)
        QVERIFY(downloader.downloadedData().startsWith("\x89PNG"));
    if (path.endsWith(".wav") && gotData)
        QVERIFY(downloader.downloadedData().startsWith("RIFF"));
}

void FileDownloaderTest::longerThanItsLimit_data()
{
    QTest::addColumn<bool>("announced"); // the answer names its length
    QTest::addColumn<int>("spare");      // the limit's bytes beyond the body's
    QTest::addColumn<bool>("gotData");
    QTest::newRow("announced, one byte too long") << true << -1 << false;
    QTest::newRow("announced, as long as the limit") << true << 0 << true;
    // Without a length the excess shows only while the body arrives, so this row needs a different
    // check from the announced one.
    QTest::newRow("not announced, one byte too long") << false << -1 << false;
    QTest::newRow("not announced, within the limit") << false << 1 << true;
}

// A body longer than the limit is not read on, whether or not the answer
// announced its length; one as long as the limit is taken.
void FileDownloaderTest::longerThanItsLimit()
{
    QFETCH(bool, announced);
    QFETCH(int, spare);
    QFETCH(bool, gotData);
    Deployment::setDefaultsFile(trusted);
    // 307200 bytes; with the rows' spare of -1, 0 and 1 the limit is 307199, 307200 or 307201.
    const QByteArray body(300 * 1024, 'x');
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, [&]() {
        QTcpSocket *socket = server.nextPendingConnection();
        // The body is captured by reference. The server is declared after it and so destroyed
        // first, together with its sockets, which are its children.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, announced, &body]() {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n");
            if (announced)
                socket->write("Content-Length: " + QByteArray::number(body.size()) + "\r\n");
            socket->write("\r\n" + body);
            // Closes only after the pending bytes are written; without a Content-Length this close
            // is what ends the body.
            socket->disconnectFromHost();
        });
    });
    const QUrl url(QString("http://127.0.0.1:%1/clientaudio/long.wav").arg(server.serverPort()));
    LogCapture log;
    FileDownloader downloader(url, nullptr, 5000, body.size() + spare);
    QSignalSpy done(&downloader, &FileDownloader::downloaded);
    QVERIFY(done.wait(10000));
    // A refused answer leaves nothing at all, not the part read up to the limit.
    QCOMPARE(downloader.downloadedData().size(), gotData ? body.size() : 0);
    QCOMPARE(log.contains(QString("Answer refused, longer than %1 bytes: download %2")
                              .arg(body.size() + spare)
                              .arg(url.toString())),
             !gotData);
}

// Network and timers need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(FileDownloaderTest)
#include "test_filedownloader.moc"
