/*
 * Runs AlertFile against real files below the test environment's root and checks the bytes
 * written, the lines loaded back and which server alerts count as missed. Most tests share one
 * path, which init() clears before each test function and data row, so they start with no file
 * there. Filing and loading go through the disk, while the comparison works on a list already
 * loaded.
 */
#include "alerts/alertfile.h"
#include "logcapture.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Only the identifier varies, since the tests tell alerts apart by it alone.
alert_info alertWithId(const QString &initid)
{
    alert_info a;
    a.initid = initid;
    a.alertgroupname = "Fire Alert";
    return a;
}

QList<alert_info> alertsWithIds(const QStringList &ids)
{
    QList<alert_info> list;
    for (const QString &id : ids)
        list.append(alertWithId(id));
    return list;
}

QStringList idsOf(const QList<alert_info> &alerts)
{
    QStringList ids;
    for (const alert_info &a : alerts)
        ids.append(a.initid);
    return ids;
}

// Reads without text mode, so line endings are compared exactly as stored. A file that cannot be
// opened also gives an empty array, so absence is checked with QFile::exists() instead.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The file of alerts already shown: its exact format, the comparison with
// the server's active alerts, and what happens when it cannot be written.
class AlertFileTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void defaultPathIsTheClientsFolder();
    void lineFeedBeforeEveryIdentifier();
    void missingFileLoadsEmpty();
    void missedAlerts_data();
    void missedAlerts();
    void missingFolderIsCreated();
    void unwritableFileIsLogged();
    void identifierWithLineBreakIsNotFiled();
    void emptyIdentifierIsNeverFiled();

private:
    QString path() const { return env.root() + "/config/alerts.txt"; }
    TestEnv env;
};

void AlertFileTest::init()
{
    QFile::remove(path());
}

void AlertFileTest::defaultPathIsTheClientsFolder()
{
    const QString configHome = env.root() + "/config";
    // Removed first, so that finding the folder afterwards proves defaultPath() created it.
    QDir(configHome).removeRecursively();
    const QString file = AlertFile::defaultPath();
    QCOMPARE(file, configHome + "/alerts.txt");
    QVERIFY(QDir(configHome).exists()); // created, never a path relative to the working folder
}

void AlertFileTest::lineFeedBeforeEveryIdentifier()
{
    AlertFile file(path());
    QVERIFY(file.FileAlerts({"A", "B"}));
    // The second call has to append: "\nA\nB" grows by "\nC" and the earlier identifiers stay.
    QVERIFY(file.FileAlerts({"C"}));
    QCOMPARE(bytesOf(path()), QByteArray("\nA\nB\nC"));
    // The leading line feed makes the first loaded entry an empty string, which callers must
    // expect.
    QCOMPARE(file.LoadAlerts(), QStringList({"", "A", "B", "C"}));
}

void AlertFileTest::missingFileLoadsEmpty()
{
    LogCapture log;
    QCOMPARE(AlertFile(path()).LoadAlerts(), QStringList());
    QVERIFY(log.contains("Loading alerts from file " + path()));
    QVERIFY(!QFile::exists(path()));
}

void AlertFileTest::missedAlerts_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<QStringList>("missed");

    QTest::newRow("empty server list") << QByteArray("\nA") << QStringList() << QStringList();
    QTest::newRow("no file yet: all missed")
        << QByteArray() << QStringList({"A", "B"}) << QStringList({"A", "B"});
    QTest::newRow("two of three filed")
        << QByteArray("\nA\nC") << QStringList({"A", "B", "C"}) << QStringList({"B"});
    // Matching is exact here: with abc-1 on file, ABC-1 is still missed.
    QTest::newRow("letter case differs: missed")
        << QByteArray("\nabc-1") << QStringList({"ABC-1", "abc-1"}) << QStringList({"ABC-1"});
    QTest::newRow("same id twice in one list: both")
        << QByteArray("\nA") << QStringList({"B", "B"}) << QStringList({"B", "B"});
    QTest::newRow("a line's prefix is not a match")
        << QByteArray("\nA-10") << QStringList({"A-1"}) << QStringList({"A-1"});
    // The carriage return must not stay part of the identifier, or "A\r" would never equal "A".
    QTest::newRow("file edited with CRLF still matches")
        << QByteArray("\r\nA\r\nB") << QStringList({"A", "B"}) << QStringList();
}

void AlertFileTest::missedAlerts()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, server);
    QFETCH(QStringList, missed);
    // A null array means no file at all, whereas an empty but non-null one would create an empty
    // file. Leaving this block closes the file, so its content is on disk before LoadAlerts()
    // reads it.
    if (!content.isNull()) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QStringList seen = AlertFile(path()).LoadAlerts();
    QCOMPARE(idsOf(AlertFile::missedAlerts(seen, alertsWithIds(server))), missed);
}

void AlertFileTest::missingFolderIsCreated()
{
    const QString folder = env.root() + "/config/gone";
    QDir(folder).removeRecursively();
    AlertFile file(folder + "/alerts.txt");
    // Opening a QFile does not create missing folders, so FileAlerts() has to do that before it
    // writes.
    QVERIFY(file.FileAlerts({"A"}));
    QCOMPARE(bytesOf(folder + "/alerts.txt"), QByteArray("\nA"));
}

void AlertFileTest::unwritableFileIsLogged()
{
    // A folder where the file should be: opening it for writing fails.
    QVERIFY(QDir().mkpath(path()));
    AlertFile file(path());
    LogCapture log;
    QVERIFY(!file.FileAlerts({"A"}));
    QVERIFY(log.contains("Unable to save alerts to file " + path()));
    // The reason follows the path.
    const QString line = log.lines().filter("Unable to save alerts to file").first();
    // The extra 1 allows for a single separator after the path; the line must be longer than that
    // to hold a reason.
    QVERIFY(line.size() > QString("Unable to save alerts to file " + path()).size() + 1);
    // Nothing was saved, so the alert counts as missed again next time.
    QCOMPARE(idsOf(AlertFile::missedAlerts(file.LoadAlerts(), alertsWithIds({"A"}))),
             QStringList({"A"}));
    // QFile::remove() in init() does not delete a folder, so one left here would block the path
    // for the tests that follow.
    QDir(path()).removeRecursively();
}

void AlertFileTest::identifierWithLineBreakIsNotFiled()
{
    AlertFile file(path());
    LogCapture log;
    // Filed as two lines, "X\nB" would mark B as seen.
    QVERIFY(file.FileAlerts({"A", "X\nB", "C\r"}));
    QCOMPARE(bytesOf(path()), QByteArray("\nA"));
    QCOMPARE(log.count("Alert id with a line break not saved"), 2);
    // B stays missed because it was never filed on its own, and "X\nB" because it was refused.
    QCOMPARE(idsOf(AlertFile::missedAlerts(file.LoadAlerts(), alertsWithIds({"B", "X\nB"}))),
             QStringList({"B", "X\nB"}));
}

// An alert without an identifier cannot be told from another one.
void AlertFileTest::emptyIdentifierIsNeverFiled()
{
    AlertFile file(path());
    // With nothing left to write the call succeeds and does not even create the file.
    QVERIFY(file.FileAlerts({""}));
    QVERIFY(!QFile::exists(path()));
    // The empty identifier is skipped along with its line feed, so no blank line appears between A
    // and B.
    QVERIFY(file.FileAlerts({"A", "", "B"}));
    QCOMPARE(bytesOf(path()), QByteArray("\nA\nB"));
}

QTEST_GUILESS_MAIN(AlertFileTest)
#include "test_alertfile.moc"
