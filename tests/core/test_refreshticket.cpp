#include "core/paths.h"
#include "platform/refreshticket.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "logcapture.h"
#include "platform/credentialstore.h"
#include "testenv.h"
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QtTest>
#include <list>

// The refresh ticket against the real credential store (the test runs inside
// a private session bus with an unlocked keyring), and against stores that
// fail, never answer or answer late, in a child process with another bus
// address.

namespace {

// Stands between a child and the session bus: passes the child's bytes on at
// once and holds every answer of the bus until released, so the store answers
// only after the child's jobs have timed out.
class LateBus : public QObject
{
public:
    bool listen(const QString &path, const QString &busPath)
    {
        bus = busPath;
        connect(&server, &QLocalServer::newConnection, this, &LateBus::accept);
        return server.listen(path);
    }
    QString address() const { return "unix:path=" + server.fullServerName(); }
    void release()
    {
        holding = false;
        for (Pair &pair : pairs)
            pass(pair);
    }
    // Bytes the child sent after the release: its late job went on.
    qint64 lateBytes = 0;

private:
    struct Pair
    {
        QPointer<QLocalSocket> child;
        QPointer<QLocalSocket> upstream;
        QByteArray held;
    };

    void accept()
    {
        pairs.emplace_back();
        Pair &pair = pairs.back();
        pair.child = server.nextPendingConnection();
        pair.upstream = new QLocalSocket(this);
        pair.upstream->connectToServer(bus);
        pair.upstream->waitForConnected(5000);
        connect(pair.child, &QLocalSocket::readyRead, this, [this, &pair]() {
            const QByteArray bytes = pair.child->readAll();
            if (!holding)
                lateBytes += bytes.size();
            if (pair.upstream)
                pair.upstream->write(bytes);
        });
        connect(pair.upstream, &QLocalSocket::readyRead, this, [this, &pair]() {
            pair.held += pair.upstream->readAll();
            if (!holding)
                pass(pair);
        });
    }
    static void pass(Pair &pair)
    {
        if (pair.child && !pair.held.isEmpty())
            pair.child->write(pair.held);
        pair.held.clear();
    }

    std::list<Pair> pairs; // declared first: outlives the sockets
    QLocalServer server;
    QString bus;
    bool holding = true;
};

// The path of a session bus address "unix:path=...", empty for any other form.
QString busPath(const QString &address)
{
    if (!address.startsWith("unix:path="))
        return QString();
    return address.mid(int(qstrlen("unix:path="))).section(',', 0, 0);
}

} // namespace

class RefreshTicketTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void storedInTheCredentialStore();
    void plainEntryIsMoved();
    void plainEntryBesideStoredTicketGoes();
    void emptyTicketRemoves();
    void unavailableStore_data();
    void unavailableStore();

private:
    // How long the child runs on after its time-out, for the late answer.
    static constexpr int LateAnswerMs = 3000;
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

void RefreshTicketTest::plainEntryBesideStoredTicketGoes()
{
    const QString stale = QStringLiteral("rt-stale-plain-copy");
    refreshticket::save(Secret);
    svar::np_us.setValue(uset::refreshticket, stale);
    QCOMPARE(refreshticket::load(), Secret);
    QVERIFY(!svar::np_us.contains(uset::refreshticket));
    QVERIFY(!fileText(svar::np_us.fileName()).contains(stale.toUtf8()));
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
    QTest::addColumn<QString>("bus");
    QTest::newRow("store fails at once") << "disabled";
    QTest::newRow("store never answers") << "silent";
    QTest::newRow("store answers late") << "late";
}

// The child saves and loads a ticket and prints what it loaded. A store that
// answers late finishes the child's timed-out job while the child still
// runs: run it built with -fsanitize=address to see that the late answer
// touches no memory of the finished wait.
void RefreshTicketTest::unavailableStore()
{
    QFETCH(QString, bus);
    QLocalServer silent; // accepts the bus connection and never answers
    LateBus late;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList args {"--child"};
    if (bus == "silent") {
        QVERIFY(silent.listen(env.root() + "/silent-bus"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + silent.fullServerName());
    } else if (bus == "late") {
        const QString real = busPath(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        if (real.isEmpty())
            QSKIP("needs a session bus at a unix:path address");
        QVERIFY(late.listen(env.root() + "/late-bus", real));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", late.address());
        environment.insert("ASAN_OPTIONS",
                           environment.value("ASAN_OPTIONS") + ":detect_stack_use_after_return=1");
        args << "--linger" << QString::number(LateAnswerMs);
    } else {
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), args);
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("loaded=")
                                 || child.state() == QProcess::NotRunning,
                             30000);
    late.release();
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 30000);
    out += child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, err.constData());
    QVERIFY2(out.contains("loaded=" + Secret.toUtf8()), out + err);
    QCOMPARE(err.count("Credential store unavailable"), 1);
    QVERIFY(!err.contains(Secret.toUtf8()));
    QVERIFY(!fileText(svar::np_us.fileName()).contains(Secret.toUtf8()));
    if (bus == "late")
        QVERIFY2(late.lateBytes > 0, "the store's late answer never came");
}

// The child files its secrets under a service of its own.
static int runChild(int lingerMs)
{
    CredentialStore &store = CredentialStore::instance();
    store.setService(
        QStringLiteral("Jorvessen Client test child %1").arg(QCoreApplication::applicationPid()));
    store.setJobTimeout(1000);
    refreshticket::save(Secret);
    const QString loaded = refreshticket::load();
    std::printf("loaded=%s\n", qPrintable(loaded));
    std::fflush(stdout);
    const int status = store.available() ? 2 : 0;
    if (lingerMs > 0) {
        // Time for the late answer to arrive while the process still runs;
        // then the store answers again and the child's entry goes.
        waiter::pause(lingerMs);
        store.reset();
        store.remove(uset::refreshticket);
    }
    return status;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains("--child")) {
        // The parent's folders: it checks the child's preferences file.
        paths::init();
        svar::np_ss.openFile(svar::configPath);
        svar::np_us.openNative(svar::orgName, svar::appName);
        const int at = app.arguments().indexOf("--linger");
        return runChild(at < 0 ? 0 : app.arguments().value(at + 1).toInt());
    }
    RefreshTicketTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_refreshticket.moc"
