// The support log file: its entries, its rotation over five files of 1 MiB,
// its place, and that the debug stream reaches the previous handler (stderr)
// unchanged.
#include "core/log.h"
#include "core/supportlog.h"
#include "logcapture.h"
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>

class SupportLogTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void rotationKeepsFiveFilesOfOneMebibyte();
    void entriesCarryTimeAndLevel();
    void messagesStillReachThePreviousHandler();
    void restartAppendsToTheCurrentFile();
    void overlongEntryIsCutToOneFile();
    void unusableFolderWritesNothing();
    void filesAreTheUsersAlone_data();
    void filesAreTheUsersAlone();
    void entriesFromTwoThreadsStayWhole();
    void defaultFolder_data();
    void defaultFolder();

private:
    // Every entry of the files, oldest file first.
    QStringList entries(const SupportLog &log) const;
    QString file(int n) const;

    std::unique_ptr<QTemporaryDir> dir;
};

void SupportLogTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

QString SupportLogTest::file(int n) const
{
    const QString current = dir->filePath(SupportLog::fileName());
    return n == 0 ? current : current + "." + QString::number(n);
}

QStringList SupportLogTest::entries(const SupportLog &log) const
{
    QStringList lines;
    for (int n = log.fileCount - 1; n >= 0; --n) {
        QFile f(file(n));
        if (f.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    return lines;
}

// Six and a half files' worth of entries: the five newest files' worth is
// kept, in order and without a gap, and the oldest entries are gone.
void SupportLogTest::rotationKeepsFiveFilesOfOneMebibyte()
{
    SupportLog log(dir->path());
    QCOMPARE(log.maxBytes, qint64(1024 * 1024));
    QCOMPARE(log.fileCount, 5);
    const QString padding(1000, 'x');
    const int total = int(6.5 * 1024 * 1024 / 1040);
    for (int i = 0; i < total; ++i)
        log.write(QtDebugMsg, QString("entry %1 ").arg(i, 6, 10, QChar('0')) + padding);

    qint64 kept = 0;
    for (int n = 0; n < 5; ++n) {
        QFileInfo info(file(n));
        QVERIFY2(info.exists(), qPrintable(info.fileName()));
        QVERIFY(info.size() <= log.maxBytes);
        kept += info.size();
    }
    QVERIFY(!QFile::exists(file(5)));
    QVERIFY(kept > 4 * log.maxBytes);

    const QStringList lines = entries(log);
    const QRegularExpression number(" debug entry (\\d+) x+$");
    int expected = number.match(lines.first()).captured(1).toInt();
    QVERIFY2(expected > 0, "the oldest entries were dropped");
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = number.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line.left(60)));
        QCOMPARE(m.captured(1).toInt(), expected++);
    }
    QCOMPARE(expected, total);
}

void SupportLogTest::entriesCarryTimeAndLevel()
{
    SupportLog log(dir->path());
    log.install();
    jlog() << "Login Loop start!";
    jwarn() << "Support check" << 42;
    const QStringList lines = entries(log);
    QCOMPARE(lines.size(), 2);
    const QString time
        = "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}([+-]\\d\\d:\\d\\d|Z) ";
    QVERIFY2(QRegularExpression(time + "debug Login Loop start!$").match(lines[0]).hasMatch(),
             qPrintable(lines[0]));
    QVERIFY2(QRegularExpression(time + "warning Support check 42$").match(lines[1]).hasMatch(),
             qPrintable(lines[1]));
}

// What the handler before it (stderr in the client) gets is the message
// alone, as without the file; once the log is gone, the file is left alone.
void SupportLogTest::messagesStillReachThePreviousHandler()
{
    LogCapture previous;
    {
        SupportLog log(dir->path());
        log.install();
        jlog() << "Setup completed";
        jwarn() << "Connect refused:"
                << "no port";
        QCOMPARE(previous.lines(), (QStringList {"Setup completed", "Connect refused: no port"}));
    }
    jlog() << "after the log";
    QCOMPARE(previous.count("after the log"), 1);
    QFile f(file(0));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!f.readAll().contains("after the log"));
}

void SupportLogTest::restartAppendsToTheCurrentFile()
{
    for (const char *text : {"first run", "second run"}) {
        SupportLog log(dir->path());
        log.install();
        jlog() << text;
    }
    SupportLog reader(dir->path());
    const QStringList lines = entries(reader);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith("first run"));
    QVERIFY(lines[1].endsWith("second run"));
}

// A message longer than a file (a server's answer, say) cannot make a file
// grow past the limit, nor leave half a character behind.
void SupportLogTest::overlongEntryIsCutToOneFile()
{
    SupportLog log(dir->path());
    log.maxBytes = 1000;
    log.install();
    jlog() << "before";
    jlog() << QString(3000, QChar(0x00e9));
    jlog() << "after";
    for (int n = 0; n < log.fileCount; ++n) {
        QFile f(file(n));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        QVERIFY2(bytes.size() <= 1000, qPrintable(f.fileName()));
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
    }
    const QStringList lines = entries(log);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith("before"));
    QVERIFY(lines[1].contains(QString(400, QChar(0x00e9))));
    QVERIFY(lines[2].endsWith("after"));
}

void SupportLogTest::unusableFolderWritesNothing()
{
    const QString blocked = dir->filePath("plain-file");
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture previous;
    SupportLog log(blocked + "/logs");
    log.install();
    jlog() << "still on stderr";
    QVERIFY(previous.contains("Support log unavailable: " + blocked + "/logs/jorvessen.log"));
    QVERIFY(previous.contains("still on stderr"));
    QVERIFY(!log.isOpen());
}

void SupportLogTest::filesAreTheUsersAlone_data()
{
    QTest::addColumn<bool>("earlier"); // folder and file left open by an earlier version
    QTest::newRow("new folder") << false;
    QTest::newRow("folder and file open to all") << true;
}

// The log tells what the user did: its folder is the user's alone, and so
// is each of its files, the ones rotation starts included.
void SupportLogTest::filesAreTheUsersAlone()
{
    QFETCH(bool, earlier);
    const QString folder = dir->filePath("logs");
    const QFileDevice::Permissions open = QFileDevice::Permissions(0x7755);
    if (earlier) {
        QVERIFY(QDir().mkpath(folder));
        QFile old(folder + "/" + SupportLog::fileName());
        QVERIFY(old.open(QIODevice::WriteOnly));
        QVERIFY(old.setPermissions(QFileDevice::Permissions(0x6644)));
        QVERIFY(QFile::setPermissions(folder, open));
    }
    {
        SupportLog log(folder);
        log.maxBytes = 200;
        for (int i = 0; i < 10; ++i)
            log.write(QtDebugMsg, QString(60, 'x'));
    }
    const QFileDevice::Permissions ownerGroupOther(0x7077);
    QCOMPARE(QFile::permissions(folder) & ownerGroupOther,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QVERIFY(files.size() >= 3);
    for (const QString &name : files)
        QCOMPARE(QFile::permissions(folder + "/" + name) & ownerGroupOther,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Qt raises messages on its own threads too: while both threads write and
// the files turn over, no entry is lost or torn and no file grows too long.
void SupportLogTest::entriesFromTwoThreadsStayWhole()
{
    SupportLog log(dir->path());
    log.maxBytes = 16 * 1024;
    const int each = 20000;
    std::atomic<bool> go {false};
    const auto writeAll = [&log, &go](const QString &who) {
        while (!go)
            QThread::yieldCurrentThread();
        for (int i = 0; i < each; ++i)
            log.write(QtDebugMsg, QString("%1 %2").arg(who).arg(i));
    };
    QThread *other = QThread::create(writeAll, QString("other"));
    other->start();
    go = true;
    writeAll("main");
    QVERIFY(other->wait(30000));
    delete other;

    for (int n = 0; n < log.fileCount; ++n)
        QVERIFY(QFileInfo(file(n)).size() <= log.maxBytes);
    // The oldest are dropped; from each thread's first kept entry on to its
    // last, none is missing.
    QHash<QString, int> next;
    const QRegularExpression whole(" debug (main|other) (\\d+)$");
    for (const QString &line : entries(log)) {
        const QRegularExpressionMatch m = whole.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const int number = m.captured(2).toInt();
        if (next.contains(m.captured(1)))
            QCOMPARE(number, next.value(m.captured(1)));
        next[m.captured(1)] = number + 1;
    }
    QVERIFY(!next.isEmpty());
    for (int last : next)
        QCOMPARE(last, each);
}

void SupportLogTest::defaultFolder_data()
{
    QTest::addColumn<QByteArray>("stateHome");
    QTest::addColumn<QString>("folder"); // HOME stands for the home folder
    QTest::newRow("state home set") << QByteArray("/var/tmp/state") << "/var/tmp/state/Jorvessen";
    QTest::newRow("state home unset") << QByteArray() << "HOME/.local/state/Jorvessen";
    // The XDG rules ignore a relative path.
    QTest::newRow("relative state home") << QByteArray("state") << "HOME/.local/state/Jorvessen";
}

void SupportLogTest::defaultFolder()
{
#ifdef Q_OS_MACOS
    QSKIP("macOS keeps logs in ~/Library/Logs");
#endif
    QFETCH(QByteArray, stateHome);
    QFETCH(QString, folder);
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const auto set = [](const QByteArray &value) {
        if (value.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", value);
    };
    set(stateHome);
    const QString found = SupportLog::defaultFolder();
    set(saved);
    QCOMPARE(found, folder.replace("HOME", QDir::homePath()));
}

QTEST_GUILESS_MAIN(SupportLogTest)
#include "test_supportlog.moc"
