/*
 * Feeds argument lists to Switches::parse() and checks the flags, the values, the password source
 * and the log lines that come out. The program path sits at position 0 of each list, so the first
 * real argument is position 1, and several rows turn on whether a word stands where a flag is read
 * or where a value is expected. A refused list is told by a non-empty error. When the password is
 * to come from input, parse() only marks that, and readPassword() has to be called afterwards to
 * fill it in.
 */
#include "app/switches.h"
#include "logcapture.h"
#include <QBuffer>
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
    void floodPasswordSources_data();
    void floodPasswordSources();
    void passwordFromInput_data();
    void passwordFromInput();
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
    // Position 3 belongs to flood mode as its password, so this "p" must not count as a flag. In
    // the row above, "p" stands at position 4 and does.
    QTest::newRow("password p is a value") << QStringList {"f", "bob", "p"} << "f";
    QTest::newRow("user name n is a value") << QStringList {"f", "n", "pw"} << "f";
    // "t" at position 2 is the user name and starts no supervision, while "a" at position 4 is
    // past the values and counts again.
    QTest::newRow("user name t is a value") << QStringList {"f", "t", "pw", "a", "b"} << "af";
    QTest::newRow("flood anywhere") << QStringList {"a", "b", "f"} << "af";
    QTest::newRow("supervision") << QStringList {"n", "t", "127.0.0.1", "9000", "false"} << "nt";
    QTest::newRow("address f is a value") << QStringList {"n", "t", "f", "9000", "false"} << "nt";
    // Supervision takes positions 3 to 5 as address, port and failure setting, so neither the "p"
    // nor the "a" here sets its flag.
    QTest::newRow("supervision values p n") << QStringList {"n", "t", "p", "n", "a"} << "nt";
}

// Puts the flags in one fixed order whatever the order of the arguments: {"f", "t", "pw", "a",
// "b"} gives "af". Expected strings in the table must keep to that order.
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
    // The three values are kept as the text given, so "TRUE" keeps its capitals and the port stays
    // a string.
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
    // Refused only while the password variable is unset: with a password there, the same two
    // arguments are accepted, as floodPasswordSources() shows.
    QTest::newRow("f and user") << QStringList {"f", "bob"};
    QTest::newRow("t alone") << QStringList {"t"};
    QTest::newRow("t without flag") << QStringList {"n", "t", "127.0.0.1", "9000"};
}

void SwitchesTest::shortListsAreRefused()
{
    QFETCH(QStringList, args);
    const Switches s = Switches::parse(QStringList {"/app/Jorvessen"} + args);
    QVERIFY(!s.error.isEmpty());
    // A refusal hands out no values at all, not even the "bob" that was present.
    QVERIFY(s.user.isEmpty() && s.pass.isEmpty() && s.address.isEmpty());
}

void SwitchesTest::floodPasswordSources_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("environment"); // the password variable, unset when null
    QTest::addColumn<QString>("pass");
    QTest::addColumn<bool>("fromInput");
    QTest::addColumn<bool>("refused");
    QTest::newRow("on the command line")
        << QStringList {"f", "bob", "pw"} << QString() << "pw" << false << false;
    QTest::newRow("dash reads standard input")
        << QStringList {"f", "bob", "-", "n"} << QString() << "" << true << false;
    QTest::newRow("none given, taken from the environment") << QStringList {"f", "bob"} << "env-pw"
                                                            << "env-pw" << false << false;
    QTest::newRow("the command line before the environment")
        << QStringList {"f", "bob", "pw"} << "env-pw"
        << "pw" << false << false;
    QTest::newRow("dash before the environment") << QStringList {"f", "bob", "-"} << "env-pw"
                                                 << "" << true << false;
    // A variable that is set but empty gives no password, so the list is refused.
    QTest::newRow("environment empty") << QStringList {"f", "bob"} << ""
                                       << "" << false << true;
}

// Wherever the password comes from, the variable is gone from the client's
// environment afterwards, so nothing it starts inherits it.
void SwitchesTest::floodPasswordSources()
{
    QFETCH(QStringList, args);
    QFETCH(QString, environment);
    QFETCH(QString, pass);
    QFETCH(bool, fromInput);
    QFETCH(bool, refused);
    // Null and empty differ here: a null QString leaves the variable unset, while "" sets it to an
    // empty value.
    if (!environment.isNull())
        qputenv(Switches::PasswordVariable, environment.toUtf8());
    const Switches s = Switches::parse(QStringList {"/app/Jorvessen"} + args);
    QVERIFY(!qEnvironmentVariableIsSet(Switches::PasswordVariable));
    QCOMPARE(s.error.isEmpty(), !refused);
    QCOMPARE(s.pass, pass);
    QCOMPARE(s.passFromInput, fromInput);
    QCOMPARE(s.user, refused ? QString() : QString("bob"));
}

void SwitchesTest::passwordFromInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("pass"); // empty: none read
    QTest::newRow("a line") << QByteArray("s3cret pw\n") << "s3cret pw";
    // The whole line end goes, CR included, while the space inside the password of the row above
    // stays.
    QTest::newRow("a line ending in CR LF") << QByteArray("s3cret\r\n") << "s3cret";
    QTest::newRow("no line end") << QByteArray("s3cret") << "s3cret";
    QTest::newRow("the first of two lines") << QByteArray("first\nsecond\n") << "first";
    // The input is read as UTF-8: the two bytes c3 a4 become the single letter U+00E4.
    QTest::newRow("letters beyond ASCII") << QByteArray("p\xc3\xa4ss\n") << "p\u00e4ss";
    QTest::newRow("empty line") << QByteArray("\n") << "";
    QTest::newRow("nothing") << QByteArray() << "";
}

void SwitchesTest::passwordFromInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, pass);
    // The dash makes parse() leave the password open, and the buffer then plays the part of
    // standard input.
    Switches s = Switches::parse({"/app/Jorvessen", "f", "bob", "-"});
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    LogCapture log;
    QCOMPARE(s.readPassword(&buffer), !pass.isEmpty());
    QCOMPARE(s.pass, pass);
    QCOMPARE(s.error.isEmpty(), !pass.isEmpty());
    // An empty password leaves nothing to look for in the log.
    if (!pass.isEmpty())
        QVERIFY(!log.contains(pass));
}

void SwitchesTest::logsOneLinePerSwitch()
{
    LogCapture log;
    Switches::parse({"/app/Jorvessen", "f", "bob", "pw", "n", "l", "a", "p"});
    QCOMPARE(log.count("Instance detection overrided!"), 1);
    QCOMPARE(log.count("Cancel button causes relog"), 1);
    QCOMPARE(log.count("Ignoring auto login"), 1);
    QCOMPARE(log.count("Flood mode enabled"), 1);
    // The password stood at position 3 of the list, and none of the lines logged for the switches
    // may repeat it.
    QVERIFY(!log.contains("pw"));
}

QTEST_GUILESS_MAIN(SwitchesTest)
#include "test_switches.moc"
