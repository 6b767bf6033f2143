// The "About" notice: the client's dialog look, the version, the support
// log's file as selectable text, and the ways to close it.
#include "core/svar.h"
#include "settings/about.h"
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class AboutTest : public QObject
{
    Q_OBJECT
private slots:
    void showsVersionAndLogFile();
    void closes_data();
    void closes();
};

void AboutTest::showsVersionAndLogFile()
{
    const QString file = "/home/alice/.local/state/Jorvessen/jorvessen.log";
    about notice(nullptr, file);
    // The notice lives on the stack here, so closing it must not delete it; closes() allocates its
    // notice because it tests just that deletion.
    notice.setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(notice.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(notice.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(notice.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(notice.findChild<QLabel *>("lblVersion")->text(), "Version " + svar::appVersion);
    auto *path = notice.findChild<QLabel *>("lblLogFile");
    QCOMPARE(path->text(), file);
    // Plain text shows a path as it is; with automatic detection, characters such as < or & in a
    // folder name could be taken for markup.
    QCOMPARE(path->textFormat(), Qt::PlainText);
    QVERIFY(path->textInteractionFlags() & Qt::TextSelectableByMouse);
    auto *close = notice.findChild<QPushButton *>("btnClose");
    QVERIFY(!close->icon().isNull());
}

void AboutTest::closes_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("Escape") << true;
}

void AboutTest::closes()
{
    QFETCH(bool, escape);
    // QPointer turns null when its object is destroyed, so it can be tested after the notice has
    // deleted itself.
    QPointer<about> notice = new about(nullptr, "/tmp/jorvessen.log");
    notice->show();
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    if (escape)
        QTest::keyClick(notice, Qt::Key_Escape);
    else
        QTest::mouseClick(notice->findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    // Spins the event loop until the pointer is null, because the deletion may be posted as an
    // event instead of happening inside the click or key press.
    QTRY_VERIFY(!notice);
}

QTEST_MAIN(AboutTest)
#include "test_about.moc"
