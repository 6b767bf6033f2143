/*
 * Replays short histories of popups opening and closing on an AlertCascade and checks where each
 * one opens. A data row gives the popup size, the primary screen, the available area and the
 * steps. The test function runs them on a fresh cascade, then compares the positions it handed out
 * and how many are still taken at the end.
 */
#include "alerts/alertcascade.h"
#include <QtTest>

// Where full popups open, over sequences of popups opening ("+") and
// closing ("-").
class AlertCascadeTest : public QObject
{
    Q_OBJECT
private slots:
    void positions_data();
    void positions();
};

void AlertCascadeTest::positions_data()
{
    QTest::addColumn<QSize>("popup");
    QTest::addColumn<QRect>("primary");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<QPoint>>("opened"); // the position of each "+"
    QTest::addColumn<int>("stillTaken");

    // A 541 x 230 popup opens at (128, 184) here: the centre is (399, 299), and 399 - 270.5 =
    // 128.5 is cut to 128.
    const QRect screen(0, 0, 800, 600);
    const QRect area(0, 0, 800, 570);
    QTest::newRow("first centred, then a step right and down")
        << QSize(541, 230) << screen << area << "+ + +"
        << QList<QPoint> {{128, 184}, {153, 209}, {178, 234}} << 3;
    // (100 + 1379) / 2 - 150.5 and (50 + 849) / 2 - 115.5, cut toward zero.
    QTest::newRow("centre of a primary screen that does not start at 0")
        << QSize(301, 231) << QRect(100, 50, 1280, 800) << area << "+" << QList<QPoint> {{588, 333}}
        << 1;
    // 399 - 500.5 = -101.5 becomes -101; rounding down would give -102.
    QTest::newRow("popup larger than the screen: cut toward zero")
        << QSize(1001, 230) << screen << QRect(0, 0, 1200, 800) << "+ +"
        << QList<QPoint> {{-101, 184}, {-76, 209}} << 2;
    // From y = 184 the next steps reach 209 and 234; 234 + 230 > 450.
    QTest::newRow("past the available height goes to (0, 0), then cascades on")
        << QSize(300, 230) << screen << QRect(0, 0, 800, 450) << "+ + + +"
        << QList<QPoint> {{249, 184}, {274, 209}, {0, 0}, {25, 25}} << 4;
    // The first popup stays centred although 249 + 300 = 549 already exceeds 360. Only the step
    // after it is tested: 274 + 300 = 574 does not fit, so it goes to (0, 0).
    QTest::newRow("past the available width")
        << QSize(300, 100) << screen << QRect(0, 0, 360, 600) << "+ + +"
        << QList<QPoint> {{249, 249}, {0, 0}, {25, 25}} << 3;
    // 274 + 300 = 574 equals the width, so only a larger sum starts over.
    QTest::newRow("exactly filling the area still fits")
        << QSize(300, 100) << screen << QRect(0, 0, 574, 600) << "+ +"
        << QList<QPoint> {{249, 249}, {274, 274}} << 2;
    // An area starting at x = 100 reaches to 899, but the test is its width.
    QTest::newRow("tested against the area's width, not its right edge")
        << QSize(300, 100) << screen << QRect(100, 0, 560, 600) << "+ +"
        << QList<QPoint> {{249, 249}, {0, 0}} << 2;
    QTest::newRow("closing one of three frees the last position")
        << QSize(541, 230) << screen << area << "+ + + - +"
        << QList<QPoint> {{128, 184}, {153, 209}, {178, 234}, {178, 234}} << 3;
    QTest::newRow("all closed: centred again")
        << QSize(541, 230) << screen << area << "+ + - - +"
        << QList<QPoint> {{128, 184}, {153, 209}, {128, 184}} << 1;
    QTest::newRow("a close with nothing open changes nothing")
        << QSize(541, 230) << screen << area << "- + +" << QList<QPoint> {{128, 184}, {153, 209}}
        << 2;
    // The close drops (0, 0), leaving (249, 249) as the last position; the step from there is
    // again too wide.
    QTest::newRow("after (0, 0) a close goes back to the last position")
        << QSize(300, 100) << screen << QRect(0, 0, 360, 600) << "+ + - +"
        << QList<QPoint> {{249, 249}, {0, 0}, {0, 0}} << 2;
}

void AlertCascadeTest::positions()
{
    QFETCH(QSize, popup);
    QFETCH(QRect, primary);
    QFETCH(QRect, available);
    QFETCH(QString, steps);
    QFETCH(QList<QPoint>, opened);
    QFETCH(int, stillTaken);

    AlertCascade cascade;
    QList<QPoint> seen;
    // Any piece other than "+" counts as a close, even the empty one a double space would produce.
    for (const QString &step : steps.split(' ')) {
        if (step == "+")
            seen << cascade.next(popup, {primary, available});
        else
            cascade.release();
    }
    QCOMPARE(seen, opened);
    QCOMPARE(cascade.positions().size(), stillTaken);
}

QTEST_GUILESS_MAIN(AlertCascadeTest)
#include "test_alertcascade.moc"
