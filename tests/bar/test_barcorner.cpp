// The corner the bar is placed in: the user's preference, read as it is
// written, and where "Reset button bar location" then puts the bar.
#include "bar/barcorner.h"
#include "core/svar.h"
#include "logcapture.h"
#include "session/MainWindow.h"
#include "testenv.h"
#include <QtTest>

class BarCornerTest : public QObject
{
    Q_OBJECT
private slots:
    void resetGoesToTheCorner_data();
    void resetGoesToTheCorner();

private:
    TestEnv env;
};

void BarCornerTest::resetGoesToTheCorner_data()
{
    // A 103 x 37 bar on the offscreen platform's 800 x 600 screen.
    QTest::addColumn<QString>("preference");
    QTest::addColumn<QPoint>("corner");
    QTest::addColumn<bool>("understood");
    QTest::newRow("none") << "" << QPoint(697, 563) << true;
    QTest::newRow("bottom right") << "bottom-right" << QPoint(697, 563) << true;
    QTest::newRow("bottom left") << "bottom-left" << QPoint(0, 563) << true;
    QTest::newRow("top right") << "top-right" << QPoint(697, 0) << true;
    QTest::newRow("top left") << "top-left" << QPoint(0, 0) << true;
    QTest::newRow("letter case and blanks") << " Top-Left " << QPoint(0, 0) << true;
    QTest::newRow("not understood") << "middle" << QPoint(697, 563) << false;
}

void BarCornerTest::resetGoesToTheCorner()
{
    QFETCH(QString, preference);
    QFETCH(QPoint, corner);
    QFETCH(bool, understood);
    bool known = false;
    barcorner::parse(preference, &known);
    QCOMPARE(known, understood);

    env.resetStores();
    svar::np_us.setValue(uset::barCorner, preference);
    MainWindow bar;
    bar.setFixedWidth(103);
    LogCapture log;
    bar.resetPosition();
    QCOMPARE(bar.pos(), corner);
    QCOMPARE(log.contains("Bar corner not understood"), !understood);
}

QTEST_MAIN(BarCornerTest)

#include "test_barcorner.moc"
