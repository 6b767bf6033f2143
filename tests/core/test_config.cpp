#include "core/configstore.h"
#include "core/settingsseed.h"
#include "core/svar.h"
#include "logcapture.h"
#include "testenv.h"
#include <QtTest>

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

private:
    TestEnv env;
};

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

void ConfigTest::absentKeysReadEmpty()
{
    env.resetStores();
    QCOMPARE(svar::np_ss.flag(gset::NoConnFail), false);
    QCOMPARE(svar::np_ss.text(gset::custID), QString());
    QCOMPARE(svar::np_ss.number("DogTest"), 0);
    QCOMPARE(svar::np_us.flag(uset::AutoLogin), false);
}

void ConfigTest::writesArePersistedAtOnce()
{
    env.resetStores();
    svar::np_ss.setValue(gset::custID, "DEMO");
    svar::np_us.setValue(uset::AutoLogin, true);
    ConfigStore other;
    other.openFile(svar::configPath);
    QCOMPARE(other.text(gset::custID), QString("DEMO"));
    QFile file(svar::configPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("[General]\ncust_id=DEMO"));
    ConfigStore prefs;
    prefs.openNative(svar::orgName, svar::appName);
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
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile d(defaults);
        QVERIFY(d.open(QIODevice::ReadWrite));
        QVERIFY(d.setFileTime(base, QFileDevice::FileModificationTime));
    }
    if (settingsAge != 0) {
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("[General]\ncust_id=LOCAL\nstat_loc_guid=1~A~2~B\n");
        t.flush();
        QVERIFY(t.setFileTime(base.addSecs(settingsAge), QFileDevice::FileModificationTime));
    }
    LogCapture log;
    QCOMPARE(settingsseed::seed(defaults, target), copied);
    QCOMPARE(log.contains("Copied default settings"), copied);
    ConfigStore store;
    store.openFile(target);
    QCOMPARE(store.flag(gset::ReceiveOnly), copied);
    QCOMPARE(store.text(gset::custID).isEmpty(), copied);
}

void ConfigTest::seedingWithoutDefaultsCopiesNothing()
{
    const QString target = env.root() + "/none/jconfig.ini";
    LogCapture log;
    QVERIFY(!settingsseed::seed(env.root() + "/missing.ini", target));
    QVERIFY(log.contains("Copied default settings"));
    QVERIFY(!QFile::exists(target));
}

QTEST_GUILESS_MAIN(ConfigTest)
#include "test_config.moc"
