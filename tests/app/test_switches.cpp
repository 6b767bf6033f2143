#include "app/switches.h"
#include "logcapture.h"
#include <QtTest>

class SwitchesTest : public QObject
{
    Q_OBJECT
private slots:
    void flags_data();
    void flags();
    void floodValuesFromFixedPositions();
    void supervisionValuesFromFixedPositions();
    void shortListsAreRefused_data();
    void shortListsAreRefused();
    void logsOneLinePerSwitch();
};

// Columns: the arguments after the program path, then the expected flags
// as a string of letters in the order n l a f p t.
void SwitchesTest::flags_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList {} << "";
    QTest::newRow("lone p") << QStringList {"p"} << "p";
    QTest::newRow("relaunch") << QStringList {"n", "l", "a"} << "nla";
    QTest::newRow("upper case ignored") << QStringList {"N", "L", "A", "F", "P", "T"} << "";
    QTest::newRow("whole words only") << QStringList {"na", "an", "-n"} << "";
    QTest::newRow("unknown ignored") << QStringList {"x", "n", "zz"} << "n";
    QTest::newRow("flood") << QStringList {"f", "bob", "pw"} << "f";
    QTest::newRow("flood and p") << QStringList {"f", "bob", "pw", "p"} << "fp";
    QTest::newRow("password p is a value") << QStringList {"f", "bob", "p"} << "f";
    QTest::newRow("user name n is a value") << QStringList {"f", "n", "pw"} << "f";
    QTest::newRow("user name t is a value") << QStringList {"f", "t", "pw", "a", "b"} << "af";
    QTest::newRow("flood anywhere") << QStringList {"a", "b", "f"} << "af";
    QTest::newRow("supervision") << QStringList {"n", "t", "127.0.0.1", "9000", "false"} << "nt";
    QTest::newRow("address f is a value") << QStringList {"n", "t", "f", "9000", "false"} << "nt";
    QTest::newRow("supervision values p n") << QStringList {"n", "t", "p", "n", "a"} << "nt";
}

static QString letters(const Switches &s)
{
    QString out;
    if (s.skipInstanceCheck)
        out += 'n';
    if (s.relogOnCancel)
        out += 'l';
    if (s.ignoreAutoLogin)
        out += 'a';
    if (s.flood)
        out += 'f';
    if (s.floodNoPopup)
        out += 'p';
    if (s.supervision)
        out += 't';
    return out;
}

void SwitchesTest::flags()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(letters(Switches::parse(QStringList {"/app/Jorvessen"} + args)), expected);
}

void SwitchesTest::floodValuesFromFixedPositions()
{
    // "f" at position 3 still takes positions 2 and 3.
    const Switches s = Switches::parse({"/app/Jorvessen", "a", "carol", "f"});
    QVERIFY(s.flood);
    QVERIFY(s.error.isEmpty());
    QCOMPARE(s.user, QString("carol"));
    QCOMPARE(s.pass, QString("f"));
}

void SwitchesTest::supervisionValuesFromFixedPositions()
{
    const Switches s = Switches::parse({"/app/Jorvessen", "n", "t", "10.1.2.3", "4242", "TRUE"});
    QVERIFY(s.supervision);
    QCOMPARE(s.address, QString("10.1.2.3"));
    QCOMPARE(s.port, QString("4242"));
    QCOMPARE(s.alwaysFail, QString("TRUE"));
}

void SwitchesTest::shortListsAreRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("f alone") << QStringList {"f"};
    QTest::newRow("f and user") << QStringList {"f", "bob"};
    QTest::newRow("t alone") << QStringList {"t"};
    QTest::newRow("t without flag") << QStringList {"n", "t", "127.0.0.1", "9000"};
}

void SwitchesTest::shortListsAreRefused()
{
    QFETCH(QStringList, args);
    const Switches s = Switches::parse(QStringList {"/app/Jorvessen"} + args);
    QVERIFY(!s.error.isEmpty());
    QVERIFY(s.user.isEmpty() && s.pass.isEmpty() && s.address.isEmpty());
}

void SwitchesTest::logsOneLinePerSwitch()
{
    LogCapture log;
    Switches::parse({"/app/Jorvessen", "f", "bob", "pw", "n", "l", "a", "p"});
    QCOMPARE(log.count("Instance detection overrided!"), 1);
    QCOMPARE(log.count("Cancel button causes relog"), 1);
    QCOMPARE(log.count("Ignoring auto login"), 1);
    QCOMPARE(log.count("Flood mode enabled"), 1);
    QVERIFY(!log.contains("pw"));
}

QTEST_GUILESS_MAIN(SwitchesTest)
#include "test_switches.moc"
