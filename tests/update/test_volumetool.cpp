/*
 * Runs the volume script as a real process, using the command lines UpdatePlatform builds, and
 * checks both what it prints and what it leaves on disk. Before each test, init empties the source
 * tree and the volumes folder and makes one bundle. The tests then pack that tree with archive,
 * mount it through volumeOf and look at the unpacked folder. Archives stay in the shared temporary
 * folder between tests and are written anew by the tests that use them.
 */
#include "platform/updateplatform.h"
#include "testenv.h"
#include "update/systemcommand.h"
#include "update/updatesteps.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The disk-image tool used where the system has none: mounting unpacks a
// tar archive of one volume folder and prints the mount line the update
// reads the volume name from; unmounting removes only what it unpacked.
class VolumeToolTest : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and before each row of badImages, so no mount is
    // carried over.
    void init();
    void mountAndUnmount();
    void mountReplacesAnEarlierMount();
    void badImages_data();
    void badImages();
    void unmountTouchesNothingElse();

private:
    // A tar archive of the given top-level entries of `source`.
    QString archive(const QString &name, const QStringList &entries);
    void makeBundle(const QString &path);
    QString volumeOf(const QString &image);

    TestEnv env;
    // Lives as long as the test object and deletes its contents when destroyed.
    QTemporaryDir dir;
    QString source;
    UpdatePlatform platform;
};

void VolumeToolTest::init()
{
    QVERIFY(dir.isValid());
    source = dir.path() + "/src";
    platform.volumeTool = JV_SOURCE_DIR "/scripts/jorvessen-volume";
    // The space in the folder name makes the runs depend on correct quoting. The closing slash
    // matters because volume names are appended directly.
    platform.volumesRoot = dir.path() + "/my volumes/";
    QDir(source).removeRecursively();
    QDir(platform.volumesRoot).removeRecursively();
    // "Client Update" is the top folder of the tree, and so becomes the volume name after
    // mounting.
    makeBundle(source + "/Client Update/Jorvessen.app");
}

void VolumeToolTest::makeBundle(const QString &path)
{
    QVERIFY(QDir().mkpath(path + "/Contents/MacOS"));
    QFile exe(path + "/Contents/MacOS/Jorvessen");
    QVERIFY(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\n");
    // tar records this permission, and mountAndUnmount checks that the unpacked program still has
    // it.
    exe.setPermissions(exe.permissions() | QFile::ExeOwner);
}

QString VolumeToolTest::archive(const QString &name, const QStringList &entries)
{
    const QString path = dir.path() + "/" + name;
    QProcess tar;
    // With -C the entries are stored relative to the source folder, so the archive starts at
    // "Client Update". The arguments go to tar without a shell, so spaces need no quotes.
    tar.start("tar", QStringList {"-cf", path, "-C", source} + entries);
    // QVERIFY cannot be used in a function that returns a value, so a timeout or an error from tar
    // is reported as a null string.
    if (!tar.waitForFinished(10000) || tar.exitCode() != 0)
        return QString();
    return path;
}

QString VolumeToolTest::volumeOf(const QString &image)
{
    return updatesteps::volumeName(runSystemCommand(platform.mountCommand(image), 10000));
}

void VolumeToolTest::mountAndUnmount()
{
    const QString image = archive("Client 5.dmg", {"Client Update"});
    QVERIFY(!image.isEmpty());
    QCOMPARE(volumeOf(image), QString("Client Update"));
    const QString volume = platform.volumePath("Client Update");
    const QFileInfo exe(volume + "/Jorvessen.app/Contents/MacOS/Jorvessen");
    QVERIFY(exe.isFile());
    QVERIFY(exe.isExecutable());
    // In Qt's permission bits 0x0070 is the group and 0x0007 is others. Neither may have any right
    // on the volumes folder.
    QCOMPARE(QFileInfo(platform.volumesRoot).permissions() & 0x0077, QFile::Permissions());

    const QByteArray out = runSystemCommand(platform.unmountCommand(volume), 10000);
    QCOMPARE(out, "\"" + volume.toUtf8() + "\" unmounted successfully.\n");
    QVERIFY(!QFileInfo::exists(volume));
    // Unmounting removes the unpacked copy but must leave the image file itself.
    QVERIFY(QFileInfo::exists(image));
}

void VolumeToolTest::mountReplacesAnEarlierMount()
{
    const QString image = archive("a.tar", {"Client Update"});
    QCOMPARE(volumeOf(image), QString("Client Update"));
    // The archive does not hold this file, so it can outlast the second mount only if the old
    // folder is kept and unpacked over.
    const QString stale = platform.volumePath("Client Update") + "/stale.txt";
    QFile(stale).open(QIODevice::WriteOnly);
    QCOMPARE(volumeOf(image), QString("Client Update"));
    QVERIFY(!QFileInfo::exists(stale));
}

void VolumeToolTest::badImages_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("not an archive") << "junk";
    QTest::newRow("no such file") << "missing";
    QTest::newRow("two top folders") << "two";
    QTest::newRow("folder in the way") << "in the way";
}

// Nothing on standard output, so no volume name, and nothing unpacked
// over a folder the tool did not make.
void VolumeToolTest::badImages()
{
    QFETCH(QString, kind);
    QString image = dir.path() + "/junk.dmg";
    if (kind == "junk") {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an image\n");
    } else if (kind == "missing") {
        image = dir.path() + "/none.dmg";
    } else if (kind == "two") {
        // Together with the bundle from init this makes two top folders, so there is no single
        // folder to name the volume after.
        makeBundle(source + "/Other/Jorvessen.app");
        image = archive("two.tar", {"Client Update", "Other"});
    } else {
        image = archive("a.tar", {"Client Update"});
        // This folder has the name the volume would get but was made here, not by a mount, so it
        // must not be replaced as an earlier mount would be.
        QVERIFY(QDir().mkpath(platform.volumePath("Client Update") + "/mine"));
    }
    QCOMPARE(runSystemCommand(platform.mountCommand(image), 10000), QByteArray());
    if (kind == "in the way")
        QVERIFY(QFileInfo::exists(platform.volumePath("Client Update") + "/mine"));
}

void VolumeToolTest::unmountTouchesNothingElse()
{
    // The folder bears a volume's name but lies outside the volumes root. The tool must print no
    // success line and leave the files in place.
    QCOMPARE(runSystemCommand(platform.unmountCommand(source + "/Client Update"), 10000),
             QByteArray());
    QVERIFY(QFileInfo::exists(source + "/Client Update/Jorvessen.app/Contents/MacOS/Jorvessen"));
}

QTEST_GUILESS_MAIN(VolumeToolTest)
#include "test_volumetool.moc"
