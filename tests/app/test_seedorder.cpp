// The client started as a new user would start it, from a bundle of its own
// whose defaults file presets the machine: the switches' settings must land
// on top of the seeded defaults, never before them.
#include "simserver.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class SeedOrderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void supervisionStartKeepsThePresets();
    void floodLoginUsesTheSeededCustomer();

private:
    // A bundle holding the built client and a defaults file with `presets`.
    void makeBundle(const QVariantMap &presets);
    QProcess *startClient(const QStringList &args);
    QString userSettingsFile() const;

    TestEnv env;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<QTemporaryDir> home;
    QString executable;
    QProcess *client = nullptr;
};

static const QString NorthReception
    = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

void SeedOrderTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
}

void SeedOrderTest::init()
{
    QVERIFY(sim->reset());
    QVERIFY(sim->clearRequests());
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
}

void SeedOrderTest::cleanup()
{
    if (client) {
        client->kill();
        client->waitForFinished(5000);
        delete client;
        client = nullptr;
    }
}

void SeedOrderTest::makeBundle(const QVariantMap &presets)
{
    const QString bundle = home->path() + "/Jorvessen.app/Contents";
    QVERIFY(QDir().mkpath(bundle + "/MacOS"));
    QVERIFY(QDir().mkpath(bundle + "/Resources"));
    executable = bundle + "/MacOS/Jorvessen";
    QVERIFY(QFile::copy(QStringLiteral(JV_APP_BIN), executable));
    QVERIFY(sim->writeDefaultsFile(bundle + "/Resources/jconfig.ini", presets));
    // The defaults are older than anything the client writes.
    QFile defaults(bundle + "/Resources/jconfig.ini");
    QVERIFY(defaults.open(QIODevice::ReadWrite));
    QVERIFY(defaults.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
}

QProcess *SeedOrderTest::startClient(const QStringList &args)
{
    const QString root = home->path();
    QDir().mkpath(root + "/config");
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root);
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    environment.insert("XDG_RUNTIME_DIR", root + "/run");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    client = new QProcess;
    client->setProcessEnvironment(environment);
    client->setProcessChannelMode(QProcess::MergedChannels);
    client->start(executable, args);
    return client;
}

QString SeedOrderTest::userSettingsFile() const
{
    return home->path() + "/config/Jorvessen_Client/jconfig.ini";
}

void SeedOrderTest::supervisionStartKeepsThePresets()
{
    makeBundle({{"no_conn_fail", "true"}, {"stat_loc", "true"}, {"stat_loc_guid", NorthReception}});
    QProcess *p = startClient({"n", "t", "127.0.0.1", "18501", "false"});
    QVERIFY(p->waitForStarted(5000));
    QString output;
    QTRY_VERIFY2_WITH_TIMEOUT((output += p->readAll(), p->state() == QProcess::NotRunning),
                              qPrintable(output.right(800)), 30000);
    output += p->readAll();
    QVERIFY2(output.contains("Setup completed"), qPrintable(output));
    QCOMPARE(p->exitCode(), 0);
    QSettings seeded(userSettingsFile(), QSettings::IniFormat);
    QCOMPARE(seeded.value("no_conn_fail").toString(), QString("true"));
    QCOMPARE(seeded.value("stat_loc_guid").toString(), NorthReception);
    QCOMPARE(seeded.value("s_ip").toString(), QString("127.0.0.1"));
    QCOMPARE(seeded.value("s_port").toString(), QString("18501"));
    QCOMPARE(seeded.value("DogTest").toString(), QString("1"));
}

void SeedOrderTest::floodLoginUsesTheSeededCustomer()
{
    makeBundle({{"cust_id", "DEMO"}, {"stat_loc", "true"}, {"stat_loc_guid", NorthReception}});
    QProcess *p = startClient({"f", "alice", "alice-pw", "n"});
    QVERIFY(p->waitForStarted(5000));
    QString output;
    QTRY_VERIFY2_WITH_TIMEOUT((output += p->readAll(), !sim->clients().isEmpty()),
                              qPrintable(output.right(800)), 30000);
    bool sawDemo = false;
    for (const QJsonValue &entry : sim->requests("api")) {
        const QJsonObject request = entry.toObject();
        if (request.value("path").toString().endsWith("token/refresh"))
            sawDemo = sawDemo || request.value("body").toString().contains("DEMO");
    }
    QVERIFY(sawDemo);
    QTRY_VERIFY_WITH_TIMEOUT(!sim->clients().isEmpty()
                                 && sim->clients().first().toObject().value("registered").toBool(),
                             20000);
}

QTEST_MAIN(SeedOrderTest)
#include "test_seedorder.moc"
