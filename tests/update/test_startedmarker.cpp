/*
 * Checks the start report in three parts: finding the marker's path among the arguments, creating
 * the marker, and a real client started with that argument. argument() builds what requested()
 * reads back, and write() creates an empty file at the path found. The write rows each prepare one
 * kind of folder in a temporary directory and compare the answer, and where it matters the file,
 * with what is expected.
 */
#include "clientprocess.h"
#include "simserver.h"
#include "update/startedmarker.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

// How a client the update started reports that it runs: only into a fresh
// file in a private folder of the user's, and only once its event loop runs.
class StartedMarkerTest : public QObject
{
    Q_OBJECT
private slots:
    void requested_data();
    void requested();
    void write_data();
    void write();
    void clientReportsItsStart();
};

void StartedMarkerTest::requested_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::newRow("after n") << QStringList {"/a/Jorvessen", "n", "--update-started=/w/started"}
                             << "/w/started";
    // Built with argument() instead of spelled out, so the two functions must agree on the form;
    // the blank needs no quoting in a list.
    QTest::newRow("path with blanks")
        << QStringList {"/a/J", startedmarker::argument("/w d/started")} << "/w d/started";
    QTest::newRow("none") << QStringList {"/a/J", "n", "a"} << "";
    // The first entry is the program's own path and is skipped, even when it looks like the
    // option.
    QTest::newRow("not from the program's own path")
        << QStringList {"--update-started=/w/started"} << "";
}

void StartedMarkerTest::requested()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QCOMPARE(startedmarker::requested(arguments), file);
}

void StartedMarkerTest::write_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("written");
    QTest::newRow("private folder") << "private" << true;
    QTest::newRow("folder others may enter") << "open" << false;
    QTest::newRow("folder of another user") << "foreign" << false;
    QTest::newRow("link to a private folder") << "link" << false;
    QTest::newRow("file already there") << "taken" << false;
    QTest::newRow("no such folder") << "missing" << false;
}

void StartedMarkerTest::write()
{
    QFETCH(QString, folder);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString privateFolder = dir.path() + "/work";
    QVERIFY(QDir().mkpath(privateFolder));
    // Set explicitly, since a folder from mkpath() gets whatever the umask leaves.
    QVERIFY(QFile::setPermissions(privateFolder,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QString target = privateFolder;
    if (folder == "open") {
        // The group may now read and enter but not write (0750), and that alone is enough for a
        // refusal.
        QVERIFY(QFile::setPermissions(privateFolder, QFile::ReadOwner | QFile::WriteOwner
                                                         | QFile::ExeOwner | QFile::ReadGroup
                                                         | QFile::ExeGroup));
    } else if (folder == "foreign") {
        // Root could still write into the folder after giving it away, so the refusal has to come
        // from comparing the owner.
        if (::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QCOMPARE(::chown(QFile::encodeName(privateFolder).constData(), 65534, 65534), 0);
    } else if (folder == "link") {
        // The folder behind the link would pass by itself, so only the link can be the reason.
        target = dir.path() + "/link";
        QVERIFY(QFile::link(privateFolder, target));
    } else if (folder == "taken") {
        QFile taken(privateFolder + "/started");
        QVERIFY(taken.open(QIODevice::WriteOnly));
        // The content shows further down whether write() emptied or replaced a file that was
        // already there.
        taken.write("planted");
    } else if (folder == "missing") {
        target = dir.path() + "/missing";
    }
    QCOMPARE(startedmarker::write(target + "/started"), written);
    if (written)
        QCOMPARE(QFileInfo(target + "/started").size(), 0);
    if (folder == "taken") {
        QFile taken(privateFolder + "/started");
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("planted"));
    }
}

// The built client, started as the update starts it, reports once it runs
// (here: waiting on its login card).
void StartedMarkerTest::clientReportsItsStart()
{
    SimServer sim;
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    ClientProcess client;
    QVERIFY(client.makeBundle(sim));
    // QTemporaryDir makes its folder for the owner alone, which write() demands of the marker's
    // folder.
    QTemporaryDir work;
    const QString marker = work.path() + "/started";
    QVERIFY(client.start({"n", startedmarker::argument(marker)}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
    QTRY_VERIFY(client.output().contains("Reported the start to the update"));
    // The report must come from a client that goes on running, not from one about to quit.
    QVERIFY(!client.finished());
    client.stop();
}

QTEST_GUILESS_MAIN(StartedMarkerTest)
#include "test_startedmarker.moc"
