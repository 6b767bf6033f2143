// The system's proxy settings as the client follows them on Linux: the web
// API, the downloads, the update probe and the chat go through the proxy
// that https_proxy names unless no_proxy covers the host, and the link to
// the client handler never does. The reference server also answers under a
// name of the test's own (its certificate carries it) that only the test's
// proxy resolves: a request under that name that reaches the server has
// passed the proxy.
#include "comms/apicalls.h"
#include "comms/clientcomm.h"
#include "connectproxy.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "platform/pubnub_qt.h"
#include "simcertificates.h"
#include "simserver.h"
#include "testenv.h"
#include "update/FileDownloader.h"
#include "update/webfileprobe.h"
#include <QDir>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>
#include <memory>

namespace {

const QString SimName = QStringLiteral("jorvessen-sim.test");
const QString NorthReception = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

void setVariable(const char *name, const QString &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

// The machine's own address on a network interface, none when it has only
// the loopback.
QHostAddress interfaceAddress()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return QHostAddress();
}

} // namespace

class SystemProxyTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void qtRules_data();
    void qtRules();
    void clientLogin_data();
    void clientLogin();
    void requestsPassTheProxy_data();
    void requestsPassTheProxy();
    void linkNeverUsesTheProxy();

private:
    QString byName(int port) const
    {
        return QStringLiteral("https://%1:%2").arg(SimName).arg(port);
    }
    QString proxyRequest(int port) const
    {
        return QStringLiteral("CONNECT %1:%2").arg(SimName).arg(port);
    }
    bool useDefaults(const QString &file, const QVariantMap &extra = {}) const;

    TestEnv env;
    ConnectProxy proxy;
    std::unique_ptr<SimServer> sim;
    QString defaultsFile;
};

void SystemProxyTest::initTestCase()
{
    QVERIFY(proxy.isListening());
    const QString state = env.root() + "/sim-state";
    QString error;
    QVERIFY2(writeSimCertificates(state, SimName, &error), qPrintable(error));
    sim = std::make_unique<SimServer>(QStringList {"--state-dir", state});
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    QCOMPARE(sim->caFile(), state + "/ca.crt");
    defaultsFile = env.root() + "/defaults.ini";
    QVERIFY(useDefaults(defaultsFile));
    Deployment::setDefaultsFile(defaultsFile);
    // As the client's start-up does.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

void SystemProxyTest::init()
{
    QVERIFY(sim->reset());
    proxy.clear();
    setVariable("https_proxy", proxy.url());
    setVariable("no_proxy", QString());
    setVariable("http_proxy", QString());
    setVariable("all_proxy", QString());
}

void SystemProxyTest::cleanup()
{
    for (const char *name : {"https_proxy", "http_proxy", "all_proxy", "no_proxy"})
        qunsetenv(name);
}

// Every address of the client under the server's name: the web API, the
// organisation's web server and the chat.
bool SystemProxyTest::useDefaults(const QString &file, const QVariantMap &extra) const
{
    QVariantMap values {{"api_url", byName(sim->apiPort()) + "/api/"},
                        {"pubnub_origin", byName(QUrl(sim->chatOrigin()).port())}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        values.insert(it.key(), it.value());
    return sim->writeDefaultsFile(file, values);
}

// The rules of the platform layer (Qt 5.15 on Linux) the client relies on.
void SystemProxyTest::qtRules_data()
{
    QTest::addColumn<QString>("https");
    QTest::addColumn<QString>("http");
    QTest::addColumn<QString>("noProxy");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("proxied");
    const QString p = "PROXY";
    const QString named = "https://" + SimName + ":8443/api/";
    QTest::newRow("https_proxy") << p << QString() << QString() << named << true;
    QTest::newRow("http_proxy stands in for it") << QString() << p << QString() << named << true;
    QTest::newRow("no_proxy names the host") << p << QString() << SimName << named << false;
    QTest::newRow("no_proxy names the domain") << p << QString() << ".test" << named << false;
    QTest::newRow("no_proxy names it among others")
        << p << QString() << "example.org, " + SimName << named << false;
    QTest::newRow("no_proxy names another host") << p << QString() << "other.test" << named << true;
    QTest::newRow("no_proxy names 127.0.0.1") << p << QString() << "localhost,127.0.0.1"
                                              << "https://127.0.0.1:8443/api/" << false;
    // The loopback is never proxied, listed or not.
    QTest::newRow("127.0.0.1 unlisted")
        << p << QString() << QString() << "https://127.0.0.1:8443/api/" << false;
    QTest::newRow("localhost unlisted")
        << p << QString() << QString() << "https://localhost:8443/api/" << false;
}

void SystemProxyTest::qtRules()
{
    QFETCH(QString, https);
    QFETCH(QString, http);
    QFETCH(QString, noProxy);
    QFETCH(QString, url);
    QFETCH(bool, proxied);
    setVariable("https_proxy", https.isNull() ? QString() : proxy.url());
    setVariable("http_proxy", http.isNull() ? QString() : proxy.url());
    setVariable("no_proxy", noProxy);
    const QNetworkProxy chosen
        = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(url))).value(0);
    QCOMPARE(chosen.type() == QNetworkProxy::HttpProxy, proxied);
    if (proxied)
        QCOMPARE(chosen.port(), QUrl(proxy.url()).port());
}

void SystemProxyTest::clientLogin_data()
{
    QTest::addColumn<bool>("underName");
    QTest::addColumn<QString>("noProxy");
    QTest::newRow("through the proxy") << true << QString();
    QTest::newRow("127.0.0.1 in no_proxy") << false << "localhost,127.0.0.1";
}

// The client itself, started with the proxy variables: a supervision run
// (a station's login, setup, exit) reaches the web API through the proxy,
// or directly where no_proxy says so.
void SystemProxyTest::clientLogin()
{
    QFETCH(bool, underName);
    QFETCH(QString, noProxy);
    const QString bundle = env.root() + "/Jorvessen.app/Contents";
    QVERIFY(QDir().mkpath(bundle + "/MacOS"));
    QVERIFY(QDir().mkpath(bundle + "/Resources"));
    const QString executable = bundle + "/MacOS/Jorvessen";
    QVERIFY(QFile::exists(executable) || QFile::copy(QStringLiteral(JV_APP_BIN), executable));
    QVariantMap presets {{"no_conn_fail", "true"},
                         {"stat_loc", "true"},
                         {"stat_loc_guid", NorthReception}};
    if (!underName)
        presets.insert("api_url", sim->apiUrl());
    QVERIFY(useDefaults(bundle + "/Resources/jconfig.ini", presets));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("https_proxy", proxy.url());
    environment.insert("no_proxy", noProxy);
    QProcess client;
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(executable, {"n", "t", "127.0.0.1", "18501", "false"});
    QVERIFY(client.waitForStarted(5000));
    QString output;
    QTRY_VERIFY2_WITH_TIMEOUT((output += client.readAll(), client.state() == QProcess::NotRunning),
                              qPrintable(output.right(800)), 30000);
    output += client.readAll();
    QVERIFY2(output.contains("Setup completed"), qPrintable(output.right(800)));
    QCOMPARE(client.exitCode(), 0);

    QVERIFY(!sim->requests("api").isEmpty());
    if (underName) {
        QVERIFY(proxy.requests().contains(proxyRequest(sim->apiPort())));
        QVERIFY(proxy.tunnelledBytes() > 0);
    } else {
        QCOMPARE(proxy.requests(), QStringList());
    }
}

void SystemProxyTest::requestsPassTheProxy_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("web API login") << "api";
    QTest::newRow("icon download") << "download";
    QTest::newRow("update probe") << "probe";
    QTest::newRow("chat publish") << "chat";
}

// Each kind of request under the server's name: it succeeds, so it passed
// the proxy, and the proxy saw its CONNECT.
void SystemProxyTest::requestsPassTheProxy()
{
    QFETCH(QString, what);
    const QString icon = byName(sim->webPort()) + "/icons64x64/fire.png";
    int port = sim->webPort();
    if (what == "api") {
        port = sim->apiPort();
        svar::api->reset();
        QVERIFY(svar::api->c_getRefreshTicket("alice", "alice-pw", "DEMO"));
    } else if (what == "download") {
        FileDownloader download {QUrl(icon), nullptr};
        QSignalSpy done(&download, &FileDownloader::downloaded);
        QVERIFY(done.wait(20000));
        QVERIFY(download.downloadedData().startsWith("\x89PNG"));
    } else if (what == "probe") {
        QVERIFY(webFileExists(QUrl(icon), 20000));
    } else {
        port = QUrl(sim->chatOrigin()).port();
        pubnub_qt chat(sim->chatPublishKey(), sim->chatSubscribeKey());
        QSignalSpy outcome(&chat, &pubnub_qt::outcome);
        QCOMPARE(chat.publish("proxy-test", "{\"messagetxt\":\"hello\"}"), PNR_STARTED);
        QVERIFY(outcome.wait(20000));
        QCOMPARE(outcome.first().first().value<pubnub_res>(), PNR_OK);
    }
    QCOMPARE(proxy.requests(), QStringList {proxyRequest(port)});
}

// With every proxy variable set, the link connects straight to its
// handler. (Under 127.0.0.1 it would anyway: the machine's own address on
// a network interface shows it.)
void SystemProxyTest::linkNeverUsesTheProxy()
{
    const QHostAddress own = interfaceAddress();
    if (own.isNull())
        QSKIP("this machine has no address besides the loopback");
    QTcpServer handler;
    QVERIFY(handler.listen(own));
    for (const char *name : {"https_proxy", "http_proxy", "all_proxy"})
        setVariable(name, proxy.url());

    clientcomm link(nullptr, own.toString() + ":" + QString::number(handler.serverPort()));
    link.setNetworkCheck([]() { return true; });
    link.AttemptConnect();
    QTRY_VERIFY(handler.hasPendingConnections());
    QCOMPARE(proxy.requests(), QStringList());
}

QTEST_GUILESS_MAIN(SystemProxyTest)
#include "test_systemproxy.moc"
