/*
 * Drives OfflineReport against a plain QWidget and checks the notice that counts missed alerts and
 * the popups that show old ones. The report gets two position functions with predictable answers
 * that record what they were asked, so a test can compare the sizes passed in with the places that
 * came out. Clicked or dismissed windows are deleted through posted events, which dropDeleted()
 * delivers before a test goes on counting. The group list in svar is global, and init() empties it
 * before each test.
 */
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/offlinereport.h"
#include "core/paths.h"
#include "core/svar.h"
#include "logcapture.h"
#include "testenv.h"
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTextEdit>
#include <QtTest>

namespace {

alert_info alertWithId(const QString &initid)
{
    alert_info a;
    a.initid = initid;
    a.clientname = "Bob Hansen";
    a.alertgroupid = "grp-fire";
    a.alertgroupname = "Fire Alert";
    a.time = "2019-03-07T14:05:00";
    a.message = "id " + initid;
    return a;
}

void dropDeleted()
{
    // Deferred deletions wait for an event loop, and a test body has none running. The null
    // receiver covers the pending deletions of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window's side as the report sees it: where the notice and the
// popups go, and what is open on it.
struct Window
{
    Window()
        : report(
            &widget, [this](int w, int h) { return besideBar(w, h); }, paths::cacheDirectory())
    {
    }

    QPoint besideBar(int w, int h)
    {
        noticeSizes.append(QSize(w, h));
        return QPoint(400, 300);
    }
    QPoint cascade(const QRect &popup)
    {
        // The request is appended before the count is read, so the first popup gets 10 + 25 = 35
        // and 20 + 25 = 45, and the second gets (60, 70).
        cascadeAsked.append(popup);
        return QPoint(10 + 25 * cascadeAsked.size(), 20 + 25 * cascadeAsked.size());
    }
    alert_popup *oldAlert(const alert_info &alert)
    {
        return report.openOldAlert(alert, [this](const QRect &r) { return cascade(r); });
    }

    QList<alert_mini_popup *> notices() const
    {
        // A clicked notice stays a child of the widget until its deferred deletion runs, so
        // visibility decides what counts as open.
        QList<alert_mini_popup *> open;
        for (auto *n : widget.findChildren<alert_mini_popup *>())
            if (n->isVisible())
                open.append(n);
        return open;
    }
    static QString textOf(alert_mini_popup *notice)
    {
        return notice->findChild<QLabel *>("messageFromLabel")->text();
    }

    QWidget widget;
    QList<QSize> noticeSizes;
    QList<QRect> cascadeAsked;
    // Must stay the last member: its constructor takes the address of widget and its position
    // function writes to noticeSizes, so both have to exist before it and outlive it.
    OfflineReport report;
};

} // namespace

// The windows of the alerts missed while offline: the notice that counts
// them beside the bar, and the popups that show an alert again as having
// happened earlier.
class OfflineReportTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void noticeCountsTheMissedAlerts_data();
    void noticeCountsTheMissedAlerts();
    void oneNoticeAtATime();
    void oldAlertIsShownWithoutSoundOrFlashing();
    void oldAlertIcon_data();
    void oldAlertIcon();

private:
    TestEnv env;
};

void OfflineReportTest::init()
{
    // oldAlertIcon() fills this list, so without the clearing its groups would still be there for
    // the next test or data row.
    svar::groups.clear();
}

void OfflineReportTest::noticeCountsTheMissedAlerts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1 << "1 alert received while offline";
    QTest::newRow("two") << 2 << "2 alerts received while offline";
    QTest::newRow("many") << 12 << "12 alerts received while offline";
}

void OfflineReportTest::noticeCountsTheMissedAlerts()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    Window w;
    int clicks = 0;
    w.report.showNotice(count, [&]() { ++clicks; });
    QCOMPARE(w.notices().size(), 1);
    alert_mini_popup *notice = w.notices().first();
    QVERIFY(notice->isMessageOnly());
    QCOMPARE(Window::textOf(notice), text);
    QCOMPARE(notice->pos(), QPoint(400, 300));
    // A single entry means the place was asked for once, with the notice's full size.
    QCOMPARE(w.noticeSizes, QList<QSize>({QSize(300, 61)}));
    QTest::mouseClick(notice, Qt::LeftButton);
    dropDeleted();
    QCOMPARE(clicks, 1);
    QVERIFY(w.notices().isEmpty());
}

// A later count while the notice is open brings it up to date; once it is
// gone, the next count opens a new one.
void OfflineReportTest::oneNoticeAtATime()
{
    Window w;
    QStringList clicked;
    w.report.showNotice(1, [&]() { clicked << "first"; });
    // The open notice takes the new text but keeps its first click function: it now reads 3
    // alerts, yet the click below records "first".
    w.report.showNotice(3, [&]() { clicked << "second"; });
    QCOMPARE(w.notices().size(), 1);
    QCOMPARE(Window::textOf(w.notices().first()), QString("3 alerts received while offline"));
    QTest::mouseClick(w.notices().first(), Qt::LeftButton);
    dropDeleted();
    QCOMPARE(clicked, QStringList({"first"}));
    w.report.showNotice(2, [&]() { clicked << "third"; });
    QCOMPARE(w.notices().size(), 1);
    QTest::mouseClick(w.notices().first(), Qt::LeftButton);
    dropDeleted();
    QCOMPARE(clicked, QStringList({"first", "third"}));
}

void OfflineReportTest::oldAlertIsShownWithoutSoundOrFlashing()
{
    Window w;
    LogCapture log;
    QPointer<alert_popup> first = w.oldAlert(alertWithId("A"));
    QPointer<alert_popup> second = w.oldAlert(alertWithId("B"));
    for (alert_popup *p : {first.data(), second.data()}) {
        QVERIFY(p->isVisible());
        QCOMPARE(p->parent(), &w.widget);
        QVERIFY(p->findChild<QLabel *>("oldLabel")->isVisible()); // "Event happened earlier"
        QVERIFY(!p->isFlashing());
    }
    QVERIFY(second->findChild<QTextEdit *>("AlertBox")->toPlainText().contains("Message: id B"));
    // Placed by the cascade, each at the position it was given.
    QCOMPARE(w.cascadeAsked, QList<QRect>({QRect(QPoint(0, 0), first->size()),
                                           QRect(QPoint(0, 0), second->size())}));
    // Cascade answers one and two, as computed in Window::cascade().
    QCOMPARE(first->pos(), QPoint(35, 45));
    QCOMPARE(second->pos(), QPoint(60, 70));
    QVERIFY(!log.contains("Playing Sound"));
    first->dismiss();
    second->dismiss();
    dropDeleted();
}

void OfflineReportTest::oldAlertIcon_data()
{
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("alertGroupId");
    QTest::addColumn<bool>("iconFile");
    QTest::addColumn<QString>("colour"); // of the popup's frame
    QTest::newRow("same id") << "GRP-FIRE"
                             << "GRP-FIRE" << true << "#d32f2f";
    QTest::newRow("alert in lower case") << "GRP-FIRE"
                                         << "grp-fire" << true << "#d32f2f";
    QTest::newRow("group in lower case") << "grp-fire"
                                         << "grp-fire" << true << "#d32f2f";
    QTest::newRow("group in lower case, alert in capitals") << "grp-fire"
                                                            << "GRP-FIRE" << true << "#d32f2f";
    // Never a black popup: the built-in icon stands in.
    QTest::newRow("icon file missing") << "GRP-FIRE"
                                       << "GRP-FIRE" << false << "builtin";
    // The picture exists here, but no group leads to it, so the built-in icon is expected without
    // a failed load in the log.
    QTest::newRow("no such group") << "GRP-WATER"
                                   << "GRP-FIRE" << true << "builtin";
}

void OfflineReportTest::oldAlertIcon()
{
    QFETCH(QString, groupId);
    QFETCH(QString, alertGroupId);
    QFETCH(bool, iconFile);
    QFETCH(QString, colour);
    const QString cache = paths::cacheDirectory();
    // The data rows share the cache directory, so a picture left by an earlier row would hide the
    // missing-file case.
    QFile::remove(cache + "fire.png");
    if (iconFile) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(QColor("#d32f2f"));
        QVERIFY(image.save(cache + "fire.png"));
    }
    alert_group other;
    other.id = "GRP-OTHER";
    other.icon = "other.png";
    alert_group fire;
    fire.id = groupId;
    fire.icon = "fire.png";
    // The group under test stands second, so the lookup has to pass over another one first; the
    // "Checking group GRP-OTHER" line checked below shows that it did.
    svar::groups = {other, fire};

    Window w;
    alert_info alert = alertWithId("A");
    alert.alertgroupid = alertGroupId;
    LogCapture log;
    QPointer<alert_popup> popup = w.oldAlert(alert);
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    const QImage icon
        = popup->findChild<QLabel *>("alertIcon")->pixmap(Qt::ReturnByValue).toImage();
    const QString expected
        = colour == "builtin" ? alert_popup::colourOf(QPixmap(":/icons/icon.png")) : colour;
    // Guards the next check: if the built-in icon's colour came out black, a black frame would
    // match it and pass.
    QVERIFY(expected != "#000000");
    QVERIFY2(popup->findChild<QFrame *>("frame")->styleSheet().contains(expected),
             qPrintable(popup->findChild<QFrame *>("frame")->styleSheet()));
    QCOMPARE(icon.isNull(), false);
    QVERIFY(log.contains("Checking group GRP-OTHER"));
    // True for the "icon file missing" row alone, where the group matches but its file is gone.
    QCOMPARE(log.contains("Unable to load image"), groupId == "GRP-FIRE" && !iconFile);
    popup->dismiss();
    dropDeleted();
}

QTEST_MAIN(OfflineReportTest)
#include "test_offlinereport.moc"
