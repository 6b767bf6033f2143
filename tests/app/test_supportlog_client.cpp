// The support log as the started client writes it: a whole login against
// the reference server (password on the command line, tickets, system
// record and its system id, bootstrap key, chat keys) leaves no secret in
// the files, and what the client prints on stderr is what it printed before
// the file existed.
#include "simserver.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

class SupportLogClientTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void loginLeavesNoSecretInTheFile();

private:
    // Every file's text, the oldest first.
    QString logText() const;

    TestEnv env;
    std::unique_ptr<SimServer> sim;
    QString executable;
    QProcess client;
};

static const QString NorthReception
    = QStringLiteral("site-north~North Campus~loc-n-reception~Reception");

void SupportLogClientTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    const QString bundle = env.root() + "/Jorvessen.app/Contents";
    QVERIFY(QDir().mkpath(bundle + "/MacOS"));
    QVERIFY(QDir().mkpath(bundle + "/Resources"));
    executable = bundle + "/MacOS/Jorvessen";
    QVERIFY(QFile::copy(QStringLiteral(JV_APP_BIN), executable));
    QVERIFY(sim->writeDefaultsFile(
        bundle + "/Resources/jconfig.ini",
        {{"cust_id", "DEMO"}, {"stat_loc", "true"}, {"stat_loc_guid", NorthReception}}));
}

void SupportLogClientTest::cleanup()
{
    client.kill();
    client.waitForFinished(5000);
}

QString SupportLogClientTest::logText() const
{
    const QString folder = env.root() + "/state/Jorvessen/";
    QString text;
    for (const QString &name : {"jorvessen.log.4", "jorvessen.log.3", "jorvessen.log.2",
                                "jorvessen.log.1", "jorvessen.log"}) {
        QFile file(folder + name);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

void SupportLogClientTest::loginLeavesNoSecretInTheFile()
{
    // Flood mode logs in with the password given on the command line.
    client.start(executable, {"f", "alice", "alice-pw", "n"});
    QVERIFY(client.waitForStarted(5000));
    QString stderrText;
    QTRY_VERIFY2_WITH_TIMEOUT((stderrText += QString::fromUtf8(client.readAllStandardError()),
                               stderrText.contains("Setup completed")),
                              qPrintable(stderrText.right(800)), 30000);
    QVERIFY(!sim->clients().isEmpty());

    const QString text = logText();
    QVERIFY2(text.contains(" debug *** JORVESSEN CLIENT ***\n"), qPrintable(text.left(400)));
    QVERIFY(text.contains(" debug Setup completed\n"));
    // The system id is the chat's authorisation key.
    const QStringList secrets {
        "alice-pw",     "adv-demo",    "exit-demo",           "Bearer",
        sim->jclhKey(), sim->jclhIv(), sim->chatPublishKey(), sim->chatSubscribeKey(),
        sim->systemId()};
    for (const QString &secret : secrets) {
        QVERIFY(!secret.isEmpty());
        QVERIFY2(!text.contains(secret, Qt::CaseInsensitive),
                 qPrintable("the file shows " + secret.left(3) + "..."));
    }
    // The server's tickets: "rt-" or "at-" and 40 hexadecimal digits.
    const QRegularExpression ticket("(rt|at)-[0-9a-f]{40}");
    QVERIFY2(!ticket.match(text).hasMatch(), "the file shows a ticket");
    QVERIFY(text.contains("systemid=(withheld)"));

    // stderr holds the very messages of the file, without its time and level.
    const QRegularExpression prefix("^\\S+ (debug|info|warning|critical|fatal) ",
                                    QRegularExpression::MultilineOption);
    const QString messages = QString(text).remove(prefix);
    const QString upToSetup = "Setup completed\n";
    QCOMPARE(stderrText.left(stderrText.indexOf(upToSetup)),
             messages.left(messages.indexOf(upToSetup)));
}

QTEST_GUILESS_MAIN(SupportLogClientTest)
#include "test_supportlog_client.moc"
