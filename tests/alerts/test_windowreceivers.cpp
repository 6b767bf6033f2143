/*
 * Runs WindowReceivers on real widgets, first alone and then as the receiving end of an
 * AlertDispatcher. init() builds a fresh window, dot and receivers for each test, with a position
 * function that returns one fixed point, and cleanup() takes the window down again. In the
 * dispatch tests alerts enter through incomingAlert() or HistoryLogQuery() and come out as popups
 * on the window; a click on a mini popup or on the notice leads back into the dispatcher. Sites,
 * locations, groups and cache files are set up once in initTestCase() and shared by the tests.
 */
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/alertdispatcher.h"
#include "alerts/soundplayer.h"
#include "alerts/windowreceivers.h"
#include "core/paths.h"
#include "core/svar.h"
#include "logcapture.h"
#include "testenv.h"
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QtTest>
#include <memory>

namespace {

alert_info alertOf(const QString &initid, const QString &groupid = "grp-fire")
{
    alert_info a;
    a.initid = initid;
    a.alertid = "al-" + initid;
    a.alertgroupid = groupid;
    a.alertgroupname = "Fire";
    a.clientname = "Bob Hansen";
    // No site is set here: dispatchIntoCascadedPopups() expects the dispatcher to find "North
    // Campus" by way of this location.
    a.locationid = "loc-n-lab";
    a.message = "Smoke in the east stairwell";
    return a;
}

QImage imageOf(const QString &resource)
{
    // Pixmaps cannot be compared by content, so the tests compare images. The argument may be a
    // resource or the path of a file.
    return QPixmap(resource).toImage();
}

void dropDeleted()
{
    // No event loop runs inside a test body, so the pending deletions have to be delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The receivers on real widgets, offscreen: the status dot, the mini popup
// beside the bar, the full popup and its dismissal, and the whole dispatch
// of alerts into cascaded popups.
class WindowReceiversTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void silentAlertTurnsTheDotRed();
    void miniPopupBesideTheBarHandsItsAlertBack();
    void fullPopup_data();
    void fullPopup();
    void killPopupsDismissesOnlyFloodPopups();
    void screensOfTheWindow();
    void historyGoesToTheWindowsFunction();
    void dispatchIntoCascadedPopups();
    void clickedMiniPopupOpensTheFullPopup();
    void missedAlertsThroughTheNotice();

private:
    QList<alert_popup *> openPopups() const;

    TestEnv env;
    // Owns the widgets created under it. The dot is one of them, so its pointer is stale from
    // cleanup() until the next init().
    std::unique_ptr<QWidget> window;
    QLabel *dot = nullptr;
    WindowReceivers *receivers = nullptr;
    QList<QSize> positionAsked;
    QStringList hooks;
};

void WindowReceiversTest::initTestCase()
{
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(0xd8, 0x43, 0x15));
    QVERIFY(icon.save(paths::cacheDirectory() + "fire.png"));
    QFile sound(paths::cacheDirectory() + "fire.wav");
    QVERIFY(sound.open(QIODevice::WriteOnly));
    // Text under a sound file's name: the "not an image" row uses it as an icon that exists but
    // cannot be decoded.
    sound.write("RIFF, not a picture");
    svar::sites = {{"site-north", "North Campus", "127.0.0.1:18501"}};
    svar::locations = {{"loc-n-lab", "Laboratory", "site-north"}};
    svar::groups = {alert_group {"grp-fire", "Fire", "fire.png", ""}};
}

void WindowReceiversTest::init()
{
    env.resetStores();
    // Set after resetStores(), so the reset cannot undo it. fullPopup() expects a popup to flash
    // unless its noFlash argument forbids it.
    svar::np_us.setValue(uset::flashing, true);
    svar::FloodModeOn = false;
    window = std::make_unique<QWidget>();
    window->setGeometry(600, 500, 183, 37);
    dot = new QLabel(window.get());
    dot->setPixmap(QPixmap(":/icons/greenDot.png"));
    positionAsked.clear();
    hooks.clear();
    receivers = new WindowReceivers(
        window.get(), dot,
        [this](int w, int h) {
            positionAsked << QSize(w, h);
            return QPoint(483, 463);
        },
        paths::cacheDirectory(),
        [this](const QList<alert_info> &active) {
            hooks << QStringLiteral("history %1").arg(active.size());
        });
    // The file of saved alerts outlives a test, and dispatchIntoCascadedPopups() expects just its
    // own ids in it. It has to be gone before a test builds its dispatcher.
    QFile::remove(AlertFile::defaultPath());
    window->show();
}

void WindowReceiversTest::cleanup()
{
    // The window goes first and takes its child widgets along; deletions still pending after that
    // are delivered here and not in the middle of the next test.
    window.reset();
    dropDeleted();
}

QList<alert_popup *> WindowReceiversTest::openPopups() const
{
    QList<alert_popup *> out;
    for (alert_popup *p : window->findChildren<alert_popup *>()) {
        // A dismissed popup remains a child of the window until its deferred deletion runs, so
        // children alone would count too many.
        if (p->isVisible())
            out << p;
    }
    return out;
}

void WindowReceiversTest::silentAlertTurnsTheDotRed()
{
    receivers->showSilentAlert();
    QCOMPARE(dot->pixmap(Qt::ReturnByValue).toImage(), imageOf(":/icons/redDot.png"));
    QVERIFY(window->findChildren<QDialog *>().isEmpty());
    QVERIFY(window->findChildren<alert_mini_popup *>().isEmpty());
}

void WindowReceiversTest::miniPopupBesideTheBarHandsItsAlertBack()
{
    QStringList handedBack;
    receivers->showMiniPopup(alertOf("i-1"),
                             [&](const alert_info &alert) { handedBack << alert.initid; });
    const auto minis = window->findChildren<alert_mini_popup *>();
    QCOMPARE(minis.size(), 1);
    QPointer<alert_mini_popup> mini = minis.first();
    QVERIFY(mini->isVisible());
    QCOMPARE(positionAsked, QList<QSize>({QSize(300, 61)}));
    QCOMPARE(mini->pos(), QPoint(483, 463));
    // Showing the popup must not hand the alert back by itself; that waits for the click.
    QVERIFY(handedBack.isEmpty());
    QTest::mouseClick(mini.data(), Qt::LeftButton);
    QCOMPARE(handedBack, QStringList({"i-1"}));
    dropDeleted();
    QVERIFY(mini.isNull());
}

void WindowReceiversTest::fullPopup_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("noFlash");
    QTest::addColumn<bool>("imageMissing");
    QTest::newRow("flashing, with icon") << "fire.png" << false << false;
    QTest::newRow("noFlash") << "fire.png" << true << false;
    QTest::newRow("icon missing from the cache") << "gone.png" << false << true;
    // A file that is no picture has to end like a missing one: a line in the log and the built-in
    // icon on the popup.
    QTest::newRow("not an image") << "fire.wav" << false << true;
}

void WindowReceiversTest::fullPopup()
{
    QFETCH(QString, icon);
    QFETCH(bool, noFlash);
    QFETCH(bool, imageMissing);
    const QString path = icon.isEmpty() ? QString() : paths::cacheDirectory() + icon;
    QList<QRect> placed;
    LogCapture log;
    QObject *shown
        = receivers->showFullPopup(alertOf("i-1"), path, noFlash, false, [&](const QRect &r) {
              placed << r;
              return QPoint(130, 185);
          });
    auto *popup = qobject_cast<alert_popup *>(shown);
    QVERIFY(popup);
    QCOMPARE(popup->parentWidget(), window.get());
    QVERIFY(popup->isVisible());
    QCOMPARE(placed.size(), 1);
    // The place is asked for with the size the popup really has, since a wrong size would put it
    // off centre.
    QCOMPARE(placed.first().size(), popup->size());
    QCOMPARE(popup->pos(), QPoint(130, 185));
    QCOMPARE(popup->isFlashing(), !noFlash);
    QCOMPARE(log.contains("Unable to load image"), imageMissing);
    // Never a black frame: the built-in icon stands in for one that fails.
    const QImage shownIcon
        = popup->findChild<QLabel *>("alertIcon")->pixmap(Qt::ReturnByValue).toImage();
    // Images of different sizes are never equal, so this also requires that the label holds the
    // icon unscaled.
    QCOMPARE(shownIcon, imageMissing ? imageOf(":/icons/icon.png") : imageOf(path));
    QVERIFY(!popup->findChild<QFrame *>("frame")->styleSheet().contains("#000000"));
}

void WindowReceiversTest::killPopupsDismissesOnlyFloodPopups()
{
    auto place = [](const QRect &) { return QPoint(0, 0); };
    // The popup that has to close is opened with both flags true, the one that has to stay with
    // both false.
    QPointer<QObject> flood
        = receivers->showFullPopup(alertOf("i-1"), QString(), true, true, place);
    QPointer<QObject> ordinary
        = receivers->showFullPopup(alertOf("i-2"), QString(), false, false, place);
    int announced = 0;
    connect(flood, &QObject::destroyed, this, [&]() { ++announced; });
    emit receivers->KillPopups();
    // The signal arrives during KillPopups, while the object itself waits for dropDeleted(). The
    // same count at the end shows that the real deletion is not announced a second time.
    QCOMPARE(announced, 1);
    dropDeleted();
    QVERIFY(flood.isNull());
    QVERIFY(!ordinary.isNull());
    QVERIFY(qobject_cast<QWidget *>(ordinary.data())->isVisible());
    QCOMPARE(announced, 1);
}

void WindowReceiversTest::screensOfTheWindow()
{
    const AlertCascade::Screens screens = receivers->screens();
    // The first is the whole screen, the second the part that panels and docks leave free.
    QCOMPARE(screens.primary, QGuiApplication::primaryScreen()->geometry());
    QCOMPARE(screens.available, QGuiApplication::primaryScreen()->availableGeometry());
}

void WindowReceiversTest::historyGoesToTheWindowsFunction()
{
    receivers->refreshHistory({alertOf("i-1"), alertOf("i-2")});
    QCOMPARE(hooks, QStringList({"history 2"}));
    WindowReceivers bare(
        window.get(), dot, [](int, int) { return QPoint(); }, paths::cacheDirectory());
    // These receivers were built without a history function, so the test passes if the call simply
    // returns.
    bare.refreshHistory({alertOf("i-1")});
}

void WindowReceiversTest::dispatchIntoCascadedPopups()
{
    AlertDispatcher dispatcher(receivers, [this]() { return receivers->screens(); });
    LogCapture log;
    for (const QString &id : {"i-1", "i-2", "i-3"})
        dispatcher.incomingAlert(alertOf(id), false);
    QList<alert_popup *> popups = openPopups();
    QCOMPARE(popups.size(), 3);
    const QSize size = popups.first()->size();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The first popup is centred, with an integer division before half its size is taken off. On a
    // screen 800 wide with a popup 300 wide, (0 + 799) / 2 = 399 and 399 - 150 = 249.
    const QPoint first(int((screen.left() + screen.right()) / 2 - size.width() * 0.5),
                       int((screen.top() + screen.bottom()) / 2 - size.height() * 0.5));
    QList<QPoint> positions;
    for (alert_popup *p : popups)
        positions << p->pos();
    // The cascade moves right by 25 for each popup, so sorting by x makes the check independent of
    // the order in which the children are found.
    std::sort(positions.begin(), positions.end(),
              [](const QPoint &a, const QPoint &b) { return a.x() < b.x(); });
    QCOMPARE(positions, QList<QPoint>({first, first + QPoint(25, 25), first + QPoint(50, 50)}));
    // The loaded list begins with an empty entry, followed by the ids in order of arrival.
    QCOMPARE(dispatcher.missedAlerts().file().LoadAlerts(), QStringList({"", "i-1", "i-2", "i-3"}));

    // Dismissing the first frees the last position: the next alert opens there.
    for (alert_popup *p : popups) {
        if (p->pos() == first)
            p->dismiss();
    }
    QVERIFY(log.contains("Alert popup closed"));
    dropDeleted();
    dispatcher.incomingAlert(alertOf("i-4"), false);
    positions.clear();
    for (alert_popup *p : openPopups())
        positions << p->pos();
    // The third popup still stands at +50 and the new one joins it there, hence two. The cascade
    // holds three positions for the three open popups, while the dismissed alert stays active and
    // makes four.
    QCOMPARE(positions.count(first + QPoint(50, 50)), 2);
    QCOMPARE(dispatcher.cascade().positions().size(), 3);
    QCOMPARE(dispatcher.activeAlerts().size(), 4);
    QCOMPARE(dispatcher.activeAlerts().last().sitename, QString("North Campus"));
}

void WindowReceiversTest::clickedMiniPopupOpensTheFullPopup()
{
    AlertDispatcher dispatcher(receivers, [this]() { return receivers->screens(); });
    // True asks for a mini popup; the test above passes false and gets full ones.
    dispatcher.incomingAlert(alertOf("i-1"), true);
    dispatcher.incomingAlert(alertOf("i-2"), true);
    QVERIFY(openPopups().isEmpty());
    QCOMPARE(dispatcher.activeAlerts().size(), 2);
    const auto minis = window->findChildren<alert_mini_popup *>();
    QCOMPARE(minis.size(), 2);
    QTest::mouseClick(minis.at(1), Qt::LeftButton);
    QCOMPARE(openPopups().size(), 1);
    QVERIFY(openPopups()
                .first()
                ->findChild<QTextEdit *>("AlertBox")
                ->toPlainText()
                .contains("Smoke in the east stairwell"));
    // The click sends an alert through the dispatcher again that is already active, and it must
    // not be added twice.
    QCOMPARE(dispatcher.activeAlerts().size(), 2);
    QVERIFY(minis.at(0)->isVisible());
}

// Seven missed: the notice counts them, a click opens the newest five as
// old alerts and the notice comes back for the other two.
void WindowReceiversTest::missedAlertsThroughTheNotice()
{
    AlertDispatcher dispatcher(receivers, [this]() { return receivers->screens(); });
    ActiveAlertsAnswer answer;
    answer.read = true;
    answer.request = 1;
    for (int i = 7; i >= 1; --i)
        answer.alerts << alertOf(QString("m-%1").arg(i));
    dispatcher.HistoryLogQuery(answer);
    // Looked up afresh at each use, because a click closes the notice and dropDeleted() then
    // deletes it; a kept pointer would dangle.
    auto notice = [this]() -> alert_mini_popup * {
        for (alert_mini_popup *m : window->findChildren<alert_mini_popup *>()) {
            if (m->isVisible())
                return m;
        }
        return nullptr;
    };
    QVERIFY(notice());
    QCOMPARE(notice()->findChild<QLabel *>("messageFromLabel")->text(),
             QString("7 alerts received while offline"));
    QCOMPARE(notice()->pos(), QPoint(483, 463));
    QTest::mouseClick(notice(), Qt::LeftButton);
    dropDeleted();
    const QList<alert_popup *> popups = openPopups();
    QCOMPARE(popups.size(), 5);
    for (alert_popup *p : popups)
        QVERIFY(p->findChild<QLabel *>("oldLabel")->isVisible());
    QVERIFY(notice());
    QCOMPARE(notice()->findChild<QLabel *>("messageFromLabel")->text(),
             QString("2 alerts received while offline"));
    QTest::mouseClick(notice(), Qt::LeftButton);
    dropDeleted();
    // The five popups of the first click are still open, so the remaining two make seven, with one
    // cascade position for each.
    QCOMPARE(openPopups().size(), 7);
    QVERIFY(!notice());
    QCOMPARE(dispatcher.cascade().positions().size(), 7);
}

QTEST_MAIN(WindowReceiversTest)
#include "test_windowreceivers.moc"
