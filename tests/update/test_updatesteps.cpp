/*
 * Checks the pure functions in updatesteps, the splitting of command lines and the command strings
 * that UpdatePlatform builds, with fixed inputs and no files or child processes. The checks with
 * many cases are table driven: a slot ending in _data fills rows, and the slot of the same name
 * fetches one row per run and compares. The command test joins two sides, since it feeds the
 * strings UpdatePlatform builds back through splitCommandLine to see that paths come out whole.
 * The tests share no state, so they can run singly or in another order.
 */
#include "platform/updateplatform.h"
#include "update/systemcommand.h"
#include "update/updatesteps.h"
#include <QCryptographicHash>
#include <QtTest>

// The update's decisions that need no network and no processes: names,
// versions, addresses, hash check, volume name and command lines.
class UpdateStepsTest : public QObject
{
    Q_OBJECT
private slots:
    // QtTest finds the tests by their being private slots. A slot named like another plus _data is
    // not run as a test but supplies its rows, so the two names must change together.
    void derivedNames();
    void hashIsComparedExactly();
    void volumeName_data();
    void volumeName();
    void usableName_data();
    void usableName();
    void splitCommandLine_data();
    void splitCommandLine();
    void commandsQuoteEveryPath();
    void versionOrder_data();
    void versionOrder();
    void versionOffered();
    void addresses();
    void teamIdentifier();
};

void UpdateStepsTest::derivedNames()
{
    QCOMPARE(updatesteps::newBundlePath("/Applications/Client.app", "5.0.0.2"),
             QString("/Applications/Client.app_5.0.0.2.new"));
    // The file name is the last part of the address path, put straight after the folder, which
    // therefore has to end in a slash.
    QCOMPARE(
        updatesteps::imageFilePath("/tmp/", QUrl("https://web.example:8443/path/Client 5.dmg")),
        QString("/tmp/Client 5.dmg"));
    // The same name must result when the space is written as %20, and the query ?x=1 must not
    // become part of the file name.
    QCOMPARE(
        updatesteps::imageFilePath("/tmp/", QUrl("https://web.example/path/Client%205.dmg?x=1")),
        QString("/tmp/Client 5.dmg"));
    QCOMPARE(updatesteps::scriptFilePath("/tmp/"), QString("/tmp/JCUP.sh"));
    QCOMPARE(updatesteps::asideBundlePath("/Applications/Client.app", "5.0.0.1"),
             QString("/Applications/Client.app_5.0.0.1.old"));
    // The .app ending is added to the second argument, which is passed without it.
    QCOMPARE(updatesteps::copySource("/Volumes/Client Update", "Jorvessen"),
             QString("/Volumes/Client Update/Jorvessen.app"));
}

void UpdateStepsTest::hashIsComparedExactly()
{
    const QByteArray data = "the image";
    // toHex gives lower case, so the expected text is raised to upper case, the form sha1Hex
    // returns.
    const QString upper
        = QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().toUpper();
    QCOMPARE(updatesteps::sha1Hex(data), upper);
    QVERIFY(updatesteps::hashMatches(data, upper));
    // The comparison is case sensitive: the right digest in lower case is still refused.
    QVERIFY(!updatesteps::hashMatches(data, upper.toLower()));
    QVERIFY(!updatesteps::hashMatches(data, updatesteps::sha1Hex("other data")));
    // A missing expected hash counts as a mismatch, so data without a hash to compare does not
    // pass.
    QVERIFY(!updatesteps::hashMatches(data, QString()));
}

void UpdateStepsTest::volumeName_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("name");
    // The name comes from the mount path that ends the output. Here the partition scheme line has
    // no path, and the text after the last slash of the second line is "Client Update", with its
    // inner space kept.
    QTest::newRow("disk image tool")
        << QByteArray("/dev/disk4          \tGUID_partition_scheme          \t\n"
                      "/dev/disk4s1        \tApple_HFS                      \t/Volumes/Client "
                      "Update\n")
        << "Client Update";
    QTest::newRow("our tool") << QByteArray("/dev/jv0\tjorvessen_image\t\n/dev/jv0s1\ttar\t/home/"
                                            "u/.config/Jorvessen_Client/Volumes/Jorvessen 5\n")
                              << "Jorvessen 5";
    // After the last slash stands " A \t B \r". The ends are trimmed and the run of blank, tab and
    // blank becomes one space, which leaves "A B".
    QTest::newRow("inner runs of white space") << QByteArray("x\t/Volumes/ A \t B \r\n") << "A B";
    QTest::newRow("nothing") << QByteArray() << "";
    QTest::newRow("ends in a slash") << QByteArray("/dev/disk4s1\t/Volumes/\n") << "";
    // Taken as a name, ".." would make a path below the volumes folder point at the folder above
    // it, so it yields no name.
    QTest::newRow("parent folder") << QByteArray("/dev/jv0s1\ttar\t/x/..\n") << "";
}

void UpdateStepsTest::volumeName()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, name);
    QCOMPARE(updatesteps::volumeName(output), name);
}

void UpdateStepsTest::usableName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("usable");
    QTest::newRow("version") << "5.0.0.2" << true;
    QTest::newRow("file name with a space") << "Client 5.dmg" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    // Put after a folder, this would climb two levels up and out of it, so a name with a slash is
    // refused.
    QTest::newRow("path") << "../../Library" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    // A double quote would close a quoted path early, and the rest would be read as words of their
    // own.
    QTest::newRow("quote") << "5\" ; rm -r \"/" << false;
    QTest::newRow("line break") << "5.0\nrm -r /" << false;
}

void UpdateStepsTest::usableName()
{
    QFETCH(QString, name);
    QFETCH(bool, usable);
    QCOMPARE(updatesteps::usableName(name), usable);
}

void UpdateStepsTest::splitCommandLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("plain") << "hdiutil mount /tmp/a.dmg"
                           << QStringList {"hdiutil", "mount", "/tmp/a.dmg"};
    QTest::newRow("quoted path with spaces")
        << "cp -R \"/Volumes/Client Update/Jorvessen.app\" \"/Apps dir/J.app_5.new\""
        << QStringList {"cp", "-R", "/Volumes/Client Update/Jorvessen.app",
                        "/Apps dir/J.app_5.new"};
    // Tabs separate words as blanks do, and a run of them, also at either end, gives no empty
    // words.
    QTest::newRow("runs of blanks") << "  a \t b  " << QStringList {"a", "b"};
    // Quotes with nothing between them do give an empty word, so an empty argument keeps its place
    // in the list.
    QTest::newRow("empty quotes") << "a \"\" b" << QStringList {"a", "", "b"};
    QTest::newRow("unclosed quote runs to the end")
        << "hdiutil mount \"/tmp/my image.dmg"
        << QStringList {"hdiutil", "mount", "/tmp/my image.dmg"};
    QTest::newRow("nothing") << "   " << QStringList {};
}

void UpdateStepsTest::splitCommandLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    // The leading :: is needed because inside this class the plain name finds the test slot, which
    // takes no arguments.
    QCOMPARE(::splitCommandLine(line), words);
}

void UpdateStepsTest::commandsQuoteEveryPath()
{
    UpdatePlatform platform;
    // The root, the tool and the image each hold a space, so a path left unquoted would fall into
    // two words and the checks below would fail.
    platform.volumesRoot = "/home/u/my vols/";
    platform.volumeTool = "/opt/my app/jorvessen-volume";
    const QString image = "/tmp/Client 5.dmg";
    const QStringList mount = ::splitCommandLine(platform.mountCommand(image));
    QVERIFY(mount.contains(image));
    const QString volume = platform.volumePath("Client Update");
    QVERIFY(::splitCommandLine(platform.unmountCommand(volume)).contains(volume));
#if defined(Q_OS_MACOS)
    QCOMPARE(mount, QStringList({"hdiutil", "mount", image}));
    QCOMPARE(volume, QString("/Volumes/Client Update"));
#else
    // The tool is handed to sh as a script, so it needs no execute permission of its own. The
    // volumes root is its last argument.
    QCOMPARE(mount, QStringList({"sh", platform.volumeTool, "mount", image, platform.volumesRoot}));
    QCOMPARE(volume, QString("/home/u/my vols/Client Update"));
#endif
}

void UpdateStepsTest::versionOrder_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("running");
    // The expected order is kept as an int, a type QtTest columns take without registering the
    // enum.
    QTest::addColumn<int>("order");
    using O = updatesteps::VersionOrder;
    QTest::newRow("newer last part") << "5.0.0.2"
                                     << "5.0.0.1" << int(O::Newer);
    // Compared as text, "10" would sort before "9". Compared as numbers, 10 is greater than 9 and
    // the offer is newer.
    QTest::newRow("numbers, not text") << "5.0.0.10"
                                       << "5.0.0.9" << int(O::Newer);
    QTest::newRow("older") << "5.0.0.0"
                           << "5.0.0.1" << int(O::Older);
    // The first part that differs decides: 4 is less than 5, and the three further parts on the
    // left no longer count.
    QTest::newRow("older major, more parts") << "4.9.9.9.9"
                                             << "5.0" << int(O::Older);
    QTest::newRow("same") << "5.0.0.1"
                          << "5.0.0.1" << int(O::Same);
    QTest::newRow("missing parts are 0") << "5.1"
                                         << "5.1.0.0" << int(O::Same);
    QTest::newRow("leading zero") << "5.0.0.01"
                                  << "5.0.0.1" << int(O::Same);
    // The running version is filled up to 5.0.0.1.0, and in the fifth part 1 is greater than 0.
    QTest::newRow("longer and newer") << "5.0.0.1.1"
                                      << "5.0.0.1" << int(O::Newer);
    QTest::newRow("not a number") << "5.0.0.2-beta"
                                  << "5.0.0.1" << int(O::Unknown);
    QTest::newRow("empty part") << "5..1"
                                << "5.0.0.1" << int(O::Unknown);
    // Parts must consist of digits alone. "+6" could be read as a number, yet the whole version
    // becomes Unknown.
    QTest::newRow("sign") << "+6.0"
                          << "5.0.0.1" << int(O::Unknown);
    QTest::newRow("blank") << "6.0 "
                           << "5.0.0.1" << int(O::Unknown);
    QTest::newRow("empty") << ""
                           << "5.0.0.1" << int(O::Unknown);
    // The first part does not fit in 64 bits. It has to end as Unknown and not as some wrapped
    // number that might look newer or older.
    QTest::newRow("too big") << "99999999999999999999999.0"
                             << "5.0" << int(O::Unknown);
}

void UpdateStepsTest::versionOrder()
{
    QFETCH(QString, offered);
    QFETCH(QString, running);
    QFETCH(int, order);
    QCOMPARE(int(updatesteps::versionOrder(offered, running)), order);
}

// Newer is offered; older only when downgrades are allowed; the same or
// an unknown version never.
void UpdateStepsTest::versionOffered()
{
    QVERIFY(updatesteps::versionOffered("5.0.0.2", "5.0.0.1", false));
    QVERIFY(!updatesteps::versionOffered("5.0.0.0", "5.0.0.1", false));
    QVERIFY(updatesteps::versionOffered("5.0.0.0", "5.0.0.1", true));
    // Downgrades are allowed in this call and the next, so the refusal cannot come from that flag.
    QVERIFY(!updatesteps::versionOffered("5.0.0.1", "5.0.0.1", true));
    QVERIFY(!updatesteps::versionOffered("latest", "5.0.0.1", true));
}

void UpdateStepsTest::addresses()
{
    QVERIFY(updatesteps::isHttps(QUrl("https://web.example/files/Client 5.dmg")));
    QVERIFY(!updatesteps::isHttps(QUrl("http://web.example/files/Client 5.dmg")));
    // QUrl folds the scheme to lower case, so the scheme is right here. What is lacking is a host.
    QVERIFY(!updatesteps::isHttps(QUrl("HTTPS://")));
    QVERIFY(!updatesteps::isHttps(QUrl("ftp://web.example/c.dmg")));
    QVERIFY(!updatesteps::isHttps(QUrl("/files/c.dmg")));
    // The .sig ending goes on the path, before the query, while the port, the %20 and the query
    // stay as they were.
    QCOMPARE(updatesteps::signatureUrl(QUrl("https://web.example:8443/files/Client%205.dmg?x=1")),
             QUrl("https://web.example:8443/files/Client%205.dmg.sig?x=1"));
}

void UpdateStepsTest::teamIdentifier()
{
    const QByteArray info = "Executable=/Applications/Client.app/Contents/MacOS/Client\n"
                            "Identifier=com.jorvessen.jclient\n"
                            "TeamIdentifier=AB12CD34EF\n";
    QCOMPARE(UpdatePlatform::teamIdentifier(info), QString("AB12CD34EF"));
    // The words "not set" stand where an identifier would, but must give an empty result.
    // Otherwise two programs without a team would seem to share one.
    QCOMPARE(UpdatePlatform::teamIdentifier("TeamIdentifier=not set\n"), QString());
    QCOMPARE(UpdatePlatform::teamIdentifier("code object is not signed at all\n"), QString());
}

// Supplies main with a QCoreApplication, so the tests need no display. The moc file is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(UpdateStepsTest)
#include "test_updatesteps.moc"
