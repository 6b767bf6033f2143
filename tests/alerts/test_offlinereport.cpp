#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/offlinereport.h"
#include "core/paths.h"
#include "core/svar.h"
#include "logcapture.h"
#include "testenv.h"
#include <QDir>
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

QList<alert_info> alertsWithIds(const QStringList &ids)
{
    QList<alert_info> list;
    for (const QString &id : ids)
        list.append(alertWithId(id));
    return list;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void dropDeleted()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window's side as the report sees it: where the notice and the
// popups go, and what is open on it.
struct Window
{
    Window(const QString &filePath)
        : report(
            &widget, [this](int w, int h) { return besideBar(w, h); },
            [this](const QRect &r) { return cascade(r); }, paths::cacheDirectory(), filePath)
    {
    }

    QPoint besideBar(int w, int h)
    {
        noticeSizes.append(QSize(w, h));
        return QPoint(400, 300);
    }
    QPoint cascade(const QRect &popup)
    {
        cascadeAsked.append(popup);
        return QPoint(10 + 25 * cascadeAsked.size(), 20 + 25 * cascadeAsked.size());
    }

    QList<alert_mini_popup *> notices() const
    {
        QList<alert_mini_popup *> open;
        for (auto *n : widget.findChildren<alert_mini_popup *>())
            if (n->isVisible())
                open.append(n);
        return open;
    }
    QList<alert_popup *> popups() const
    {
        QList<alert_popup *> open;
        for (auto *p : widget.findChildren<alert_popup *>())
            if (p->isVisible())
                open.append(p);
        return open;
    }
    // Clicks every open notice, oldest first.
    void clickNotices()
    {
        for (auto *n : notices())
            QTest::mouseClick(n, Qt::LeftButton);
        dropDeleted();
    }
    QWidget widget;
    QList<QSize> noticeSizes;
    QList<QRect> cascadeAsked;
    OfflineReport report;
};

} // namespace

// The alerts missed while offline: the notice "Alerts received while
// offline", the missed alerts' popups once it is clicked, and what the
// alert file holds afterwards.
class OfflineReportTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void connection_data();
    void connection();
    void popupsAreOldAlertsWithoutSound();
    void liveAlertIsNotReportedLater();
    void twoConnectionsShowEachAlertOnce_data();
    void twoConnectionsShowEachAlertOnce();
    void unwritableFileReportsAgain();
    void oldAlertIcon_data();
    void oldAlertIcon();

private:
    static QStringList shownIds(Window &w);
    QString path() const { return env.root() + "/config/alerts.txt"; }
    TestEnv env;
};

void OfflineReportTest::init()
{
    QDir(path()).removeRecursively();
    QFile::remove(path());
    svar::groups.clear();
}

// The ids of the popups open now, read from their message, in the order
// they were opened; the popups are closed afterwards.
QStringList OfflineReportTest::shownIds(Window &w)
{
    QStringList ids;
    for (auto *p : w.popups()) {
        const QString text = p->findChild<QTextEdit *>("AlertBox")->toPlainText();
        ids.append(text.mid(text.indexOf("Message: id ") + 12));
    }
    for (auto *p : w.popups())
        p->dismiss();
    dropDeleted();
    return ids;
}

void OfflineReportTest::connection_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("server");
    QTest::addColumn<int>("notices");
    QTest::addColumn<QStringList>("popups");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("empty list, no file: nothing written")
        << QByteArray() << QStringList() << 0 << QStringList() << QByteArray();
    QTest::newRow("empty list, file kept")
        << QByteArray("\nA") << QStringList() << 0 << QStringList() << QByteArray("\nA");
    QTest::newRow("no file yet: everything missed")
        << QByteArray() << QStringList({"A", "B"}) << 1 << QStringList({"A", "B"})
        << QByteArray("\nA\nB");
    QTest::newRow("three alerts, two filed") << QByteArray("\nA\nC") << QStringList({"A", "B", "C"})
                                             << 1 << QStringList({"B"}) << QByteArray("\nA\nC\nB");
    QTest::newRow("all filed: no notice") << QByteArray("\nA\nB") << QStringList({"B", "A"}) << 0
                                          << QStringList() << QByteArray("\nA\nB");
    QTest::newRow("letter case differs: missed")
        << QByteArray("\nabc-1") << QStringList({"ABC-1"}) << 1 << QStringList({"ABC-1"})
        << QByteArray("\nabc-1\nABC-1");
}

void OfflineReportTest::connection()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, server);
    QFETCH(int, notices);
    QFETCH(QStringList, popups);
    QFETCH(QByteArray, after);
    if (!before.isNull()) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    Window w(path());
    LogCapture log;
    w.report.HistoryLogQuery(alertsWithIds(server));
    QVERIFY(log.contains("Comparing alerts with history"));

    QCOMPARE(w.notices().size(), notices);
    QCOMPARE(w.popups().size(), 0); // nothing opens before the notice is clicked
    QCOMPARE(bytesOf(path()), after);
    QCOMPARE(QFile::exists(path()), !after.isNull());
    if (notices) {
        alert_mini_popup *notice = w.notices().first();
        QVERIFY(notice->isMessageOnly());
        QCOMPARE(notice->findChild<QLabel *>("messageFromLabel")->text(),
                 QString("Alerts received while offline"));
        QCOMPARE(notice->pos(), QPoint(400, 300));
        QCOMPARE(w.noticeSizes, QList<QSize>({QSize(300, 40)}));
    }
    w.clickNotices();
    QCOMPARE(shownIds(w), popups);
    QVERIFY(w.report.missed().isEmpty());
}

void OfflineReportTest::popupsAreOldAlertsWithoutSound()
{
    Window w(path());
    LogCapture log;
    w.report.HistoryLogQuery(alertsWithIds({"A", "B"}));
    w.clickNotices();
    const QList<alert_popup *> popups = w.popups();
    QCOMPARE(popups.size(), 2);
    for (alert_popup *p : popups) {
        QCOMPARE(p->parent(), &w.widget);
        QVERIFY(p->findChild<QLabel *>("oldLabel")->isVisible()); // "Event happened earlier"
        QVERIFY(!p->isFlashing());
    }
    // Placed by the cascade, each at the position it was given.
    QCOMPARE(w.cascadeAsked, QList<QRect>({QRect(QPoint(0, 0), popups[0]->size()),
                                           QRect(QPoint(0, 0), popups[1]->size())}));
    QCOMPARE(popups[0]->pos(), QPoint(35, 45));
    QCOMPARE(popups[1]->pos(), QPoint(60, 70));
    QVERIFY(!log.contains("Playing Sound"));

    QSignalSpy closed(&w.report, &OfflineReport::oldAlertClosed);
    popups[1]->dismiss();
    dropDeleted();
    QCOMPARE(closed.size(), 1); // one position given back per popup
}

void OfflineReportTest::liveAlertIsNotReportedLater()
{
    {
        Window w(path());
        // The dispatch files every alert it shows in full, at once.
        w.report.FileAlerts({"L-1"});
        QCOMPARE(bytesOf(path()), QByteArray("\nL-1"));
    }
    Window next(path()); // the next run
    next.report.HistoryLogQuery(alertsWithIds({"L-1", "N-2"}));
    next.clickNotices();
    QCOMPARE(shownIds(next), QStringList({"N-2"}));
}

void OfflineReportTest::twoConnectionsShowEachAlertOnce_data()
{
    QTest::addColumn<bool>("clickBetween");
    QTest::newRow("notice clicked before the reconnection") << true;
    QTest::newRow("notice still open at the reconnection") << false;
}

void OfflineReportTest::twoConnectionsShowEachAlertOnce()
{
    QFETCH(bool, clickBetween);
    Window w(path());
    QStringList shown;
    w.report.HistoryLogQuery(alertsWithIds({"A"}));
    if (clickBetween) {
        w.clickNotices();
        shown += shownIds(w);
    }
    // The link dropped and came back; B was raised during the gap. One
    // notice stands for everything missed, however many outages it saw.
    w.report.HistoryLogQuery(alertsWithIds({"A", "B"}));
    QCOMPARE(w.notices().size(), 1);
    w.clickNotices();
    shown += shownIds(w);
    QCOMPARE(shown, QStringList({"A", "B"}));
    QCOMPARE(bytesOf(path()), QByteArray("\nA\nB"));
}

void OfflineReportTest::unwritableFileReportsAgain()
{
    QVERIFY(QDir().mkpath(path())); // a folder where the file should be
    Window w(path());
    LogCapture log;
    w.report.HistoryLogQuery(alertsWithIds({"A"}));
    QVERIFY(log.contains("Unable to save alerts to file " + path()));
    w.clickNotices();
    QCOMPARE(shownIds(w), QStringList({"A"}));
    // Nothing was saved: the next connection reports it again.
    w.report.HistoryLogQuery(alertsWithIds({"A"}));
    w.clickNotices();
    QCOMPARE(shownIds(w), QStringList({"A"}));
}

void OfflineReportTest::oldAlertIcon_data()
{
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("alertGroupId");
    QTest::addColumn<bool>("iconFile");
    QTest::addColumn<bool>("found");
    QTest::newRow("same id") << "GRP-FIRE"
                             << "GRP-FIRE" << true << true;
    QTest::newRow("alert in lower case") << "GRP-FIRE"
                                         << "grp-fire" << true << true;
    QTest::newRow("group in lower case") << "grp-fire"
                                         << "grp-fire" << true << true;
    QTest::newRow("group in lower case, alert in capitals") << "grp-fire"
                                                            << "GRP-FIRE" << true << true;
    QTest::newRow("icon file missing") << "GRP-FIRE"
                                       << "GRP-FIRE" << false << false;
}

void OfflineReportTest::oldAlertIcon()
{
    QFETCH(QString, groupId);
    QFETCH(QString, alertGroupId);
    QFETCH(bool, iconFile);
    QFETCH(bool, found);
    const QString cache = paths::cacheDirectory();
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
    svar::groups = {other, fire};

    Window w(path());
    alert_info alert = alertWithId("A");
    alert.alertgroupid = alertGroupId;
    LogCapture log;
    QPointer<alert_popup> popup = w.report.oldAlert(alert);
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->findChild<QLabel *>("alertIcon")->pixmap(Qt::ReturnByValue).isNull(), !found);
    // The frame takes the icon's colour.
    QCOMPARE(popup->findChild<QFrame *>("frame")->styleSheet().contains("#d32f2f"), found);
    QVERIFY(log.contains("Checking group GRP-OTHER"));
    QCOMPARE(log.contains("Unable to load image"), groupId == "GRP-FIRE" && !iconFile);
    QVERIFY(!QFile::exists(path())); // showing an alert again files nothing
    popup->dismiss();
    dropDeleted();
}

QTEST_MAIN(OfflineReportTest)
#include "test_offlinereport.moc"
