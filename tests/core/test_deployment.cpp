/*
 * Checks which server settings are accepted and that nothing takes their place when the defaults
 * file gives none. Deployment::check receives the API address, key, IV and chat origin, and its
 * verdict holds a reason for the user and the names of the settings at fault; an empty reason
 * means usable. The second test points Deployment at a defaults file of its own through
 * setDefaultsFile, a setting shared by the whole process, and clears it at the end.
 */
#include "core/deployment.h"
#include "logcapture.h"
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Which deployment values the client accepts before it sends anything, and
// that it has none of its own.
class DeploymentTest : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void nothingBuiltIn_data();
    void nothingBuiltIn();
};

// Missing values are reported before malformed ones, and a verdict has one reason. The key names
// come in the order api_url, jclh_key, jclh_iv.
void DeploymentTest::check_data()
{
    QTest::addColumn<QString>("apiUrl");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("iv");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("reason"); // empty: usable
    QTest::addColumn<QStringList>("keys");

    const QString api = QStringLiteral("https://api.example.org/api/");
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString iv = QStringLiteral("0123456789abcdef");
    const QString https
        = QStringLiteral("The web API address must be an https URL whose path is /api/");
    const QString none = QStringLiteral("This client is not configured for a server");
    // The name as it is written in the settings file, which is what an administrator has to look
    // for.
    const QStringList apiKey {"api_url"};
    QTest::newRow("https with /api/")
        << api << key << iv << QString() << QString() << QStringList();
    QTest::newRow("with a port") << "https://127.0.0.1:18443/api/" << key << iv << QString()
                                 << QString() << QStringList();
    QTest::newRow("scheme in capitals")
        << "HTTPS://api.example.org/api/" << key << iv << QString() << QString() << QStringList();
    QTest::newRow("plain http") << "http://api.example.org/api/" << key << iv << QString() << https
                                << apiKey;
    QTest::newRow("other path") << "https://api.example.org/v2/" << key << iv << QString() << https
                                << apiKey;
    // The path must be exactly /api/: without the slash it is refused, and so is anything below
    // it.
    QTest::newRow("no final slash")
        << "https://api.example.org/api" << key << iv << QString() << https << apiKey;
    QTest::newRow("path below /api/")
        << "https://api.example.org/api/v2/" << key << iv << QString() << https << apiKey;
    QTest::newRow("with a query") << "https://api.example.org/api/?x=1" << key << iv << QString()
                                  << https << apiKey;
    QTest::newRow("with a fragment")
        << "https://api.example.org/api/#x" << key << iv << QString() << https << apiKey;
    // The scheme and the path are right, but the host between the second and third slash is empty.
    QTest::newRow("no host") << "https:///api/" << key << iv << QString() << https << apiKey;
    // 99999 is above 65535, the highest port number, so the address as a whole is not valid.
    QTest::newRow("bad port") << "https://api.example.org:99999/api/" << key << iv << QString()
                              << https << apiKey;
    // Without a scheme the text parses as a relative path, so the host name in it does not count
    // as a host.
    QTest::newRow("not a URL") << "api.example.org/api/" << key << iv << QString() << https
                               << apiKey;
    QTest::newRow("chat over https")
        << api << key << iv << "https://chat.example.org" << QString() << QStringList();
    // The chat origin may be left empty, as in the rows above, but once given it needs https and a
    // host. The fault is then reported under pubnub_origin, not api_url.
    QTest::newRow("chat over http")
        << api << key << iv << "http://chat.example.org"
        << "The chat service address must be an https URL" << QStringList {"pubnub_origin"};
    QTest::newRow("chat without host")
        << api << key << iv << "https://"
        << "The chat service address must be an https URL" << QStringList {"pubnub_origin"};
    QTest::newRow("nothing configured") << QString() << QString() << QString() << QString() << none
                                        << QStringList {"api_url", "jclh_key", "jclh_iv"};
    QTest::newRow("no key") << api << QString() << iv << QString() << none
                            << QStringList {"jclh_key"};
    // Both the IV and the address are at fault, but only the missing IV is named; the address is
    // judged once all three values are there.
    QTest::newRow("no IV, bad address")
        << "http://x/" << key << QString() << QString() << none << QStringList {"jclh_iv"};
    QTest::newRow("no address") << QString() << key << iv << "https://chat.example.org" << none
                                << apiKey;
}

void DeploymentTest::check()
{
    QFETCH(QString, apiUrl);
    QFETCH(QString, key);
    QFETCH(QString, iv);
    QFETCH(QString, origin);
    QFETCH(QString, reason);
    QFETCH(QStringList, keys);
    const Deployment::Verdict verdict = Deployment::check({apiUrl, key, iv, origin});
    // usable() has to agree with the reason, so a caller may test either of them.
    QCOMPARE(verdict.usable(), reason.isEmpty());
    QCOMPARE(verdict.reason, reason);
    QCOMPARE(verdict.keys, keys);
}

void DeploymentTest::nothingBuiltIn_data()
{
    // A null array and an empty one differ here: null means that no file is written at all.
    QTest::addColumn<QByteArray>("contents"); // null: no defaults file
    QTest::newRow("defaults file without deployment keys")
        << QByteArray("[General]\nreceive_only=false\n");
    QTest::newRow("no defaults file") << QByteArray();
    // The deployment keys beside a value in binary form whose decoding ends
    // the process: nothing of the file is read.
    const QByteArray binary("k=@Variant(\0\0\0"
                            "1\\\\0n)\n",
                            21);
    // All three required values stand before the binary one and would pass check, so an empty
    // result shows that the file was refused before any key was taken from it.
    QTest::newRow("defaults file with a value in binary form")
        << "[General]\napi_url=https://api.example.org/api/\n"
           "jclh_key=0123456789abcdef0123456789abcdef\njclh_iv=0123456789abcdef\n"
               + binary;
}

void DeploymentTest::nothingBuiltIn()
{
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    const QString path = dir.filePath("jconfig.ini");
    if (!contents.isNull()) {
        // The file object ends with this block, which writes its buffer out before Deployment
        // reads the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    Deployment::setDefaultsFile(path);
    // Capturing begins after setDefaultsFile, so the message expected below has to come from
    // reading the values.
    LogCapture log;
    for (const QString &value : {Deployment::apiUrl(), Deployment::jclhKey(), Deployment::jclhIv(),
                                 Deployment::pubnubPublishKey(), Deployment::pubnubSubscribeKey(),
                                 Deployment::pubnubOrigin(), Deployment::caFile()})
        QCOMPARE(value, QString());
    // With nothing set, current() must lack exactly the three required values. The chat keys, the
    // origin and the CA file are empty too but are not complained about.
    QCOMPARE(Deployment::check(Deployment::current()).keys,
             QStringList({"api_url", "jclh_key", "jclh_iv"}));
    QCOMPARE(log.contains("Defaults file not read, it holds a value in binary form:"),
             contents.contains("@Variant("));
    // The folder is deleted when dir goes out of scope, so its path must not stay set for the next
    // row.
    Deployment::setDefaultsFile(QString());
}

QTEST_GUILESS_MAIN(DeploymentTest)
#include "test_deployment.moc"
