#include "alerts/alertdispatcher.h"
#include "alerts/alertreceivers.h"
#include "core/paths.h"
#include "core/svar.h"
#include "logcapture.h"
#include "testenv.h"
#include <QPointer>
#include <QtTest>
#include <memory>

namespace {

// Writes down every side effect as one line; mini popups and full popups
// are kept so a test can click or close them.
class RecordingReceivers : public AlertReceivers
{
public:
    void playSound(const QString &path) override
    {
        calls << "sound " + path.mid(paths::cacheDirectory().size());
    }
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
                     .arg(alert.initid, iconPath.mid(paths::cacheDirectory().size()))
                     .arg(at.x())
                     .arg(at.y())
                     .arg(noFlash ? " noflash" : "", killable ? " killable" : "");
        popups << std::make_shared<QObject>();
        return popups.last().get();
    }
    void refreshHistory(const QList<alert_info> &active) override
    {
        QStringList ids;
        for (const alert_info &a : active)
            ids << a.initid;
        calls << "history " + ids.join(',');
    }
    void fileAlerts(const QStringList &alertID) override { calls << "file " + alertID.join(','); }

    QStringList take()
    {
        const QStringList out = calls;
        calls.clear();
        return out;
    }

    QStringList calls;
    QList<MiniClicked> minis;
    QList<std::shared_ptr<QObject>> popups;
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

} // namespace

// The dispatcher against a recording stand-in for the windows, the sound
// and the files: which receivers each alert reaches, and in which order.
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
    void miniPopupRecordsNothingUntilClicked();
    void miniClickAfterTheDispatcherWentDoesNothing();
    void historyGetsTheWholeList();
    void closingOneOfThreeFreesTheLastPosition();
    void preferencesAreReadWhenTheAlertArrives();
    void refusedFileNamesAreLogged();

private:
    void dispatch(const alert_info &alert, bool mini = false);

    TestEnv env;
    RecordingReceivers receivers;
    std::unique_ptr<AlertDispatcher> dispatcher;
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
    receivers = RecordingReceivers();
    dispatcher = std::make_unique<AlertDispatcher>(&receivers, []() {
        return AlertCascade::Screens {QRect(0, 0, 800, 600), QRect(0, 0, 800, 570)};
    });
}

void AlertDispatcherTest::dispatch(const alert_info &alert, bool mini)
{
    dispatcher->incomingAlert(alert, mini);
}

void AlertDispatcherTest::outcomes_data()
{
    QTest::addColumn<QString>("groupid");
    QTest::addColumn<bool>("mini");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("recorded");

    QTest::newRow("full popup, centred, flashing")
        << "grp-fire" << false << ""
        << QStringList {"sound fire.wav", "file i-1", "full i-1 fire.png at 249,249"} << "" << 1;
    QTest::newRow("group without a sound")
        << "grp-medical" << false << ""
        << QStringList {"file i-1", "full i-1 medical.png at 249,249"} << "" << 1;
    QTest::newRow("u_flashing false never flashes")
        << "grp-fire" << false << "steady"
        << QStringList {"sound fire.wav", "file i-1", "full i-1 fire.png at 249,249 noflash"} << ""
        << 1;
    QTest::newRow("muted") << "grp-fire" << false << "muted"
                           << QStringList {"file i-1", "full i-1 fire.png at 249,249"} << "" << 1;
    QTest::newRow("unknown group is dropped")
        << "grp-none" << false << "" << QStringList {} << "Invalid Alert Type grp-none" << 0;
    QTest::newRow("silent group turns the dot red and nothing else")
        << "grp-silent" << false << "" << QStringList {"red dot"}
        << "Silent alert received Sent as grp-silent" << 0;
    QTest::newRow("mini popup") << "grp-fire" << true << ""
                                << QStringList {"sound fire.wav", "mini i-1"} << "" << 0;
    QTest::newRow("flood mode never flashes")
        << "grp-fire" << false << "flood"
        << QStringList {"sound fire.wav", "file i-1",
                        "full i-1 fire.png at 249,249 noflash killable"}
        << "" << 1;
    QTest::newRow("flood without popups records, files and sounds")
        << "grp-fire" << false << "flood nopopup" << QStringList {"sound fire.wav", "file i-1"}
        << "" << 1;
}

void AlertDispatcherTest::outcomes()
{
    QFETCH(QString, groupid);
    QFETCH(bool, mini);
    QFETCH(QString, flags);
    QFETCH(QStringList, calls);
    QFETCH(QString, logged);
    QFETCH(int, recorded);
    svar::np_us.setValue(uset::muted, flags.contains("muted"));
    svar::np_us.setValue(uset::flashing, !flags.contains("steady"));
    svar::FloodModeOn = flags.contains("flood");
    svar::floodNoPopup = flags.contains("nopopup");

    LogCapture log;
    dispatch(alertOf("i-1", groupid), mini);
    QCOMPARE(receivers.take(), calls);
    QCOMPARE(dispatcher->activeAlerts().size(), recorded);
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.text()));
    if (recorded)
        QCOMPARE(dispatcher->activeAlerts().first().sitename, QString("North Campus"));
}

void AlertDispatcherTest::duplicateInOtherCaseIsShownOnce()
{
    dispatch(alertOf("5e0a6c1d-abcd", "grp-fire"));
    QCOMPARE(receivers.take().size(), 3);
    dispatch(alertOf("5E0A6C1D-ABCD", "grp-fire"));
    dispatch(alertOf("5e0a6c1d-abcd", "grp-fire"), true);
    QCOMPARE(receivers.take(), QStringList());
    QCOMPARE(dispatcher->activeAlerts().size(), 1);
    QCOMPARE(dispatcher->cascade().positions().size(), 1);
}

// Nothing tells two alerts without an id apart: each is shown.
void AlertDispatcherTest::alertsWithoutAnIdAreNeverDuplicates()
{
    dispatch(alertOf("", "grp-medical"));
    dispatch(alertOf("", "grp-medical"));
    dispatcher->replaceActiveAlerts({alertOf("", "grp-medical")});
    dispatch(alertOf("", "grp-medical"));
    QCOMPARE(receivers.take().filter("full ").size(), 3);
}

// The server's active alerts may be more than the history lists: each of
// them is a duplicate, the history holds the first five, and an alert
// recorded later is filtered too.
void AlertDispatcherTest::everyActiveAlertIsADuplicateButFiveAreListed()
{
    QList<alert_info> server;
    for (int i = 1; i <= 7; ++i)
        server << alertOf(QString("a-%1").arg(i), "grp-fire");
    dispatcher->replaceActiveAlerts(server);
    QCOMPARE(dispatcher->activeAlerts().size(), 5);
    QCOMPARE(dispatcher->activeAlerts().last().initid, QString("a-5"));

    dispatch(alertOf("A-7", "grp-fire"));
    dispatch(alertOf("a-8", "grp-fire"));
    dispatch(alertOf("a-8", "grp-fire"));
    QCOMPARE(receivers.take(),
             QStringList({"sound fire.wav", "file a-8", "full a-8 fire.png at 249,249"}));
    QCOMPARE(dispatcher->activeAlerts().size(), 5);

    dispatcher->replaceActiveAlerts({alertOf("a-9", "grp-fire")});
    QCOMPARE(dispatcher->activeAlerts().size(), 1);
    dispatch(alertOf("a-8", "grp-fire"));
    QCOMPARE(receivers.take().size(), 3);
}

void AlertDispatcherTest::miniPopupRecordsNothingUntilClicked()
{
    dispatch(alertOf("i-a", "grp-fire"), true);
    dispatch(alertOf("i-b", "grp-fire"), true);
    QCOMPARE(receivers.take(),
             QStringList({"sound fire.wav", "mini i-a", "sound fire.wav", "mini i-b"}));
    QVERIFY(dispatcher->activeAlerts().isEmpty());
    QVERIFY(dispatcher->cascade().positions().isEmpty());

    // The mini popup hands its alert back as a full one: sounded again,
    // recorded, filed and shown.
    receivers.minis.at(1)(alertOf("i-b", "grp-fire"), false);
    QCOMPARE(receivers.take(),
             QStringList({"sound fire.wav", "file i-b", "full i-b fire.png at 249,249"}));
    receivers.minis.at(0)(alertOf("i-a", "grp-fire"), false);
    QCOMPARE(receivers.take(),
             QStringList({"sound fire.wav", "file i-a", "full i-a fire.png at 274,274"}));
    QCOMPARE(dispatcher->activeAlerts().size(), 2);
    // A second click on an alert already shown in full is a duplicate.
    receivers.minis.at(0)(alertOf("i-a", "grp-fire"), false);
    QCOMPARE(receivers.take(), QStringList());
}

void AlertDispatcherTest::miniClickAfterTheDispatcherWentDoesNothing()
{
    dispatch(alertOf("i-a", "grp-fire"), true);
    receivers.take();
    dispatcher.reset();
    receivers.minis.at(0)(alertOf("i-a", "grp-fire"), false);
    QCOMPARE(receivers.take(), QStringList());
}

void AlertDispatcherTest::historyGetsTheWholeList()
{
    dispatch(alertOf("i-1", "grp-medical"));
    dispatcher->setHistoryOpen(true);
    dispatch(alertOf("i-2", "grp-medical"));
    dispatcher->setHistoryOpen(false);
    dispatch(alertOf("i-3", "grp-medical"));
    QCOMPARE(receivers.take(),
             QStringList({"file i-1", "full i-1 medical.png at 249,249", "history i-1,i-2",
                          "file i-2", "full i-2 medical.png at 274,274", "file i-3",
                          "full i-3 medical.png at 299,299"}));

    // The history query replaces the list; it is the duplicate filter too.
    alert_info fromServer = alertOf("i-9", "grp-medical");
    dispatcher->replaceActiveAlerts({fromServer});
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
    QCOMPARE(receivers.take(), QStringList({"file i-4", "full i-4 medical.png at 299,299"}));
    QCOMPARE(dispatcher->cascadeAlertPopup(QRect(0, 0, 300, 100)), QPoint(324, 324));
}

void AlertDispatcherTest::preferencesAreReadWhenTheAlertArrives()
{
    dispatch(alertOf("i-1", "grp-fire"));
    svar::np_us.setValue(uset::muted, true);
    svar::np_us.setValue(uset::flashing, false);
    dispatch(alertOf("i-2", "grp-fire"));
    QCOMPARE(receivers.take(),
             QStringList({"sound fire.wav", "file i-1", "full i-1 fire.png at 249,249", "file i-2",
                          "full i-2 fire.png at 274,274 noflash"}));
}

void AlertDispatcherTest::refusedFileNamesAreLogged()
{
    LogCapture log;
    dispatch(alertOf("i-1", "grp-odd"));
    QVERIFY(log.contains("Refusing a file name that is not a plain file name: ../odd.wav"));
    QCOMPARE(receivers.take(), QStringList({"file i-1", "full i-1 odd.png at 249,249"}));
}

QTEST_GUILESS_MAIN(AlertDispatcherTest)
#include "test_alertdispatcher.moc"
