/*
 * Builds a small bundle, copies it with cp, changes the copy in one way per row and checks what
 * firstDifference() reports. Qt Test calls compare_data() first for the rows, then compare() for
 * each of them with a fresh temporary folder. A row pairs a function that changes the copy with
 * the expected text, which is empty for a true copy.
 */
#include "update/bundletree.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

// The check of a copied bundle against its image: a copy counts only when
// it holds the same names, kinds, sizes, bits and bytes.
class BundleTreeTest : public QObject
{
    Q_OBJECT
private slots:
    void compare_data();
    void compare();

private:
    static void write(const QString &path, const QByteArray &bytes, bool executable = false);
};

using Change = std::function<void(const QString &copy)>;
Q_DECLARE_METATYPE(Change)

void BundleTreeTest::write(const QString &path, const QByteArray &bytes, bool executable)
{
    QFile file(path);
    // A failed check leaves this helper, not the test function that called it, but the test is
    // still marked as failed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

void BundleTreeTest::compare_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("difference");
    QTest::newRow("true copy") << Change([](const QString &) {}) << "";
    // Four bytes as in "data", so the size cannot give the change away.
    QTest::newRow("same size, other bytes")
        << Change([](const QString &c) { write(c + "/Contents/Resources/data.bin", "DATA"); })
        << "differs: Contents/Resources/data.bin";
    QTest::newRow("cut short") << Change([](const QString &c) {
        write(c + "/Contents/Resources/data.bin", "da");
    }) << "differs: Contents/Resources/data.bin";
    QTest::newRow("file missing") << Change([](const QString &c) {
        QFile::remove(c + "/Contents/Resources/data.bin");
    }) << "missing: Contents/Resources/data.bin";
    // No file lies in Plugins, so a comparison of files alone would miss this.
    QTest::newRow("empty folder missing")
        << Change([](const QString &c) { QDir(c + "/Contents/Plugins").removeRecursively(); })
        << "missing: Contents/Plugins";
    QTest::newRow("file more") << Change([](const QString &c) {
        write(c + "/Contents/extra", "x");
    }) << "not in the source: Contents/extra";
    QTest::newRow("executable bit lost") << Change([](const QString &c) {
        QFile::setPermissions(c + "/Contents/MacOS/App", QFile::ReadOwner | QFile::WriteOwner);
    }) << "differs: Contents/MacOS/App";
    QTest::newRow("link with another target") << Change([](const QString &c) {
        QFile::remove(c + "/Contents/current");
        QFile::link("MacOS/App", c + "/Contents/current");
    }) << "differs: Contents/current";
    // The file holds the bytes the link led to, so the kind of entry is what differs.
    QTest::newRow("link made a file") << Change([](const QString &c) {
        QFile::remove(c + "/Contents/current");
        write(c + "/Contents/current", "data");
    }) << "differs: Contents/current";
    // The row's text ends with ": " because the copy's path is known in compare(), which appends
    // it.
    QTest::newRow("no copy at all")
        << Change([](const QString &c) { QDir(c).removeRecursively(); }) << "not a folder: ";
}

void BundleTreeTest::compare()
{
    QFETCH(Change, change);
    QFETCH(QString, difference);
    QTemporaryDir dir;
    const QString source = dir.path() + "/volume/App.app";
    const QString copy = dir.path() + "/App.app_2.new";
    QVERIFY(QDir().mkpath(source + "/Contents/MacOS"));
    QVERIFY(QDir().mkpath(source + "/Contents/Resources"));
    QVERIFY(QDir().mkpath(source + "/Contents/Plugins"));
    write(source + "/Contents/MacOS/App", "#!/bin/sh\n", true);
    write(source + "/Contents/Resources/data.bin", "data");
    write(source + "/Contents/.hidden", "h");
    QVERIFY(QFile::link("Resources/data.bin", source + "/Contents/current"));
    // The copy must not exist yet, or cp would put App.app inside it.
    QCOMPARE(QProcess::execute("cp", {"-R", source, copy}), 0);

    change(copy);
    const BundleTree image = BundleTree::read(source);
    QVERIFY(image.readable());
    // Contents, its folders MacOS, Resources and Plugins, the files App, data.bin and .hidden, and
    // the link current make 8; the bundle's own folder is not counted.
    QCOMPARE(image.size(), 8);
    const QString found = image.firstDifference(BundleTree::read(copy));
    if (difference.endsWith(": "))
        QCOMPARE(found, difference + copy);
    else
        QCOMPARE(found, difference);
}

QTEST_GUILESS_MAIN(BundleTreeTest)
#include "test_bundletree.moc"
