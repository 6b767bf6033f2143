// The notices beside the bar as the main window keeps them: the offline
// notice and the connection error stacked clear of each other, and both
// following the bar when it is dragged.
#include "alerts/alert_mini_popup.h"
#include "alerts/error_popup.h"
#include "core/activealertsanswer.h"
#include "core/alert_group.h"
#include "core/svar.h"
#include "session/MainWindow.h"
#include "testenv.h"
#include <QMouseEvent>
#include <QUuid>
#include <QtTest>

class BarNoticesTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void errorPopupStacksClearOfTheNotice();
    void noticesFollowADraggedBar();

private:
    alert_mini_popup *notice() const;
    void showNotice();
    void drag(QPoint by);

    TestEnv env;
    std::unique_ptr<MainWindow> bar;
};

void BarNoticesTest::init()
{
    env.resetStores();
    bar = std::make_unique<MainWindow>();
    bar->setFixedWidth(143);
    bar->move(10, 10); // upper left: the notices go below, on its left edge
    bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
}

void BarNoticesTest::cleanup()
{
    bar.reset();
}

alert_mini_popup *BarNoticesTest::notice() const
{
    return bar->findChild<alert_mini_popup *>();
}

// An alert the alert file has never seen: pointed out as missed.
void BarNoticesTest::showNotice()
{
    alert_info missed;
    missed.initid = QUuid::createUuid().toString();
    missed.alertgroupid = "grp-fire";
    missed.alertgroupname = "Fire";
    alert_group fire;
    fire.id = missed.alertgroupid;
    fire.name = missed.alertgroupname;
    svar::groups = {fire};
    ActiveAlertsAnswer answer;
    answer.read = true;
    answer.request = 1;
    answer.alerts = {missed};
    bar->HistoryLogQuery(answer);
    QVERIFY(notice() && notice()->isVisible());
}

// Pressed on the grip, moved with the button held, released.
void BarNoticesTest::drag(QPoint by)
{
    const QPoint grip(5, 5);
    const QPoint start = bar->mapToGlobal(QPoint(0, 0));
    auto send = [&](QEvent::Type type, QPoint atStart, Qt::MouseButtons buttons) {
        const QPoint global = start + atStart;
        QMouseEvent event(type, bar->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(bar.get(), &event);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    send(QEvent::MouseMove, grip + by / 2, Qt::LeftButton);
    send(QEvent::MouseMove, grip + by, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grip + by, Qt::NoButton);
}

void BarNoticesTest::errorPopupStacksClearOfTheNotice()
{
    showNotice();
    QCOMPARE(notice()->pos(), QPoint(10, 47)); // against the bar
    errorPopup->show();
    QCOMPARE(errorPopup->pos(), QPoint(10, 47 + notice()->height()));
    QCOMPARE(notice()->pos(), QPoint(10, 47)); // the notice shown first stays
    QVERIFY(!notice()->frameGeometry().intersects(errorPopup->frameGeometry()));

    // The error goes and comes back: still beyond the notice.
    errorPopup->hide();
    errorPopup->show();
    QCOMPARE(errorPopup->pos(), QPoint(10, 47 + notice()->height()));

    // Once the notice is clicked, the error moves up against the bar.
    QTest::mouseClick(notice(), Qt::LeftButton);
    QCOMPARE(errorPopup->pos(), QPoint(10, 47));
}

void BarNoticesTest::noticesFollowADraggedBar()
{
    showNotice();
    errorPopup->show();
    // Into the lower right of the 800 x 600 screen: the stack turns above
    // the bar, right edges on the bar's.
    drag(QPoint(590, 490));
    QCOMPARE(bar->pos(), QPoint(600, 500));
    const int right = 600 + 143;
    QCOMPARE(notice()->pos(), QPoint(right - notice()->width(), 500 - notice()->height()));
    QCOMPARE(errorPopup->pos(),
             QPoint(right - errorPopup->width(), 500 - notice()->height() - errorPopup->height()));

    // A bar rebuilt narrower keeps them on its right edge.
    bar->setFixedWidth(103);
    QCOMPARE(notice()->x(), 600 + 103 - notice()->width());
}

QTEST_MAIN(BarNoticesTest)

#include "test_barnotices.moc"
