// The quick send of silent groups: which click sends, over sequences of
// clicks on silent buttons and ticks of the ping timer.
#include "bar/quicksend.h"
#include <QtTest>

class QuickSendTest : public QObject
{
    Q_OBJECT
private slots:
    void sequence_data();
    void sequence();
    void failureSign();
};

void QuickSendTest::sequence_data()
{
    // Steps: a group id is a click on that group's button, "|" a ping tick.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("sendingSteps");

    QTest::newRow("one click only arms") << QStringList {"A"} << QList<int> {};
    QTest::newRow("two clicks between ticks send") << QStringList {"A", "A"} << QList<int> {1};
    QTest::newRow("a tick between the clicks re-arms")
        << QStringList {"A", "|", "A"} << QList<int> {};
    QTest::newRow("armed again after the tick, then sent")
        << QStringList {"A", "|", "A", "A"} << QList<int> {3};
    QTest::newRow("A-B-A sends nothing") << QStringList {"A", "B", "A"} << QList<int> {};
    QTest::newRow("another button re-arms to it") << QStringList {"A", "B", "B"} << QList<int> {2};
    QTest::newRow("a third click arms again") << QStringList {"A", "A", "A"} << QList<int> {1};
    QTest::newRow("four clicks send twice")
        << QStringList {"A", "A", "A", "A"} << QList<int> {1, 3};
    QTest::newRow("ids compare exactly") << QStringList {"grp-a", "GRP-A"} << QList<int> {};
    QTest::newRow("an empty id is a group like any other")
        << QStringList {"", ""} << QList<int> {1};
}

void QuickSendTest::sequence()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, sendingSteps);
    QuickSend quick;
    QList<int> sent;
    for (int i = 0; i < steps.size(); ++i) {
        if (steps[i] == QLatin1String("|")) {
            quick.tick();
            QVERIFY(!quick.isArmed());
        } else if (quick.click(steps[i])) {
            sent << i;
            QVERIFY(!quick.isArmed());
        } else {
            QCOMPARE(quick.armedGroupId(), steps[i]);
        }
    }
    QCOMPARE(sent, sendingSteps);
}

// Shown from a failure until a send goes through, or until it runs out.
void QuickSendTest::failureSign()
{
    QuickSend quick;
    QVERIFY(!quick.showsFailure());
    quick.sent(true);
    QVERIFY(!quick.showsFailure());
    quick.sent(false);
    QVERIFY(quick.showsFailure());
    quick.tick(); // the ping's disarming leaves it
    QVERIFY(quick.showsFailure());
    quick.sent(true);
    QVERIFY(!quick.showsFailure());

    quick.failureSignMs = 50;
    quick.sent(false);
    QVERIFY(quick.showsFailure());
    QTRY_VERIFY_WITH_TIMEOUT(!quick.showsFailure(), 5000);
    QCOMPARE(QuickSend().failureSignMs, 10000);
}

QTEST_GUILESS_MAIN(QuickSendTest)
#include "test_quicksend.moc"
