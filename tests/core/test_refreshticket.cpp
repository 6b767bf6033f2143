#include "core/paths.h"
#include "core/refreshticket.h"
#include "core/svar.h"
#include "logcapture.h"
#include "platform/credentialstore.h"
#include "testenv.h"
#include <QLocalServer>
#include <QProcess>
#include <QtTest>

// The refresh ticket against the real credential store (the test runs inside
// a private session bus with an unlocked keyring), and against stores that
// fail or never answer, in a child process with another bus address.
class RefreshTicketTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void storedInTheCredentialStore();
    void plainEntryIsMoved();
    void emptyTicketRemoves();
    void unavailableStore_data();
    void unavailableStore();

private:
    static QByteArray fileText(const QString &path);
    TestEnv env;
};

static const QString Secret = QStringLiteral("rt-3f9a1c7e-secret");

QByteArray RefreshTicketTest::fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void RefreshTicketTest::init()
{
    env.resetStores();
    CredentialStore::instance().reset();
    CredentialStore::instance().remove(uset::refreshticket);
}

void RefreshTicketTest::storedInTheCredentialStore()
{
    LogCapture log;
    refreshticket::save(Secret);
    QVERIFY2(CredentialStore::instance().available(),
             "run inside a session bus with an unlocked keyring");
    QCOMPARE(refreshticket::load(), Secret);
    QVERIFY(!fileText(svar::np_us.fileName()).contains(Secret.toUtf8()));
    QVERIFY(!fileText(svar::configPath).contains(Secret.toUtf8()));
    QVERIFY(!log.text().contains(Secret));
}

void RefreshTicketTest::plainEntryIsMoved()
{
    svar::np_us.setValue(uset::refreshticket, Secret);
    QCOMPARE(refreshticket::load(), Secret);
    QVERIFY(!svar::np_us.contains(uset::refreshticket));
    QVERIFY(!fileText(svar::np_us.fileName()).contains(Secret.toUtf8()));
    QCOMPARE(CredentialStore::instance().read(uset::refreshticket), Secret);
}

void RefreshTicketTest::emptyTicketRemoves()
{
    refreshticket::save(Secret);
    refreshticket::save(QString());
    QCOMPARE(refreshticket::load(), QString());
}

void RefreshTicketTest::unavailableStore_data()
{
    QTest::addColumn<bool>("silentBus");
    QTest::newRow("store fails at once") << false;
    QTest::newRow("store never answers") << true;
}

// The child saves and loads a ticket and prints what it loaded.
void RefreshTicketTest::unavailableStore()
{
    QFETCH(bool, silentBus);
    QLocalServer silent; // accepts the bus connection and never answers
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (silentBus) {
        QVERIFY(silent.listen(env.root() + "/silent-bus"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + silent.fullServerName());
    } else {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--child"});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(out.contains("loaded=" + Secret.toUtf8()), out + err);
    QCOMPARE(err.count("Credential store unavailable"), 1);
    QVERIFY(!err.contains(Secret.toUtf8()));
    QVERIFY(!fileText(svar::np_us.fileName()).contains(Secret.toUtf8()));
}

static int runChild()
{
    CredentialStore::instance().setJobTimeout(1000);
    refreshticket::save(Secret);
    const QString loaded = refreshticket::load();
    std::printf("loaded=%s\n", qPrintable(loaded));
    return CredentialStore::instance().available() ? 2 : 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains("--child")) {
        // The parent's folders: it checks the child's preferences file.
        paths::init();
        svar::np_ss.openFile(svar::configPath);
        svar::np_us.openNative(svar::orgName, svar::appName);
        return runChild();
    }
    RefreshTicketTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_refreshticket.moc"
