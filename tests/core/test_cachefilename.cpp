// The rule for icon and sound names given by the server.
#include "core/cachefilename.h"
#include <QtTest>

using cachefilename::Kind;
// QFETCH and addColumn carry a Kind through QVariant, which needs this declaration; it must stand
// at global scope and ahead of the first such use.
Q_DECLARE_METATYPE(cachefilename::Kind)

class CacheFileNameTest : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
};

void CacheFileNameTest::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("allowed");

    // The name doubles as the row's tag, so a failure shows which name was refused. Capitals,
    // blanks and an extra dot, as in v1.2.gif, must all pass.
    for (const char *name : {"fire.png", "a.jpg", "a.jpeg", "a.gif", "a.bmp", "FIRE.PNG",
                             "Photo.JpEg", "two words.png", "v1.2.gif"})
        QTest::newRow(name) << QString(name) << Kind::Icon << true;
    for (const char *name : {"fire.wav", "a.mp3", "a.m4a", "a.aac", "a.aif", "a.aiff", "a.caf",
                             "ALARM.WAV", "Bell.Mp3"})
        QTest::newRow(name) << QString(name) << Kind::Sound << true;

    // Each kind keeps to its own extensions.
    QTest::newRow("sound as icon") << "fire.wav" << Kind::Icon << false;
    QTest::newRow("image as sound") << "fire.png" << Kind::Sound << false;
    // Another program's files, or names that only look like one of ours.
    QTest::newRow("settings file") << "jconfig.ini" << Kind::Icon << false;
    QTest::newRow("settings file as sound") << "jconfig.ini" << Kind::Sound << false;
    QTest::newRow("property list") << "com.example.plist" << Kind::Sound << false;
    // The last extension decides: x.png.ini counts as an ini file although .png occurs in it.
    QTest::newRow("image extension first") << "x.png.ini" << Kind::Icon << false;
    QTest::newRow("no extension") << "fire" << Kind::Icon << false;
    QTest::newRow("extension alone") << ".png" << Kind::Icon << false;
    // Windows drops a trailing dot or space when it opens a file, so such a name would reach a
    // different file from the one it spells.
    QTest::newRow("trailing dot") << "fire.png." << Kind::Icon << false;
    QTest::newRow("trailing space") << "fire.png " << Kind::Icon << false;
    QTest::newRow("extension in a longer one") << "fire.pngx" << Kind::Icon << false;
    // Built from pieces because a literal passed as a C string would end at the NUL. The whole
    // text ends in .png, yet a C function would see evil.ini.
    QTest::newRow("NUL before the extension")
        << QString("evil.ini") + QChar(0) + ".png" << Kind::Icon << false;
    QTest::newRow("new line") << "a\n.wav" << Kind::Sound << false;
    // Names that are not plain file names.
    QTest::newRow("parent folder") << "../x.png" << Kind::Icon << false;
    QTest::newRow("sub folder") << "a/b.wav" << Kind::Sound << false;
    // The backslash counts as a separator here on every platform, though only Windows treats it as
    // one.
    QTest::newRow("backslash") << "..\\x.png" << Kind::Icon << false;
    QTest::newRow("absolute") << "/tmp/x.png" << Kind::Icon << false;
    QTest::newRow("dot") << "." << Kind::Icon << false;
    QTest::newRow("dot dot") << ".." << Kind::Sound << false;
    QTest::newRow("empty") << "" << Kind::Icon << false;
}

void CacheFileNameTest::names()
{
    QFETCH(QString, name);
    QFETCH(Kind, kind);
    QFETCH(bool, allowed);
    QCOMPARE(cachefilename::isAllowed(name, kind), allowed);
}

QTEST_GUILESS_MAIN(CacheFileNameTest)
#include "test_cachefilename.moc"
