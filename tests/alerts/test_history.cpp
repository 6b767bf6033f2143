/*
 * Drives the alert history window through its public calls and its named child widgets, first
 * alone and then through the opener that places it beside the bar. Tests build numbered alerts
 * whose fields all follow from one number, feed them to populate(), and read the result back by
 * slot, so a wrong slot shows at once in the text. Clicks on the detail buttons are followed
 * through the oldAlert signal, up to a real popup in one test. The tests share the time zone of
 * the process, the cached icon files and the svar globals, and init() resets the globals before
 * each one. Windows that close themselves are gone only after dropDeleted().
 */
#include "alerts/alert_popup.h"
#include "alerts/history.h"
#include "alerts/historyopener.h"
#include "alerts/offlinereport.h"
#include "bar/sendalertinfo.h"
#include "core/paths.h"
#include "core/svar.h"
#include "logcapture.h"
#include "testenv.h"
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <ctime>

namespace {

// Every field carries n, so alertNumber(3) is "i-3", "Sender 3", "Group 3" at 2019-03-03T14:05:00.
// The day has one digit after a fixed 0, so n must stay within 1 to 9 for the date to parse. The
// time names no zone and therefore counts as local.
alert_info alertNumber(int n)
{
    alert_info a;
    a.initid = QString("i-%1").arg(n);
    a.clientname = QString("Sender %1").arg(n);
    a.alertgroupid = "grp-fire";
    a.alertgroupname = QString("Group %1").arg(n);
    a.time = QString("2019-03-0%1T14:05:00").arg(n);
    return a;
}

// The alerts come in rising order from 1, so slot k of a freshly filled window is expected to show
// alert k. A count of 0 gives an empty list.
QList<alert_info> alerts(int count)
{
    QList<alert_info> list;
    for (int n = 1; n <= count; ++n)
        list.append(alertNumber(n));
    return list;
}

// The search goes through all levels below w and gives null when the name or the type does not
// match.
template<typename T> T *child(QWidget *w, const QString &name)
{
    return w->findChild<T *>(name);
}

// Slots count from 1: slot 3 with "client" reads the label "e3_client". The pointer is not
// checked, so a renamed label crashes the test instead of failing a comparison.
QString slotText(history &h, int slot, const char *what)
{
    return child<QLabel>(&h, QString("e%1_%2").arg(slot).arg(what))->text();
}

QPushButton *detail(QWidget *h, int slot)
{
    return child<QPushButton>(h, QString("e%1_detail").arg(slot));
}

// Carries out pending deleteLater() calls at once. The event type has to be named: ordinary event
// processing inside a test function leaves deletions queued at the same loop level alone.
void dropDeleted()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A failing QVERIFY here marks the test as failed but returns only from this helper; the caller
// carries on.
void writeIcon(const QString &name)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor("#1976d2"));
    QVERIFY(image.save(paths::cacheDirectory() + name));
}

} // namespace

// The "Active Alerts" window: its slots, icons and times, the detail
// buttons, closing, and its opening beside the bar.
class HistoryTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared: initTestCase once, init before each test
    // function and again before each data row. A slot ending in _data supplies the rows for the
    // slot of the same name without the ending.
    void initTestCase();
    void init();
    void form();
    void sevenAlertsShowTheFirstFive();
    void shorterListEmptiesTheRest();
    void iconLookup_data();
    void iconLookup();
    void reformatTime_data();
    void reformatTime();
    void ownAlertShowsItsTime();
    void unparsableTimeLeavesTheLabelEmpty();
    void fieldsShowAsPlainText();
    void detailButtonsEmitTheirAlert();
    void detailOpensTheOldPopupWithoutSound();
    void closingDeletesTheWindow_data();
    void closingDeletesTheWindow();
    void dragsFromAnywhere();
    void openerDoesNothingBeforeFirstSetup();
    void openerOpensOneWindowBesideTheBar();

private:
    TestEnv env;
};

void HistoryTest::initTestCase()
{
    // A fixed zone without summer time in March 2019, so a UTC time has a
    // known local time.
    qputenv("TZ", "EST5");
    // The C library takes the new zone over here, before any test converts a time. "EST5" means
    // five hours behind UTC, which the expected values in reformatTime_data are worked out from.
    tzset();
}

void HistoryTest::init()
{
    // Without this, the groups left by iconLookup and the FirstLogin set by
    // openerDoesNothingBeforeFirstSetup would carry over into the next test.
    svar::groups.clear();
    svar::FirstLogin = false;
}

// Checks the window as built, before any populate(): its flags, its captions, and five slots
// holding "-" with their detail buttons disabled. That is also the state an emptied slot must
// return to.
void HistoryTest::form()
{
    history h(nullptr);
    QCOMPARE(h.size(), QSize(610, 241));
    QCOMPARE(h.windowTitle(), QString("Dialog"));
    // The mask leaves other hints out of the comparison. Qt::Dialog includes the Qt::Window bit,
    // so a dialog passes as well.
    QCOMPARE(h.windowFlags() & (Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
             Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QVERIFY(h.testAttribute(Qt::WA_TranslucentBackground));
    auto *title = child<QLabel>(&h, "lblTitle");
    QCOMPARE(title->text(), QString("Active Alerts"));
    QCOMPARE(title->font().family(), QString("Arial"));
    QCOMPARE(title->font().pixelSize(), 36);
    QCOMPARE(title->font().weight(), 75);
    QCOMPARE(child<QPushButton>(&h, "pushButton")->icon().isNull(), false);

    const QStringList frames {"event1frame", "event1frame_2", "event1frame_3", "event1frame_4",
                              "event1frame_5"};
    // The number labels have no regular names, so they are listed in slot order; entry slot - 1
    // belongs to the slot.
    const QStringList numbers {"label_2", "label_9", "label_21", "label_25", "label_37"};
    for (int slot = 1; slot <= 5; ++slot) {
        QFrame *frame = child<QFrame>(&h, frames[slot - 1]);
        QVERIFY(frame);
        // Searching from the slot's own frame also proves that the number sits inside it, not just
        // somewhere in the window.
        QCOMPARE(child<QLabel>(frame, numbers[slot - 1])->text(), QString::number(slot));
        for (const char *what : {"type", "client", "time"})
            QCOMPARE(slotText(h, slot, what), QString("-"));
        QVERIFY(child<QLabel>(frame, QString("e%1_icon").arg(slot)));
        QVERIFY(!detail(&h, slot)->isEnabled());
        QCOMPARE(detail(&h, slot)->toolTip(), QString("More details"));
        QVERIFY(detail(&h, slot)->isFlat());
    }
    // The captions head the first slot only.
    QWidget *first = child<QFrame>(&h, "event1frame");
    QCOMPARE(child<QLabel>(&h, "label_3")->parent(), first);
    QCOMPARE(child<QLabel>(&h, "label_3")->text(), QString("Alert Type:"));
    QCOMPARE(child<QLabel>(&h, "label_4")->text(), QString("Sent By:"));
    QCOMPARE(child<QLabel>(&h, "label_5")->text(), QString("At:"));
    // The widest time fits its label.
    QLabel *time = child<QLabel>(&h, "e5_time");
    QVERIFY(QFontMetrics(time->font()).horizontalAdvance("12/28/19 10:58 AM") <= time->width());
    // Every slot lies inside the frame.
    const QRect inner = child<QFrame>(&h, "frame")->rect();
    // geometry() is in the coordinates of the direct parent, so this compares like with like only
    // while the slots are direct children of "frame".
    for (const QString &name : frames)
        QVERIFY(inner.contains(child<QFrame>(&h, name)->geometry()));
}

// Alerts beyond the fifth are logged but get no slot: "i-6" and "i-7" must be in the log while no
// label mentions them.
void HistoryTest::sevenAlertsShowTheFirstFive()
{
    history h(nullptr);
    LogCapture log;
    h.populate(alerts(7));
    for (int n = 1; n <= 7; ++n)
        QVERIFY(log.contains(QString("i-%1").arg(n)));
    for (int slot = 1; slot <= 5; ++slot) {
        QCOMPARE(slotText(h, slot, "type"), QString("Group %1").arg(slot));
        QCOMPARE(slotText(h, slot, "client"), QString("Sender %1").arg(slot));
        QCOMPARE(slotText(h, slot, "time"), QString("03/0%1/19 02:05 PM").arg(slot));
        QVERIFY(detail(&h, slot)->isEnabled());
    }
    // Guards the loop below, which would pass without checking anything if no label were found.
    QVERIFY(!h.findChildren<QLabel *>().isEmpty());
    for (QLabel *label : h.findChildren<QLabel *>()) {
        QVERIFY(!label->text().contains("Group 6"));
        QVERIFY(!label->text().contains("Sender 7"));
    }
}

// populate() replaces what was shown rather than adding to it. After three alerts and then one,
// slots 2 and 3 must lose their old text and their enabled button, or a click could open an alert
// no longer listed.
void HistoryTest::shorterListEmptiesTheRest()
{
    history h(nullptr);
    h.populate(alerts(3));
    h.populate(alerts(1));
    QCOMPARE(slotText(h, 1, "type"), QString("Group 1"));
    for (int slot = 2; slot <= 5; ++slot) {
        QCOMPARE(slotText(h, slot, "type"), QString("-"));
        QVERIFY(!detail(&h, slot)->isEnabled());
    }
    h.populate({});
    QCOMPARE(slotText(h, 1, "client"), QString("-"));
    QVERIFY(!detail(&h, 1)->isEnabled());
}

// The ids match whatever their case, on either side. An icon is shown when the group is known and
// its file loads; the log line is expected only when the group is known but the file is not there.
// An unknown group is passed over silently, even with the file in place.
void HistoryTest::iconLookup_data()
{
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("alertGroupId");
    QTest::addColumn<bool>("iconFile");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("logged");
    QTest::newRow("alert lower, group upper: found") << "GRP-FIRE"
                                                     << "grp-fire" << true << true << false;
    QTest::newRow("both lower: found") << "grp-fire"
                                       << "grp-fire" << true << true << false;
    QTest::newRow("group lower, alert upper: found") << "grp-fire"
                                                     << "GRP-FIRE" << true << true << false;
    QTest::newRow("no such group") << "GRP-WATER"
                                   << "grp-fire" << true << false << false;
    QTest::newRow("icon file missing") << "GRP-FIRE"
                                       << "grp-fire" << false << false << true;
}

void HistoryTest::iconLookup()
{
    QFETCH(QString, groupId);
    QFETCH(QString, alertGroupId);
    QFETCH(bool, iconFile);
    QFETCH(bool, shown);
    QFETCH(bool, logged);
    // An earlier row may have left the file behind, which would make the "icon file missing" row
    // find an icon.
    QFile::remove(paths::cacheDirectory() + "fire.png");
    if (iconFile)
        writeIcon("fire.png");
    // A group that does not match stands first, so the lookup has to compare ids and cannot pass
    // by taking the first entry.
    alert_group first;
    first.id = "GRP-OTHER";
    first.icon = "other.png";
    alert_group fire;
    fire.id = groupId;
    fire.icon = "fire.png";
    svar::groups = {first, fire};

    history h(nullptr);
    alert_info a = alertNumber(1);
    a.alertgroupid = alertGroupId;
    LogCapture log;
    h.populate({a});
    const QPixmap icon = child<QLabel>(&h, "e1_icon")->pixmap(Qt::ReturnByValue);
    QCOMPARE(!icon.isNull(), shown);
    QCOMPARE(log.contains("Unable to load image " + paths::cacheDirectory() + "fire.png"), logged);
    // The slot is filled either way.
    QCOMPARE(slotText(h, 1, "type"), QString("Group 1"));
    QVERIFY(detail(&h, 1)->isEnabled());
}

// Times without a zone are shown as they stand; those with one are converted to local time. 03:10
// UTC less five hours is 22:10 the day before, and 14:05+01:00 is 13:05 UTC, hence 08:05.
// Fractions of a second are dropped, not rounded: 23:59:59.500 stays 11:59 PM on the 31st. Text
// that cannot be read, including a time already in the display format, gives an empty string.
void HistoryTest::reformatTime_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("shown");
    QTest::newRow("local afternoon") << "2019-03-07T14:05:00"
                                     << "03/07/19 02:05 PM";
    QTest::newRow("UTC shown in local time") << "2019-03-07T14:05:00Z"
                                             << "03/07/19 09:05 AM";
    QTest::newRow("UTC across midnight") << "2019-03-07T03:10:00Z"
                                         << "03/06/19 10:10 PM";
    QTest::newRow("with an offset") << "2019-03-07T14:05:00+01:00"
                                    << "03/07/19 08:05 AM";
    QTest::newRow("with milliseconds") << "2019-12-31T23:59:59.500"
                                       << "12/31/19 11:59 PM";
    QTest::newRow("half past midnight") << "2019-03-07T00:30:00"
                                        << "03/07/19 12:30 AM";
    QTest::newRow("noon") << "2019-03-07T12:00:00"
                          << "03/07/19 12:00 PM";
    QTest::newRow("text date a client posts") << "Thu Mar 7 14:05:00 2019"
                                              << "03/07/19 02:05 PM";
    QTest::newRow("text date, day padded") << "Thu Mar  7 00:30:00 2019"
                                           << "03/07/19 12:30 AM";
    QTest::newRow("already formatted") << "06/05/18 01:45 PM"
                                       << "";
    QTest::newRow("not a date") << "yesterday"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
}

void HistoryTest::reformatTime()
{
    QFETCH(QString, time);
    QFETCH(QString, shown);
    QCOMPARE(history::reformatTime(time), shown);
}

// An alert raised here carries the time as this client posts it.
void HistoryTest::ownAlertShowsItsTime()
{
    // A QDateTime built without a zone is local, so 14:05 must come back as 02:05 PM. The trip
    // runs through outgoingAlert() and the window, so a change to the posted format that the
    // window cannot read fails here.
    const QDateTime raised(QDate(2019, 3, 7), QTime(14, 5));
    history h(nullptr);
    h.populate({outgoingAlert(alert_group {"grp-fire", "Fire"}, "Smoke", raised)});
    QCOMPARE(slotText(h, 1, "time"), QString("03/07/19 02:05 PM"));
}

// An unreadable time gives an empty label, not the "-" of an unused slot, and the other fields of
// the alert are still filled in.
void HistoryTest::unparsableTimeLeavesTheLabelEmpty()
{
    history h(nullptr);
    alert_info a = alertNumber(1);
    a.time = "06/05/18 01:45 PM";
    h.populate({a});
    QCOMPARE(slotText(h, 1, "time"), QString());
    QCOMPARE(slotText(h, 1, "client"), QString("Sender 1"));
}

void HistoryTest::fieldsShowAsPlainText()
{
    history h(nullptr);
    alert_info a = alertNumber(1);
    a.alertgroupname = "<b>Fire</b> &amp; Smoke";
    a.clientname = "<a href=\"http://example.invalid\">Bob</a><img src=\"x\">";
    h.populate({a});
    for (const char *what : {"type", "client", "time"}) {
        QLabel *label = child<QLabel>(&h, QString("e1_%1").arg(what));
        // text() returns the markup unchanged even when a label renders it, so the comparisons
        // below would not notice rich text. The format is what shows that tags and links in a
        // sender's name stay plain characters.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->openExternalLinks(), false);
    }
    QCOMPARE(slotText(h, 1, "type"), a.alertgroupname);
    QCOMPARE(slotText(h, 1, "client"), a.clientname);
}

// The clicks go out of order so that a button tied to the wrong slot, or a signal always carrying
// the first alert, changes the list of ids.
void HistoryTest::detailButtonsEmitTheirAlert()
{
    history h(nullptr);
    h.populate(alerts(5));
    h.show();
    QSignalSpy spy(&h, &history::oldAlert);
    for (int slot : {3, 1, 5, 2, 4})
        QTest::mouseClick(detail(&h, slot), Qt::LeftButton);
    QStringList ids;
    for (const QList<QVariant> &args : spy)
        ids.append(args.at(0).value<alert_info>().initid);
    QCOMPARE(ids, QStringList({"i-3", "i-1", "i-5", "i-2", "i-4"}));
    QCOMPARE(spy.at(0).at(0).value<alert_info>().clientname, QString("Sender 3"));
}

void HistoryTest::detailOpensTheOldPopupWithoutSound()
{
    // Declared first and so destroyed last. The history is a child of this window but lives on the
    // stack; it has to be destroyed, and so leave its parent, before the parent deletes its
    // remaining children.
    QWidget window;
    QList<QRect> placed;
    // This placement returns the origin, so a popup found at (30, 40) was placed by the function
    // handed to openOldAlert() below.
    OfflineReport report(
        &window, [](int, int) { return QPoint(); }, paths::cacheDirectory());
    history h(&window);
    connect(&h, &history::oldAlert, &report, [&](const alert_info &alert) {
        report.openOldAlert(alert, [&](const QRect &r) {
            placed.append(r);
            return QPoint(30, 40);
        });
    });
    h.populate(alerts(2));
    h.show();
    LogCapture log;
    QTest::mouseClick(detail(&h, 2), Qt::LeftButton);

    const QList<alert_popup *> popups = window.findChildren<alert_popup *>();
    QCOMPARE(popups.size(), 1);
    alert_popup *popup = popups.first();
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->pos(), QPoint(30, 40));
    QCOMPARE(placed.size(), 1);
    // The popup shows the group name in capitals: "Group 2" becomes "GROUP 2".
    QCOMPARE(child<QLabel>(popup, "alertLabel")->text(), QString("GROUP 2"));
    QVERIFY(child<QLabel>(popup, "oldLabel")->isVisible());
    QVERIFY(!popup->isFlashing());
    QVERIFY(!log.contains("Playing Sound"));
    // Dismissed and cleared away here, while the report and the window still exist.
    popup->dismiss();
    dropDeleted();
}

void HistoryTest::closingDeletesTheWindow_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("escape key") << true;
}

void HistoryTest::closingDeletesTheWindow()
{
    QFETCH(bool, escape);
    QWidget window;
    // The window deletes itself on closing, so it is created on the heap, and the QPointer turns
    // null once that has happened.
    QPointer<history> h = new history(&window);
    int closed = 0;
    connect(h.data(), &QObject::destroyed, this, [&]() { ++closed; });
    h->show();
    if (escape)
        QTest::keyClick(h.data(), Qt::Key_Escape);
    else
        QTest::mouseClick(child<QPushButton>(h, "pushButton"), Qt::LeftButton);
    // Closing only queues the deletion; before this call the checks below would still find the
    // window.
    dropDeleted();
    QVERIFY(h.isNull());
    QCOMPARE(closed, 1);
    QVERIFY(window.findChildren<history *>().isEmpty());
}

// The events are sent to the title label, not to the window, since a drag has to work when it
// starts on a child widget.
void HistoryTest::dragsFromAnywhere()
{
    history h(nullptr);
    h.move(100, 100);
    h.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h));
    // Pressed on the title, moved by (30, 20).
    QWidget *title = child<QLabel>(&h, "lblTitle");
    const QPoint press(20, 10);
    QMouseEvent down(QEvent::MouseButtonPress, press, title->mapToGlobal(press), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &down);
    // The target is fixed in screen coordinates before anything moves. From (100, 100), a shift of
    // (30, 20) must end at (130, 120), with no jump to the pressed point.
    const QPoint to = title->mapToGlobal(press) + QPoint(30, 20);
    QMouseEvent move(QEvent::MouseMove, title->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(title, &move);
    QCOMPARE(h.pos(), QPoint(130, 120));
}

// While FirstLogin is set, showHistory() must return before it logs, asks for a position or
// creates a window.
void HistoryTest::openerDoesNothingBeforeFirstSetup()
{
    svar::FirstLogin = true;
    QWidget window;
    int asked = 0;
    HistoryOpener opener(&window, [&](int, int) {
        ++asked;
        return QPoint();
    });
    LogCapture log;
    opener.showHistory(alerts(2));
    QVERIFY(!opener.isOpen());
    QVERIFY(window.findChildren<history *>().isEmpty());
    QVERIFY(!log.contains("Showing history"));
    QCOMPARE(asked, 0);
}

// Three full rounds of open, refresh, click and close on one opener, to show that closing leaves
// it ready to open again.
void HistoryTest::openerOpensOneWindowBesideTheBar()
{
    QWidget window;
    QList<QSize> asked;
    HistoryOpener opener(&window, [&](int w, int h) {
        asked.append(QSize(w, h));
        return QPoint(50, 60);
    });
    QSignalSpy closedSpy(&opener, &HistoryOpener::historyClosed);
    QSignalSpy oldSpy(&opener, &HistoryOpener::oldAlert);
    for (int round = 0; round < 3; ++round) {
        // A new capture each round, so the count of one applies to this round. The signal spies
        // live outside the loop and add up, hence round + 1.
        LogCapture log;
        opener.showHistory(alerts(2));
        opener.showHistory(alerts(4)); // already open: nothing
        QVERIFY(log.contains("Showing history"));
        QCOMPARE(log.count("Showing history"), 1);
        history *h = opener.openWindow();
        QVERIFY(h && h->isVisible());
        QCOMPARE(h->parent(), &window);
        QCOMPARE(h->pos(), QPoint(50, 60));
        QCOMPARE(slotText(*h, 2, "type"), QString("Group 2"));
        // Slot 3 is still empty, so the second showHistory() with four alerts did not refill the
        // open window. Only refresh() does that.
        QCOMPARE(slotText(*h, 3, "type"), QString("-"));

        opener.refresh(alerts(3));
        QCOMPARE(slotText(*h, 3, "type"), QString("Group 3"));
        // The click reaches oldSpy through the opener, which passes on the signal of whichever
        // window is open at the time.
        QTest::mouseClick(detail(h, 3), Qt::LeftButton);
        QCOMPARE(oldSpy.size(), round + 1);

        QTest::mouseClick(child<QPushButton>(h, "pushButton"), Qt::LeftButton);
        dropDeleted();
        QVERIFY(!opener.isOpen());
        QVERIFY(log.contains("History closed"));
        QCOMPARE(closedSpy.size(), round + 1);
        // Opened and closed again and again: no window is left behind.
        QVERIFY(window.findChildren<history *>().isEmpty());
    }
    // The position is asked for with the window's full size, the same 610 by 241 that form()
    // checks.
    QCOMPARE(asked.first(), QSize(610, 241));
    opener.refresh(alerts(1)); // nothing open: nothing happens
}

// The class is declared in a .cpp file, so its generated meta-object code has to be included after
// it for the slots to be found and linked.
QTEST_MAIN(HistoryTest)
#include "test_history.moc"
