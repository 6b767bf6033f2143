// The tray menu opened from the bar itself, as a desktop without a tray
// (the offscreen platform has none) needs it.
#include "core/svar.h"
#include "logcapture.h"
#include "session/MainWindow.h"
#include "testenv.h"
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>

class BarMenuTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noTrayIsLoggedOnce();
    void rightClickOpensTheMenu_data();
    void rightClickOpensTheMenu();
    void menuKeyOpensItBesideTheBar();
    void rightPressOnTheGripEndsTheDrag();

private:
    TestEnv env;
    std::unique_ptr<LogCapture> log; // from before the first window
    std::unique_ptr<MainWindow> bar;
};

void BarMenuTest::initTestCase()
{
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    log = std::make_unique<LogCapture>();
}

void BarMenuTest::init()
{
    bar = std::make_unique<MainWindow>();
    bar->move(300, 400); // in the lower half: windows beside it open above
    bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
}

void BarMenuTest::cleanup()
{
    bar->menu()->hide();
    bar.reset();
}

void BarMenuTest::noTrayIsLoggedOnce()
{
    MainWindow second;
    QCOMPARE(log->count("No system tray: the menu opens from the bar"), 1);
}

void BarMenuTest::rightClickOpensTheMenu_data()
{
    QTest::addColumn<QString>("widget");
    QTest::newRow("grip") << "label";
    QTest::newRow("status dot") << "blinkingDot";
    QTest::newRow("location button, disabled") << "btnLocation";
    QTest::newRow("bar") << "centralWidget";
}

// What the platform sends for a right click; it reaches the bar through
// whichever of its widgets lies under the pointer.
void BarMenuTest::rightClickOpensTheMenu()
{
    QFETCH(QString, widget);
    QWidget *under = bar->findChild<QWidget *>(widget);
    QVERIFY(under);
    const QPoint at = under->mapToGlobal(QPoint(2, 2));
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), at);
    QApplication::sendEvent(under, &click);
    QMenu *menu = bar->menu();
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->pos(), at);
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList {"Options", "Change User", "History Log",
                                  "Reset button bar location", "About", "Exit Application"}));
}

void BarMenuTest::menuKeyOpensItBesideTheBar()
{
    QPushButton *focused = bar->findChild<QPushButton *>("btnLocation");
    focused->setEnabled(true);
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Menu);
    QMenu *menu = bar->menu();
    QTRY_VERIFY(menu->isVisible());
    const QSize size = menu->sizeHint();
    QCOMPARE(menu->pos(), bar->positionRelative(size.width(), size.height()));
    QCOMPARE(menu->geometry().bottom() + 1, bar->y()); // just above the bar

    // A context menu event that follows the same key leaves it where it is.
    QContextMenuEvent again(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
    QApplication::sendEvent(focused, &again);
    QCOMPARE(menu->pos(), bar->positionRelative(size.width(), size.height()));

    menu->hide();
    QTest::keyClick(bar.get(), Qt::Key_Menu); // no widget of the bar has the focus
    QTRY_VERIFY(menu->isVisible());
}

void BarMenuTest::rightPressOnTheGripEndsTheDrag()
{
    QWidget *grip = bar->findChild<QLabel *>("label");
    const QPoint start = bar->pos();
    QTest::mousePress(grip, Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(3, 3),
                            grip->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(grip, &click);
    QTRY_VERIFY(bar->menu()->isVisible());
    bar->menu()->hide();
    // The release went to the menu; a later move without a button must not
    // drag the bar along.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 20), bar->mapToGlobal(QPoint(40, 20)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar.get(), &move);
    QCOMPARE(bar->pos(), start);
}

QTEST_MAIN(BarMenuTest)

#include "test_barmenu.moc"
