/*
 * Checks how settings are read, written, seeded from a defaults file and guarded against values in
 * binary form. Tests that use the shared stores in svar call resetStores first, so that nothing
 * stays from the test before; the others open a ConfigStore of their own on files below env.root()
 * or in a temporary folder. Results are mostly read back through a second store or from the raw
 * file, which separates what was saved from what one object remembers. One test starts this same
 * program again as a child process, which is why there is a hand-written main.
 */
#include "core/configstore.h"
#include "core/inivalues.h"
#include "core/settingsseed.h"
#include "core/svar.h"
#include "logcapture.h"
#include "testenv.h"
#include <QProcess>
#include <QtTest>
#include <unistd.h>

// Qt Test runs the slots in the order they are declared here. A slot whose name ends in _data is
// not a test: it fills the table whose rows the slot of the same name then runs through.
class ConfigTest : public QObject
{
    Q_OBJECT
private slots:
    void booleanRule_data();
    void booleanRule();
    void absentKeysReadEmpty();
    void writesArePersistedAtOnce();
    void seeding_data();
    void seeding();
    void seedingWithoutDefaultsCopiesNothing();
    void seededCopyIsWritable();
    void failedWriteIsLogged();
    void binaryValuesAreFound_data();
    void binaryValuesAreFound();
    void fileWithBinaryValueIsSetAside();

private:
    TestEnv env;
};

// Zero, an empty value and "false" in either letter case shown are false; the other texts listed
// are true, and "yes" shows that a word other than "true" counts as well.
void ConfigTest::booleanRule_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("TRUE") << "TRUE" << true;
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("False") << "False" << false;
    QTest::newRow("empty") << "" << false;
}

void ConfigTest::booleanRule()
{
    QFETCH(QString, stored);
    QFETCH(bool, expected);
    // Written by hand, as an administrator would.
    QFile file(env.root() + "/hand.ini");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nreceive_only=" + stored.toUtf8() + "\n");
    file.close();
    ConfigStore store;
    store.openFile(file.fileName());
    QCOMPARE(store.flag(gset::ReceiveOnly), expected);
}

// A key that was never written gives false, an empty text or 0, according to the accessor, so
// callers need no separate check that it exists.
void ConfigTest::absentKeysReadEmpty()
{
    env.resetStores();
    QCOMPARE(svar::np_ss.flag(gset::NoConnFail), false);
    QCOMPARE(svar::np_ss.text(gset::custID), QString());
    QCOMPARE(svar::np_ss.number("DogTest"), 0);
    QCOMPARE(svar::np_us.flag(uset::AutoLogin), false);
}

// No sync or close comes between the writes and the checks: np_ss and np_us stay open while other
// objects read the same data.
void ConfigTest::writesArePersistedAtOnce()
{
    env.resetStores();
    svar::np_ss.setValue(gset::custID, "DEMO");
    svar::np_us.setValue(uset::AutoLogin, true);
    ConfigStore other;
    other.openFile(svar::configPath);
    QCOMPARE(other.text(gset::custID), QString("DEMO"));
    // The raw bytes prove that the value is in the file, not merely visible to another store in
    // this process. The match needs cust_id to be the first line under [General].
    QFile file(svar::configPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("[General]\ncust_id=DEMO"));
    ConfigStore prefs;
    prefs.openNative(svar::orgName, svar::appName);
    // The flag was set as a bool; read as text it is the word "true", one of the spellings that
    // booleanRule accepts.
    QCOMPARE(prefs.text(uset::AutoLogin), QString("true"));
}

void ConfigTest::seeding_data()
{
    QTest::addColumn<int>("settingsAge"); // seconds relative to the defaults; 0: no file
    QTest::addColumn<bool>("copied");
    QTest::newRow("first start") << 0 << true;
    QTest::newRow("newer settings kept") << 60 << false;
    QTest::newRow("older settings replaced") << -60 << true;
}

// Runs seed with a target that is missing, a minute newer or a minute older than the defaults.
// Both files hold different keys, so what the target contains afterwards tells which of them won.
void ConfigTest::seeding()
{
    QFETCH(int, settingsAge);
    QFETCH(bool, copied);
    const QString defaults = env.root() + "/defaults.ini";
    const QString target = env.root() + "/seed/jconfig.ini";
    QDir().mkpath(env.root() + "/seed");
    QFile::remove(target);
    QFile::remove(defaults);
    {
        QFile d(defaults);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write("[General]\nreceive_only=1\n");
    }
    // An hour back, so that a target 60 seconds newer than the defaults still has a time in the
    // past.
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    {
        // Opened a second time so that the write above is finished and cannot move the time again.
        // ReadWrite keeps the contents, whereas WriteOnly by itself would truncate the file.
        QFile d(defaults);
        QVERIFY(d.open(QIODevice::ReadWrite));
        QVERIFY(d.setFileTime(base, QFileDevice::FileModificationTime));
    }
    if (settingsAge != 0) {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("[General]\ncust_id=LOCAL\nstat_loc_guid=1~A~2~B\n");
        // Text still in the buffer would be written on closing and would replace the time set
        // below with the current one.
        t.flush();
        QVERIFY(t.setFileTime(base.addSecs(settingsAge), QFileDevice::FileModificationTime));
    }
    // Read and write for the owner, read for the rest (0644). Set explicitly so that the umask of
    // the test run has no influence on the comparison further down.
    const QFileDevice::Permissions everyoneReads = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ReadGroup
                                                   | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(defaults, everyoneReads));
    if (settingsAge != 0)
        QVERIFY(QFile::setPermissions(target, everyoneReads));
    LogCapture log;
    QCOMPARE(settingsseed::seed(defaults, target), copied);
    QCOMPARE(log.contains("Copied default settings"), copied);
    // The user's copy, seeded now or before, holds the deployment's keys:
    // it is the user's alone. The administrator's file stays as it was.
    const QFileDevice::Permissions ownerGroupOther(0x7077);
    QCOMPARE(QFile::permissions(target) & ownerGroupOther,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(QFile::permissions(defaults) & ownerGroupOther, everyoneReads);
    ConfigStore store;
    store.openFile(target);
    // After a copy receive_only=1 comes from the defaults and cust_id is gone. A kept file has
    // cust_id=LOCAL and no receive_only, so both comparisons turn round together.
    QCOMPARE(store.flag(gset::ReceiveOnly), copied);
    QCOMPARE(store.text(gset::custID).isEmpty(), copied);
}

// With no defaults file seed returns false and must not leave an empty target behind, since such a
// file would look like settings of the user's own.
void ConfigTest::seedingWithoutDefaultsCopiesNothing()
{
    const QString target = env.root() + "/none/jconfig.ini";
    LogCapture log;
    QVERIFY(!settingsseed::seed(env.root() + "/missing.ini", target));
    QVERIFY(log.contains("Copied default settings"));
    QVERIFY(!QFile::exists(target));
}

// An administrator's read-only defaults file still gives the user a settings
// file that the client can write. Root may write any file, so a test run as
// root seeds in a child process of the unprivileged user "nobody".
void ConfigTest::seededCopyIsWritable()
{
    QTemporaryDir shared(QDir::tempPath() + "/jorvessen-seed-XXXXXX");
    QVERIFY(shared.isValid());
    // QTemporaryDir makes a folder that its owner alone can enter. The child may run as another
    // user and has to create the target in it.
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777)));
    const QString defaults = shared.filePath("defaults.ini");
    const QString target = shared.filePath("jconfig.ini");
    {
        QFile d(defaults);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write("[General]\nreceive_only=1\n");
    }
    // Nobody may write the defaults (0444). A copy that took over these permissions would be a
    // settings file that the client cannot change.
    QVERIFY(QFile::setPermissions(defaults, QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    QStringList command {QCoreApplication::applicationFilePath(), "--child-seed", defaults, target};
    // setpriv gives up the user, the group and the extra groups before it starts this program, and
    // the original command follows as its arguments.
    if (geteuid() == 0)
        command = QStringList {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"}
                  + command;
    QProcess child;
    // start takes the list by reference, so it sees the list without the program name whichever
    // argument is evaluated first.
    child.start(command.takeFirst(), command);
    QVERIFY(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    QVERIFY2(out.contains("seeded=1"), out + child.readAllStandardError());
    const QFileDevice::Permissions granted = QFile::permissions(target);
    QVERIFY(granted.testFlag(QFileDevice::ReadOwner));
    QVERIFY(granted.testFlag(QFileDevice::WriteOwner));
    // DEMO shows that the child could write to the copy, and receive_only=1 that the seeded value
    // survived this write.
    QVERIFY2(out.contains("cust_id=DEMO receive_only=1"), out.constData());
}

// A write that cannot reach the disk says so, naming the key but never the value.
void ConfigTest::failedWriteIsLogged()
{
    // An ordinary file stands where the path needs a folder, so opening jconfig.ini below it fails
    // for root too; a folder without write permission would not stop root.
    const QString blocker = env.root() + "/not-a-folder";
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    ConfigStore store;
    store.openFile(blocker + "/jconfig.ini");
    LogCapture log;
    store.setValue(gset::StaticLocationId, "site-1~North~loc-1~Lab");
    QCOMPARE(log.count("Settings not saved:"), 1);
    QVERIFY(log.contains(gset::StaticLocationId));
    QVERIFY(!log.contains("North"));
    store.remove(gset::StaticLocationId);
    // The count goes on from the setValue above: one message for each failed change, and a removal
    // counts as a change.
    QCOMPARE(log.count("Settings not saved:"), 2);
}

// Texts that the settings layer decodes from binary form, however they are
// written, and texts that only look alike. Each row agrees with what the
// layer itself reads: a value decoded (here from a harmless payload) is no
// text any more.
void ConfigTest::binaryValuesAreFound_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("binaryKey"); // empty: none
    QTest::newRow("variant") << QByteArray("[General]\nk=@Variant(x)\n") << "k";
    QTest::newRow("date and time") << QByteArray("k=@DateTime(x)") << "k";
    QTest::newRow("quoted, blanks around") << QByteArray("k = \"@Variant(x)\"  \n") << "k";
    // Hex 40 and octal 100 are both 64, the code of @. The wide form below has 0x10040, of which
    // the low 16 bits, 0x0040, remain: @ again.
    QTest::newRow("hex escape") << QByteArray("k=\\x40Variant(x)") << "k";
    QTest::newRow("octal escape") << QByteArray("k=\\100Variant(x)") << "k";
    QTest::newRow("wide hex escape") << QByteArray("k=\\x10040Variant(x)") << "k";
    QTest::newRow("list element") << QByteArray("k=a, @DateTime(x)") << "k";
    QTest::newRow("before a comment") << QByteArray("k=@Variant(x) ;note") << "k";
    QTest::newRow("other section") << QByteArray("a=1\n[Group]\nk=@Variant(x)") << "k";
    // The backslash at the end of the line joins both parts to @Variant(x), so a search through
    // single lines would miss it.
    QTest::newRow("after a line continuation") << QByteArray("k=@Vari\\\nant(x)") << "k";
    QTest::newRow("after empty quotes") << QByteArray("k=\"\" @Variant(x)") << "k";
    // A text that really begins with @ is stored with the sign doubled, so this one stands for the
    // plain text @Variant(x).
    QTest::newRow("written text starting with @") << QByteArray("k=@@Variant(x)") << "";
    QTest::newRow("inside a text") << QByteArray("k=a@Variant(x)") << "";
    QTest::newRow("not closed") << QByteArray("k=@Variant(x") << "";
    QTest::newRow("text after the quotes") << QByteArray("k=\"@Variant(x)\"y") << "";
    QTest::newRow("in a comment") << QByteArray(";k=@Variant(x)") << "";
    QTest::newRow("in a section name") << QByteArray("[@Variant(x)]\nk=1") << "";
    QTest::newRow("other escapes") << QByteArray("k=@ByteArray(x)\nj=\"a,b\"") << "";
}

// Checks findBinaryValue first and then asks QSettings about the same bytes, so that the scanner
// cannot drift away from the parser it protects.
void ConfigTest::binaryValuesAreFound()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, binaryKey);
    QString key;
    QCOMPARE(inivalues::findBinaryValue(contents, &key), !binaryKey.isEmpty());
    QCOMPARE(key, binaryKey);

    // Each row gets a file of its own, so QSettings cannot answer from what it read for an earlier
    // row.
    const QString file = env.root() + QStringLiteral("/layer-%1.ini").arg(QTest::currentDataTag());
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(contents);
    out.close();
    const QSettings layer(file, QSettings::IniFormat);
    for (const QString &k : layer.allKeys()) {
        const QVariant::Type type = layer.value(k).type();
        const bool text = type == QVariant::String || type == QVariant::StringList
                          || type == QVariant::ByteArray;
        // Exactly the key named by the row may be something other than text. For "other section"
        // the keys are a and Group/k: a must be text, and Group/k, cut to k, must not. With no
        // binaryKey every key has to be text.
        QVERIFY2(text == (k.section(QLatin1Char('/'), -1) != binaryKey), qPrintable(k));
    }
}

// A value in binary form that ends the settings layer's process (it reads a
// list of unbounded length from it) is never handed to it: the file is set
// aside as it was, the store starts empty and takes writes again.
void ConfigTest::fileWithBinaryValueIsSetAside()
{
    // The length, 33, is given because the NUL bytes would end a plain C string early. The literal
    // is split after them since \0 followed by 1 would be read as one octal escape.
    const QByteArray fatal("cust_id=DEMO\nk=@Variant(\0\0\0"
                           "1\\\\0n)",
                           33);
    const QString file = env.root() + "/binary.ini";
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(fatal);
    out.close();
    LogCapture log;
    ConfigStore store;
    store.openFile(file);
    QVERIFY(log.contains("Settings file set aside, it holds a value in binary form:"));
    // cust_id stands before the binary value and is readable by itself, but the file is refused as
    // a whole.
    QCOMPARE(store.text(gset::custID), QString());
    QFile aside(file + ".unreadable");
    QVERIFY(aside.open(QIODevice::ReadOnly));
    // The bytes must be unchanged, so that the other settings can still be recovered by hand.
    QCOMPARE(aside.readAll(), fatal);
    store.setValue(gset::custID, "ACME");
    ConfigStore again;
    again.openFile(file);
    QCOMPARE(again.text(gset::custID), QString("ACME"));
}

// Seeds, writes a key and prints what a fresh store reads back.
static int seedChild(const QString &defaults, const QString &target)
{
    const bool seeded = settingsseed::seed(defaults, target);
    ConfigStore store;
    store.openFile(target);
    store.setValue(gset::custID, "DEMO");
    ConfigStore again;
    again.openFile(target);
    std::printf("seeded=%d cust_id=%s receive_only=%d\n", seeded ? 1 : 0,
                qPrintable(again.text(gset::custID)), again.flag(gset::ReceiveOnly) ? 1 : 0);
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Looked up before qExec, which would reject the option as unknown. The ConfigTest object and
    // its TestEnv are not created in the child. A missing path argument comes out as an empty
    // string from value().
    const int at = args.indexOf("--child-seed");
    if (at >= 0)
        return seedChild(args.value(at + 1), args.value(at + 2));
    ConfigTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_config.moc"
