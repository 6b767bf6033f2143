// Windows stacked beside the bar: the first where a window alone goes, each
// further one beyond the one before, on the side of the screen's centre.
#include "bar/besidebar.h"
#include <QtTest>

Q_DECLARE_METATYPE(QList<QSize>)
Q_DECLARE_METATYPE(QList<QPoint>)

class BesideBarTest : public QObject
{
    Q_OBJECT
private slots:
    void stack_data();
    void stack();
};

void BesideBarTest::stack_data()
{
    // A 143 x 37 bar on an 800 x 600 screen (centre 399, 299); the offline
    // notice (300 x 61) shown first, then the error popup (240 x 140).
    QTest::addColumn<QPoint>("bar");
    QTest::addColumn<QList<QPoint>>("corners");
    QTest::newRow("top left: below, left edges")
        << QPoint(10, 10) << QList<QPoint> {{10, 47}, {10, 108}};
    QTest::newRow("top right: below, right edges")
        << QPoint(600, 10) << QList<QPoint> {{443, 47}, {503, 108}};
    QTest::newRow("bottom left: above") << QPoint(10, 500) << QList<QPoint> {{10, 439}, {10, 299}};
    QTest::newRow("bottom right: above, right edges")
        << QPoint(600, 500) << QList<QPoint> {{443, 439}, {503, 299}};
}

void BesideBarTest::stack()
{
    QFETCH(QPoint, bar);
    QFETCH(QList<QPoint>, corners);
    const QRect barRect(bar, QSize(143, 37));
    const QRect screen(0, 0, 800, 600);
    const QList<QSize> sizes {{300, 61}, {240, 140}};
    QCOMPARE(besidebar::stack(barRect, screen, sizes), corners);
    QCOMPARE(besidebar::place(barRect, screen, sizes.first()), corners.first());
    // None over another, none over the bar.
    const QRect first(corners[0], sizes[0]);
    const QRect second(corners[1], sizes[1]);
    QVERIFY(!first.intersects(second));
    QVERIFY(!first.intersects(barRect));
    QVERIFY(!second.intersects(barRect));
    QVERIFY(besidebar::stack(barRect, screen, {}).isEmpty());
}

QTEST_MAIN(BesideBarTest)

#include "test_besidebar.moc"
