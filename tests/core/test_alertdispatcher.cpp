#include "alerts/alertdispatcher.h"
#include "alerts/alertreceivers.h"
#include "core/paths.h"
#include "core/svar.h"
#include "logcapture.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QtTest>
#include <memory>

namespace {

// A file of the cache by its name; a built-in file by its resource path.
QString shownPath(const QString &path)
{
    return path.startsWith(paths::cacheDirectory()) ? path.mid(paths::cacheDirectory().size())
                                                    : path;
}

// Writes down every side effect as one line; mini popups, full popups and
// the notice's click are kept so a test can click or close them.
class RecordingReceivers : public AlertReceivers
{
public:
    void playSound(const QString &path) override { calls << "sound " + shownPath(path); }
    void showSilentAlert() override { calls << "red dot"; }
    void showMiniPopup(const alert_info &alert, const MiniClicked &clicked) override
    {
        calls << "mini " + alert.initid;
        minis << clicked;
    }
    QObject *showFullPopup(const alert_info &alert, const QString &iconPath, bool noFlash,
                           bool killable, const Place &place) override
    {
        const QPoint at = place(QRect(0, 0, 300, 100));
        calls << QStringLiteral("full %1 %2 at %3,%4%5%6")
                     .arg(alert.initid, shownPath(iconPath))
                     .arg(at.x())
                     .arg(at.y())
                     .arg(noFlash ? " noflash" : "", killable ? " killable" : "");
        popups << std::make_shared<QObject>();
        return popups.last().get();
    }
    QObject *showOldAlert(const alert_info &alert, const Place &place) override
    {
        const QPoint at = place(QRect(0, 0, 300, 100));
        calls << QStringLiteral("old %1 at %2,%3").arg(alert.initid).arg(at.x()).arg(at.y());
        popups << std::make_shared<QObject>();
        return popups.last().get();
    }
    void showOfflineNotice(int count, const NoticeClicked &clicked) override
    {
        calls << QStringLiteral("notice %1").arg(count);
        noticeClicked = clicked;
    }
    void refreshHistory(const QList<alert_info> &active) override
    {
        QStringList ids;
        for (const alert_info &a : active)
            ids << a.initid;
        calls << "history " + ids.join(',');
    }

    QStringList take()
    {
        const QStringList out = calls;
        calls.clear();
        return out;
    }
    // Clicks the notice last shown.
    void clickNotice()
    {
        const NoticeClicked clicked = noticeClicked;
        noticeClicked = nullptr;
        QVERIFY(clicked);
        clicked();
    }

    QStringList calls;
    QList<MiniClicked> minis;
    QList<std::shared_ptr<QObject>> popups;
    NoticeClicked noticeClicked;
};

alert_info alertOf(const QString &initid, const QString &groupid)
{
    alert_info a;
    a.initid = initid;
    a.alertid = "al-" + initid;
    a.alertgroupid = groupid;
    a.alertgroupname = "Sent as " + groupid;
    a.locationid = "loc-n-lab";
    a.clientname = "Bob Hansen";
    return a;
}

QList<alert_info> alertsOf(const QStringList &ids, const QString &groupid = "grp-fire")
{
    QList<alert_info> list;
    for (const QString &id : ids)
        list << alertOf(id, groupid);
    return list;
}

QStringList idsOf(const QList<alert_info> &alerts)
{
    QStringList ids;
    for (const alert_info &a : alerts)
        ids << a.initid;
    return ids;
}

} // namespace

// The dispatcher against a recording stand-in for the windows and the
// sound, with a real alert file: which receivers each alert reaches, in
// which order, what is filed, and what the server's active alerts at a
// setup point out.
class AlertDispatcherTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void outcomes_data();
    void outcomes();
    void duplicateInOtherCaseIsShownOnce();
    void alertsWithoutAnIdAreNeverDuplicates();
    void everyActiveAlertIsADuplicateButFiveAreListed();
    void miniPopupIsRecordedAndFiled();
    void miniClickOpensTheAlertWhateverHappenedSince();
    void miniClickAfterTheDispatcherWentDoesNothing();
    void silentAlertIsNeverPointedOutLater();
    void onlyAlertsOfTheUsersOpenGroupsAreListed();
    void failedAnswerKeepsTheList();
    void olderAnswerAfterANewerIsNotUsed();
    void missedAlertsOpenFiveAtATime();
    void missedButNotShownComeBackAfterARestart();
    void alertOfAnEarlierRunListedAgainIsADuplicate();
    void unwritableFileReportsNoAlertTwice();
    void builtInSoundAndIconStandInForMissingFiles();
    void historyGetsTheWholeList();
    void closingOneOfThreeFreesTheLastPosition();
    void preferencesAreReadWhenTheAlertArrives();
    void refusedFileNamesAreLogged();

private:
    void dispatch(const alert_info &alert, bool mini = false);
    void answer(const QList<alert_info> &alerts, quint64 request = 0, bool read = true);
    QStringList filed() const;
    QString filePath() const { return env.root() + "/alerts.txt"; }

    TestEnv env;
    RecordingReceivers receivers;
    std::unique_ptr<AlertDispatcher> dispatcher;
    quint64 requests = 0;
};

void AlertDispatcherTest::initTestCase()
{
    svar::sites = {{"site-north", "North Campus", "127.0.0.1:18501"}};
    svar::locations = {{"loc-n-lab", "Laboratory", "site-north"}};
}

void AlertDispatcherTest::init()
{
    env.resetStores();
    svar::np_us.setValue(uset::flashing, true);
    svar::FloodModeOn = false;
    svar::floodNoPopup = false;
    alert_group fire {"grp-fire", "Fire", "fire.png", "fire.wav"};
    alert_group medical {"grp-medical", "Medical", "medical.png", ""};
    alert_group silent {"grp-silent", "Silent Panic", "panic.png", "panic.wav", true};
    alert_group odd {"grp-odd", "Odd", "odd.png", "../odd.wav"};
    svar::groups = {fire, medical, silent, odd};
    // The bar has fetched the groups' files.
    for (const char *name : {"fire.png", "fire.wav", "medical.png", "panic.png", "odd.png"}) {
        QFile file(paths::cacheDirectory() + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QFile::remove(filePath());
    QDir(filePath()).removeRecursively();
    receivers = RecordingReceivers();
    dispatcher = std::make_unique<AlertDispatcher>(
        &receivers,
        []() {
            return AlertCascade::Screens {QRect(0, 0, 800, 600), QRect(0, 0, 800, 570)};
        },
        nullptr, filePath());
    requests = 0;
}

void AlertDispatcherTest::dispatch(const alert_info &alert, bool mini)
{
    dispatcher->incomingAlert(alert, mini);
}

// A setup's answer; each one newer than the one before unless `request`
// names its number.
void AlertDispatcherTest::answer(const QList<alert_info> &alerts, quint64 request, bool read)
{
    ActiveAlertsAnswer a;
    a.read = read;
    a.request = request ? request : ++requests;
    a.alerts = alerts;
    dispatcher->HistoryLogQuery(a);
}

QStringList AlertDispatcherTest::filed() const
{
    QStringList lines = dispatcher->missedAlerts().file().LoadAlerts();
    lines.removeAll(QString());
    return lines;
}

void AlertDispatcherTest::outcomes_data()
{
    QTest::addColumn<QString>("groupid");
    QTest::addColumn<bool>("mini");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("recorded");
    QTest::addColumn<bool>("filed");

    QTest::newRow("full popup, centred, flashing")
        << "grp-fire" << false << ""
        << QStringList {"sound fire.wav", "full i-1 fire.png at 249,249"} << "" << 1 << true;
    QTest::newRow("group without a sound")
        << "grp-medical" << false << "" << QStringList {"full i-1 medical.png at 249,249"} << ""
        << 1 << true;
    QTest::newRow("u_flashing false never flashes")
        << "grp-fire" << false << "steady"
        << QStringList {"sound fire.wav", "full i-1 fire.png at 249,249 noflash"} << "" << 1
        << true;
    QTest::newRow("muted") << "grp-fire" << false << "muted"
                           << QStringList {"full i-1 fire.png at 249,249"} << "" << 1 << true;
    QTest::newRow("unknown group is dropped") << "grp-none" << false << "" << QStringList {}
                                              << "Invalid Alert Type grp-none" << 0 << false;
    QTest::newRow("silent group turns the dot red, and counts as seen")
        << "grp-silent" << false << "" << QStringList {"red dot"}
        << "Silent alert received Sent as grp-silent" << 0 << true;
    QTest::newRow("mini popup, recorded and filed at once")
        << "grp-fire" << true << "" << QStringList {"sound fire.wav", "mini i-1"} << "" << 1
        << true;
    QTest::newRow("flood mode never flashes")
        << "grp-fire" << false << "flood"
        << QStringList {"sound fire.wav", "full i-1 fire.png at 249,249 noflash killable"} << ""
        << 1 << true;
    QTest::newRow("flood without popups records, files and sounds")
        << "grp-fire" << false << "flood nopopup" << QStringList {"sound fire.wav"} << "" << 1
        << true;
}

void AlertDispatcherTest::outcomes()
{
    QFETCH(QString, groupid);
    QFETCH(bool, mini);
    QFETCH(QString, flags);
    QFETCH(QStringList, calls);
    QFETCH(QString, logged);
    QFETCH(int, recorded);
    QFETCH(bool, filed);
    svar::np_us.setValue(uset::muted, flags.contains("muted"));
    svar::np_us.setValue(uset::flashing, !flags.contains("steady"));
    svar::FloodModeOn = flags.contains("flood");
    svar::floodNoPopup = flags.contains("nopopup");

    LogCapture log;
    dispatch(alertOf("i-1", groupid), mini);
    QCOMPARE(receivers.take(), calls);
    QCOMPARE(dispatcher->activeAlerts().size(), recorded);
    QCOMPARE(this->filed(), filed ? QStringList {"i-1"} : QStringList());
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.text()));
    if (recorded)
        QCOMPARE(dispatcher->activeAlerts().first().sitename, QString("North Campus"));
}

void AlertDispatcherTest::duplicateInOtherCaseIsShownOnce()
{
    dispatch(alertOf("5e0a6c1d-abcd", "grp-fire"));
    QCOMPARE(receivers.take().size(), 2);
    dispatch(alertOf("5E0A6C1D-ABCD", "grp-fire"));
    dispatch(alertOf("5e0a6c1d-abcd", "grp-fire"), true);
    QCOMPARE(receivers.take(), QStringList());
    QCOMPARE(dispatcher->activeAlerts().size(), 1);
    QCOMPARE(dispatcher->cascade().positions().size(), 1);
    QCOMPARE(filed(), QStringList({"5e0a6c1d-abcd"}));
    // The server's list, in either case, points nothing out.
    answer(alertsOf({"5E0A6C1D-ABCD"}));
    QCOMPARE(receivers.take(), QStringList());
}

// Nothing tells two alerts without an id apart: each is shown, none filed,
// and none is ever pointed out as missed.
void AlertDispatcherTest::alertsWithoutAnIdAreNeverDuplicates()
{
    dispatch(alertOf("", "grp-medical"));
    dispatch(alertOf("", "grp-medical"), true);
    answer(alertsOf({""}, "grp-medical"));
    dispatch(alertOf("", "grp-medical"));
    QCOMPARE(receivers.take(), QStringList({"full  medical.png at 249,249", "mini ",
                                            "full  medical.png at 274,274"}));
    QVERIFY(!QFile::exists(filePath()));
}

// The server's active alerts may be more than the history lists: each of
// them is a duplicate, the history holds the first five, and an alert
// recorded later is filtered too, also once a later list no longer has it.
void AlertDispatcherTest::everyActiveAlertIsADuplicateButFiveAreListed()
{
    QFile seen(filePath());
    QVERIFY(seen.open(QIODevice::WriteOnly));
    seen.write("\na-1\na-2\na-3\na-4\na-5\na-6\na-7");
    seen.close();
    answer(alertsOf({"a-1", "a-2", "a-3", "a-4", "a-5", "a-6", "a-7"}));
    QCOMPARE(dispatcher->activeAlerts().size(), 5);
    QCOMPARE(dispatcher->activeAlerts().last().initid, QString("a-5"));

    dispatch(alertOf("A-7", "grp-fire"));
    dispatch(alertOf("a-8", "grp-fire"));
    dispatch(alertOf("a-8", "grp-fire"));
    QCOMPARE(receivers.take(), QStringList({"sound fire.wav", "full a-8 fire.png at 249,249"}));
    QCOMPARE(dispatcher->activeAlerts().size(), 5);

    answer(alertsOf({"a-9"}));
    QCOMPARE(idsOf(dispatcher->activeAlerts()), QStringList({"a-9"}));
    receivers.take(); // a-9 is pointed out
    dispatch(alertOf("a-8", "grp-fire"));
    QCOMPARE(receivers.take(), QStringList());
}

// A mini popup shows the alert: it is recorded and filed at once, so the
// next setup does not point it out again, and it comes only once.
void AlertDispatcherTest::miniPopupIsRecordedAndFiled()
{
    dispatch(alertOf("i-a", "grp-fire"), true);
    dispatch(alertOf("i-b", "grp-fire"), true);
    QCOMPARE(receivers.take(),
             QStringList({"sound fire.wav", "mini i-a", "sound fire.wav", "mini i-b"}));
    QCOMPARE(idsOf(dispatcher->activeAlerts()), QStringList({"i-a", "i-b"}));
    QCOMPARE(filed(), QStringList({"i-a", "i-b"}));
    QVERIFY(dispatcher->cascade().positions().isEmpty());
    dispatch(alertOf("I-A", "grp-fire"), true);
    answer(alertsOf({"i-b", "i-a"}));
    QCOMPARE(receivers.take(), QStringList());

    // Clicked, each opens in full with its sound again.
    receivers.minis.at(1)(alertOf("i-b", "grp-fire"));
    receivers.minis.at(0)(alertOf("i-a", "grp-fire"));
    QCOMPARE(receivers.take(), QStringList({"sound fire.wav", "full i-b fire.png at 249,249",
                                            "sound fire.wav", "full i-a fire.png at 274,274"}));
    QCOMPARE(filed(), QStringList({"i-a", "i-b"}));
}

// The click opens the full popup even when a setup has listed the alert
// meanwhile, or the bar lost its group.
void AlertDispatcherTest::miniClickOpensTheAlertWhateverHappenedSince()
{
    dispatch(alertOf("i-a", "grp-fire"), true);
    answer(alertsOf({"i-a"}));
    svar::groups.removeFirst();
    receivers.take();
    receivers.minis.at(0)(alertOf("i-a", "grp-fire"));
    QCOMPARE(receivers.take(), QStringList({"full i-a :/icons/icon.png at 249,249"}));
}

void AlertDispatcherTest::miniClickAfterTheDispatcherWentDoesNothing()
{
    dispatch(alertOf("i-a", "grp-fire"), true);
    receivers.take();
    dispatcher.reset();
    receivers.minis.at(0)(alertOf("i-a", "grp-fire"));
    QCOMPARE(receivers.take(), QStringList());
}

// A silent alert counts as seen when it comes: the next setup's list, which
// still has it, points nothing out, and the history never lists it.
void AlertDispatcherTest::silentAlertIsNeverPointedOutLater()
{
    dispatch(alertOf("s-1", "grp-silent"));
    QCOMPARE(receivers.take(), QStringList({"red dot"}));
    answer(alertsOf({"s-1"}, "grp-silent") + alertsOf({"s-2"}, "GRP-SILENT"));
    QCOMPARE(receivers.take(), QStringList());
    QVERIFY(dispatcher->activeAlerts().isEmpty());
    QCOMPARE(filed(), QStringList({"s-1"}));
}

// The server lists every active alert of the organisation: another user's
// group (perhaps a silent one of theirs) and silent groups are neither
// listed nor pointed out.
void AlertDispatcherTest::onlyAlertsOfTheUsersOpenGroupsAreListed()
{
    answer(alertsOf({"f-1"}) + alertsOf({"x-1"}, "grp-other") + alertsOf({"s-1"}, "grp-silent")
           + alertsOf({"m-1"}, "GRP-MEDICAL"));
    QCOMPARE(idsOf(dispatcher->activeAlerts()), QStringList({"f-1", "m-1"}));
    QCOMPARE(receivers.take(), QStringList({"notice 2"}));
    receivers.clickNotice();
    QCOMPARE(receivers.take(), QStringList({"old f-1 at 249,249", "old m-1 at 274,274"}));
    QCOMPARE(filed(), QStringList({"f-1", "m-1"})); // filed as they open
}

// A failed or unreadable answer says nothing about the active alerts: the
// list, and with it the history and the duplicate filter, stay.
void AlertDispatcherTest::failedAnswerKeepsTheList()
{
    dispatch(alertOf("i-1", "grp-fire"));
    answer(alertsOf({"i-1", "i-2"}));
    receivers.take();
    LogCapture log;
    answer({}, 0, false);
    QVERIFY(log.contains("Active alerts not read: the active list is kept"));
    QCOMPARE(idsOf(dispatcher->activeAlerts()), QStringList({"i-1", "i-2"}));
    QCOMPARE(receivers.take(), QStringList());
    dispatch(alertOf("i-2", "grp-fire"));
    QCOMPARE(receivers.take(), QStringList());
}

// Two setups overlap: the later request's answer came first. The earlier
// one's, made before an alert was raised, changes nothing.
void AlertDispatcherTest::olderAnswerAfterANewerIsNotUsed()
{
    answer(alertsOf({"n-2", "n-1"}), 2);
    QCOMPARE(receivers.take(), QStringList({"notice 2"}));
    LogCapture log;
    answer(alertsOf({"n-1"}), 1);
    QVERIFY(log.contains("Active alerts of request 1 came after those of request 2"));
    QCOMPARE(idsOf(dispatcher->activeAlerts()), QStringList({"n-2", "n-1"}));
    // A failed newer request leaves an older answer that comes later its
    // place: it is the newest known.
    answer(alertsOf({"n-3", "n-2", "n-1"}), 4, false);
    answer(alertsOf({"n-3", "n-2", "n-1"}), 3);
    QCOMPARE(idsOf(dispatcher->activeAlerts()), QStringList({"n-3", "n-2", "n-1"}));
}

// However many were missed, one click opens at most five, newest first; the
// notice comes back for the rest. A later setup's missed alerts join them
// ahead, and none waits twice.
void AlertDispatcherTest::missedAlertsOpenFiveAtATime()
{
    answer(alertsOf({"m-7", "m-6", "m-5", "m-4", "m-3", "m-2", "m-1"}));
    QCOMPARE(receivers.take(), QStringList({"notice 7"}));
    QVERIFY(filed().isEmpty()); // seen only once shown
    receivers.clickNotice();
    QCOMPARE(receivers.take(),
             QStringList({"old m-7 at 249,249", "old m-6 at 274,274", "old m-5 at 299,299",
                          "old m-4 at 324,324", "old m-3 at 349,349", "notice 2"}));
    QCOMPARE(filed(), QStringList({"m-7", "m-6", "m-5", "m-4", "m-3"}));

    answer(alertsOf({"m-9", "m-8", "m-7", "m-6", "m-5", "m-4", "m-3", "m-2", "m-1"}));
    QCOMPARE(receivers.take(), QStringList({"notice 4"}));
    answer(alertsOf({"m-9", "m-8", "m-2", "m-1"}));
    QCOMPARE(receivers.take(), QStringList());
    receivers.clickNotice();
    QCOMPARE(receivers.take().size(), 4);
    QVERIFY(dispatcher->missedAlerts().waiting().isEmpty());
    QVERIFY(!receivers.noticeClicked);
}

// The client stops before the notice is clicked: the alerts it pointed out
// were never seen, and the next run points them out again.
void AlertDispatcherTest::missedButNotShownComeBackAfterARestart()
{
    answer(alertsOf({"m-7", "m-6", "m-5", "m-4", "m-3", "m-2", "m-1"}));
    receivers.clickNotice();
    receivers.take();
    dispatcher = std::make_unique<AlertDispatcher>(
        &receivers, []() { return AlertCascade::Screens(); }, nullptr, filePath());
    answer(alertsOf({"m-7", "m-6", "m-5", "m-4", "m-3", "m-2", "m-1"}));
    QCOMPARE(receivers.take(), QStringList({"notice 2"}));
    receivers.clickNotice();
    QCOMPARE(receivers.take().filter("old ").size(), 2);
    QCOMPARE(filed().size(), 7);
}

// A new run knows the alerts of earlier ones from the file once the server
// lists them, also those it does not list here: sent again, none shows or
// is filed a second time.
void AlertDispatcherTest::alertOfAnEarlierRunListedAgainIsADuplicate()
{
    dispatch(alertOf("f-1", "grp-fire"));
    dispatch(alertOf("s-1", "grp-silent"));
    dispatcher = std::make_unique<AlertDispatcher>(
        &receivers, []() { return AlertCascade::Screens(); }, nullptr, filePath());
    const QList<alert_group> groups = svar::groups;
    svar::groups.removeFirst(); // the bar lost Fire for a while
    answer(alertsOf({"f-1"}) + alertsOf({"s-1"}, "grp-silent"));
    QVERIFY(dispatcher->activeAlerts().isEmpty());
    svar::groups = groups;
    receivers.take();
    dispatch(alertOf("F-1", "grp-fire"));
    dispatch(alertOf("s-1", "grp-silent"));
    QCOMPARE(receivers.take(), QStringList());
    QCOMPARE(filed(), QStringList({"f-1", "s-1"}));
}

// Nothing can be saved: within the run each alert is still pointed out
// only once, and one shown live is not pointed out at all.
void AlertDispatcherTest::unwritableFileReportsNoAlertTwice()
{
    QVERIFY(QDir().mkpath(filePath())); // a folder where the file should be
    LogCapture log;
    dispatch(alertOf("live-1", "grp-fire"));
    answer(alertsOf({"live-1", "a-1"}));
    QVERIFY(log.contains("Unable to save alerts to file " + filePath()));
    QCOMPARE(receivers.take(),
             QStringList({"sound fire.wav", "full live-1 fire.png at 249,249", "notice 1"}));
    receivers.clickNotice();
    answer(alertsOf({"live-1", "a-1"}));
    answer(alertsOf({"live-1", "a-1"}));
    QCOMPARE(receivers.take(), QStringList({"old a-1 at 274,274"}));
}

// A group just gained: its alert comes before the bar has fetched its files.
void AlertDispatcherTest::builtInSoundAndIconStandInForMissingFiles()
{
    svar::groups << alert_group {"grp-new", "New", "new.png", "new.wav"}
                 << alert_group {"grp-quiet", "Quiet", "quiet.png", ""};
    dispatch(alertOf("i-1", "grp-new"));
    dispatch(alertOf("i-2", "grp-quiet"));
    QCOMPARE(receivers.take(),
             QStringList({"sound :/sounds/alert.wav", "full i-1 :/icons/icon.png at 249,249",
                          "full i-2 :/icons/icon.png at 274,274"}));
    // Once the files are there, they are used.
    for (const char *name : {"new.png", "new.wav"}) {
        QFile file(paths::cacheDirectory() + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    dispatch(alertOf("i-3", "grp-new"));
    QCOMPARE(receivers.take(), QStringList({"sound new.wav", "full i-3 new.png at 299,299"}));
}

void AlertDispatcherTest::historyGetsTheWholeList()
{
    dispatch(alertOf("i-1", "grp-medical"));
    dispatcher->setHistoryOpen(true);
    dispatch(alertOf("i-2", "grp-medical"));
    dispatcher->setHistoryOpen(false);
    dispatch(alertOf("i-3", "grp-medical"));
    QCOMPARE(receivers.take(),
             QStringList({"full i-1 medical.png at 249,249", "history i-1,i-2",
                          "full i-2 medical.png at 274,274", "full i-3 medical.png at 299,299"}));

    // The history query replaces the list; it is the duplicate filter too.
    answer(alertsOf({"i-9"}, "grp-medical"));
    receivers.take();
    dispatch(alertOf("I-9", "grp-medical"));
    QCOMPARE(receivers.take(), QStringList());
}

void AlertDispatcherTest::closingOneOfThreeFreesTheLastPosition()
{
    for (const QString &id : {"i-1", "i-2", "i-3"})
        dispatch(alertOf(id, "grp-medical"));
    receivers.take();
    LogCapture log;
    receivers.popups.removeAt(0); // the first popup is dismissed
    QVERIFY(log.contains("Alert popup closed"));
    QCOMPARE(dispatcher->cascade().positions(),
             QList<QPoint>({QPoint(249, 249), QPoint(274, 274)}));
    dispatch(alertOf("i-4", "grp-medical"));
    QCOMPARE(receivers.take(), QStringList({"full i-4 medical.png at 299,299"}));
    QCOMPARE(dispatcher->cascadeAlertPopup(QRect(0, 0, 300, 100)), QPoint(324, 324));
}

void AlertDispatcherTest::preferencesAreReadWhenTheAlertArrives()
{
    dispatch(alertOf("i-1", "grp-fire"));
    svar::np_us.setValue(uset::muted, true);
    svar::np_us.setValue(uset::flashing, false);
    dispatch(alertOf("i-2", "grp-fire"));
    QCOMPARE(receivers.take(), QStringList({"sound fire.wav", "full i-1 fire.png at 249,249",
                                            "full i-2 fire.png at 274,274 noflash"}));
}

void AlertDispatcherTest::refusedFileNamesAreLogged()
{
    LogCapture log;
    dispatch(alertOf("i-1", "grp-odd"));
    QVERIFY(log.contains("Refusing a file name that is not a plain file name: ../odd.wav"));
    QCOMPARE(receivers.take(),
             QStringList({"sound :/sounds/alert.wav", "full i-1 odd.png at 249,249"}));
}

QTEST_GUILESS_MAIN(AlertDispatcherTest)
#include "test_alertdispatcher.moc"
