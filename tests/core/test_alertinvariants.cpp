// The alert layer's promise over random sequences of alerts, link drops,
// setups and clicks (tests/support/alertchecker.h), for a fixed set of
// seeds so that every run checks the same sequences. A failing seed is
// shrunk and its shortest failing sequence printed; bench_alertinvariants
// runs fresh seeds for as long as it is given.
#include "alertchecker.h"
#include "core/svar.h"
#include "testenv.h"
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

class AlertInvariantsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fixedSeeds_data();
    void fixedSeeds();

private:
    TestEnv env;
    QTemporaryDir folder;
};

void AlertInvariantsTest::initTestCase()
{
    env.resetStores();
    QVERIFY(folder.isValid());
}

void AlertInvariantsTest::fixedSeeds_data()
{
    QTest::addColumn<int>("firstSeed");
    QTest::addColumn<int>("sequences");
    QTest::addColumn<int>("length");
    QTest::newRow("short sequences") << 1 << 2000 << 12;
    QTest::newRow("long sequences") << 100001 << 1000 << 60;
}

void AlertInvariantsTest::fixedSeeds()
{
    QFETCH(int, firstSeed);
    QFETCH(int, sequences);
    QFETCH(int, length);
    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    const QtMessageHandler before = qInstallMessageHandler(quiet);
    for (int seed = firstSeed; seed < firstSeed + sequences; ++seed) {
        const QList<alertchecker::Step> sequence = alertchecker::generate(quint64(seed), length);
        const alertchecker::Result result = alertchecker::run(sequence, folder.path());
        steps += result.steps;
        if (result.ok)
            continue;
        const QList<alertchecker::Step> shortest = alertchecker::shrink(sequence, folder.path());
        const alertchecker::Result again = alertchecker::run(shortest, folder.path());
        qInstallMessageHandler(before);
        QFAIL(qPrintable(QStringLiteral("seed %1: %2\nshortest sequence that fails (%3 steps, "
                                        "then the closing setup): %4\n%5")
                             .arg(seed)
                             .arg(result.failure)
                             .arg(shortest.size())
                             .arg(again.failure, alertchecker::describe(shortest))));
    }
    qInstallMessageHandler(before);
    qInfo("%d sequences, %d steps in %lld ms", sequences, steps, clock.elapsed());
}

QTEST_GUILESS_MAIN(AlertInvariantsTest)
#include "test_alertinvariants.moc"
