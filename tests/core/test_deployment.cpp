#include "core/deployment.h"
#include <QtTest>

// Which deployment values the client accepts before it sends anything.
class DeploymentTest : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
};

void DeploymentTest::check_data()
{
    QTest::addColumn<QString>("apiUrl");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("faultyKey"); // empty: usable

    const QString api = QStringLiteral("https://api.example.org/api/");
    QTest::newRow("https with /api/") << api << QString() << QString();
    QTest::newRow("with a port") << "https://127.0.0.1:18443/api/" << QString() << QString();
    QTest::newRow("scheme in capitals") << "HTTPS://api.example.org/api/" << QString() << QString();
    QTest::newRow("plain http") << "http://api.example.org/api/" << QString() << "api_url";
    QTest::newRow("other path") << "https://api.example.org/v2/" << QString() << "api_url";
    QTest::newRow("no final slash") << "https://api.example.org/api" << QString() << "api_url";
    QTest::newRow("path below /api/")
        << "https://api.example.org/api/v2/" << QString() << "api_url";
    QTest::newRow("with a query") << "https://api.example.org/api/?x=1" << QString() << "api_url";
    QTest::newRow("with a fragment") << "https://api.example.org/api/#x" << QString() << "api_url";
    QTest::newRow("no host") << "https:///api/" << QString() << "api_url";
    QTest::newRow("bad port") << "https://api.example.org:99999/api/" << QString() << "api_url";
    QTest::newRow("not a URL") << "api.example.org/api/" << QString() << "api_url";
    QTest::newRow("chat over https") << api << "https://chat.example.org" << QString();
    QTest::newRow("chat over http") << api << "http://chat.example.org"
                                    << "pubnub_origin";
    QTest::newRow("chat without host") << api << "https://"
                                       << "pubnub_origin";
}

void DeploymentTest::check()
{
    QFETCH(QString, apiUrl);
    QFETCH(QString, origin);
    QFETCH(QString, faultyKey);
    Deployment::Values values;
    values.apiUrl = apiUrl;
    values.pubnubOrigin = origin;
    const Deployment::Verdict verdict = Deployment::check(values);
    QCOMPARE(verdict.usable(), faultyKey.isEmpty());
    QCOMPARE(verdict.keys, faultyKey.isEmpty() ? QStringList() : QStringList {faultyKey});
    QVERIFY(!verdict.reason.contains("example.org"));
}

QTEST_GUILESS_MAIN(DeploymentTest)
#include "test_deployment.moc"
