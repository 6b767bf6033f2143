/*
 * Checks the verdict on whether the running program may replace its own bundle, one table row for
 * each case. A row's package list and locked folder are laid out in a fresh temporary folder, and
 * InstallRights is then asked once. Running as root and the package list are fields of
 * InstallRights, so the rows set them and do not depend on the account or system the test runs on.
 */
#include "testmounts.h"
#include "update/installrights.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Verdict = InstallRights::Verdict;
Q_DECLARE_METATYPE(InstallRights::Verdict)

// Whether the client may replace its bundle. The folders it may not write
// are made so for the test even when it runs as root, as CI does: a
// read-only mount then, since root may write anywhere else.
class InstallRightsTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void cleanup();
    void verdict_data();
    void verdict();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString locked;
};

void InstallRightsTest::cleanup()
{
    // The lock goes before the folder: a read-only folder could not be emptied.
    if (!locked.isEmpty())
        testmounts::release(locked);
    locked.clear();
    dir.reset();
}

void InstallRightsTest::verdict_data()
{
    QTest::addColumn<QString>("executable"); // relative to the test's folder
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QString>("packageLists"); // relative path listed, or ""
    QTest::addColumn<QString>("lock");         // folder made read-only, or ""
    QTest::addColumn<Verdict>("verdict");

    const QString exe = "Apps/Jorvessen.app/Contents/MacOS/Jorvessen";
    QTest::newRow("the user's own bundle") << exe << false << ""
                                           << "" << Verdict::Install;
    QTest::newRow("executable outside the bundle") << "Apps/Jorvessen" << false << ""
                                                   << "" << Verdict::NotItsBundle;
    // One folder too deep is refused like one outside: the executable has to lie directly in
    // Contents/MacOS.
    QTest::newRow("executable deeper in the bundle")
        << "Apps/Jorvessen.app/Contents/MacOS/bin/Jorvessen" << false << ""
        << "" << Verdict::NotItsBundle;
    QTest::newRow("running as root") << exe << true << ""
                                     << "" << Verdict::PackageManaged;
    QTest::newRow("the package's files") << exe << false << exe << "" << Verdict::PackageManaged;
    // The same file name under another bundle does not count; the whole path has to match.
    QTest::newRow("another package's files") << exe << false << "Other.app/Contents/MacOS/Jorvessen"
                                             << "" << Verdict::Install;
    QTest::newRow("bundle not writable") << exe << false << ""
                                         << "Apps/Jorvessen.app" << Verdict::NoPermission;
    // Here the lock is on the folder that holds the bundle, since replacing a bundle changes that
    // folder's entries too.
    QTest::newRow("its folder not writable") << exe << false << ""
                                             << "Apps" << Verdict::NoPermission;
}

void InstallRightsTest::verdict()
{
    QFETCH(QString, executable);
    QFETCH(bool, asRoot);
    QFETCH(QString, packageLists);
    QFETCH(QString, lock);
    QFETCH(Verdict, verdict);
    const QString root = dir->path();
    const QString bundle = root + "/Apps/Jorvessen.app";
    // The executable itself is not created: the verdict gets its path alone.
    QVERIFY(QDir().mkpath(bundle + "/Contents/MacOS"));

    InstallRights rights;
    rights.runningAsRoot = asRoot;
    rights.packageFileList = root + "/jorvessen.list";
    QFile list(rights.packageFileList);
    QVERIFY(list.open(QIODevice::WriteOnly));
    // These entries stand in every row's list, so a list that exists but does not name the
    // executable must not stop the install.
    list.write("/.\n/opt\n");
    if (!packageLists.isEmpty())
        list.write(QFile::encodeName(root + "/" + packageLists) + "\n");
    list.close();
    if (!lock.isEmpty()) {
        // Noted before the attempt, so cleanup() calls release() even when lock() reports a
        // failure.
        locked = root + "/" + lock;
        QVERIFY2(testmounts::lock(locked), qPrintable(testmounts::unavailable()));
    }
    QCOMPARE(rights.verdict(bundle, root + "/" + executable), verdict);
}

QTEST_GUILESS_MAIN(InstallRightsTest)
#include "test_installrights.moc"
