/*
 * Drives windows through key events sent to whichever widget has the focus, then checks where the
 * focus went and which signals came out. A test builds its window, waits until it is active and
 * only then reads the focus, because without an active window Qt reports no focus widget. Data
 * functions hold key sequences as lists of names, which pressAll sends one after the other. Sites
 * and locations come from the svar globals, filled before each row and reset after it.
 */
#include "alerts/alert_mini_popup.h"
#include "alerts/error_popup.h"
#include "alerts/history.h"
#include "bar/sendalert.h"
#include "core/svar.h"
#include "settings/about.h"
#include "settings/advanced_options.h"
#include "settings/settings.h"
#include "testenv.h"
#include "widgetfind.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using Dialog = Owned<settings>;

namespace {

// A key as the keyboard gives it: to the widget with the focus.
void press(Qt::Key key)
{
    // Looked up afresh for each key, since the key before may have moved the focus. A failed check
    // returns from this helper alone, not from the calling test.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "nothing has the focus");
    QTest::keyClick(focus, key);
}

// Keys named as in the tables: "Tab", "Down", "Up", "Space", "Return".
void pressAll(const QStringList &keys)
{
    // Built once, on the first call. "Return" and "Enter" are different keys to Qt, the second
    // being the one on the number pad, so both are listed.
    static const QMap<QString, Qt::Key> byName
        = {{"Tab", Qt::Key_Tab},     {"Down", Qt::Key_Down},     {"Up", Qt::Key_Up},
           {"Space", Qt::Key_Space}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}};
    for (const QString &key : keys) {
        // QMap::value would turn an unknown name into a default key code without complaint, so a
        // misspelt table entry is reported here by its name.
        QVERIFY2(byName.contains(key), qPrintable(key));
        press(byName.value(key));
    }
}

// Gives an empty string when nothing has the focus, so a comparison fails with a readable message
// instead of following a null pointer.
QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

// Showing alone is not enough: the window must be active before focusWidget returns anything. The
// result is false once Qt's default waiting time has passed, so callers wrap it in QVERIFY.
bool showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

} // namespace

// The cards and dialogs used with the keyboard alone, on the real windows:
// where the focus starts, where Tab takes it, and what Return and Escape do.
class KeyboardTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cardOpensOnItsContent_data();
    void cardOpensOnItsContent();
    void login_data();
    void login();
    void location_data();
    void location();
    void escapeKeepsTheCard();
    void advancedOptions_data();
    void advancedOptions();
    void sendAlert();
    void historyWindow();
    void popups();
    void aboutNotice();

private:
    TestEnv env;
};

void KeyboardTest::init()
{
    env.resetStores();
    svar::sites
        = {{"s1", "Headquarters", "10.0.0.1:9000"}, {"s2", "North Campus", "10.0.0.2:9000"}};
    svar::locations
        = {{"l1", "Front Desk", "s1"}, {"l2", "Server Room", "s1"}, {"l3", "Library", "s2"}};
    svar::current_site = svar::sites.at(0);
    // Entry 1 is l2, which lies in the current site s1. The "preselected kept" row needs such a
    // matching pair, because it presses OK without choosing anything.
    svar::current_location = svar::locations.at(1);
}

// Qt Test calls this after a failed row as well, so the next one does not start from changed
// globals.
void KeyboardTest::cleanup()
{
    svar::reset();
}

// Pairs a card number, as the settings constructor takes it, with the object name of the widget
// expected to have the focus. Card 4 appears twice because a configured exit password moves the
// start from the NO button to the password field.
void KeyboardTest::cardOpensOnItsContent_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<bool>("exitPassword");
    QTest::addColumn<QString>("focus");
    QTest::newRow("user options") << 0 << false << "chkSmallNote";
    QTest::newRow("location changed") << 3 << false << "btnResetLocation";
    QTest::newRow("exit") << 4 << false << "btnExitNo";
    QTest::newRow("exit with password") << 4 << true << "txtPasswordBox";
    QTest::newRow("location") << 5 << false << "cmbSites";
    QTest::newRow("fatal") << 6 << false << "btnExitNo_2";
    QTest::newRow("logged in elsewhere") << 7 << false << "alreadyLoggedIn_Dismiss";
    QTest::newRow("automatic login failed") << 9 << false << "autoLoginFail_Dismiss";
    QTest::newRow("update without permission") << 11 << false << "NewUpdateNo_dismiss";
    QTest::newRow("update") << 12 << false << "updateNotNow";
    QTest::newRow("advanced password") << 15 << false << "txtPasswordBox2";
    QTest::newRow("login") << 17 << false << "txtCUser";
}

// Not on the close button of the title bar, which Tab reaches last.
void KeyboardTest::cardOpensOnItsContent()
{
    QFETCH(int, card);
    QFETCH(bool, exitPassword);
    QFETCH(QString, focus);
    if (exitPassword)
        svar::exitPassword = QStringLiteral("secret");
    Dialog d(nullptr, card);
    // The location card gets its site list from this call and not from the constructor; neither a
    // forced choice nor the warning card is asked for here.
    if (card == 5)
        d->populateDropDowns(svar::current_site.id, false, false);
    QVERIFY(showActive(d.get()));
    QCOMPARE(focusName(), focus);
}

// The keys start from the password field, where login() has just typed. One Tab leads to the
// customer field and a second to the remember box, which Space ticks; two more reach OK. The last
// row makes the same four steps without Space, so remember stays false.
void KeyboardTest::login_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("remember");
    QTest::newRow("Return in the last field") << QStringList({"Tab", "Return"}) << false;
    QTest::newRow("Return on OK") << QStringList({"Tab", "Tab", "Space", "Tab", "Tab", "Return"})
                                  << true;
    QTest::newRow("Enter on OK") << QStringList({"Tab", "Tab", "Tab", "Tab", "Enter"}) << false;
}

void KeyboardTest::login()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, remember);
    // Stored before the dialog is built, because the card takes its customer field from here. That
    // is why no row types a customer ID and "ACME" still arrives in the signal.
    svar::np_ss.setValue(gset::custID, QStringLiteral("ACME"));
    Dialog d(nullptr, 17);
    QVERIFY(showActive(d.get()));
    QSignalSpy result(d.get(), &settings::c_loginResult);
    QTest::keyClicks(QApplication::focusWidget(), "ann");
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), QString("txtCPass"));
    QTest::keyClicks(QApplication::focusWidget(), "pw");
    pressAll(keys);
    QCOMPARE(result.count(), 1);
    const QList<QVariant> args = result.first();
    // The first argument is 0 for a submitted login; the cancel button of this card sends 1.
    QCOMPARE(args.at(0).toInt(), 0);
    QCOMPARE(args.at(1).toString(), QString("ann"));
    QCOMPARE(args.at(2).toString(), QString("pw"));
    QCOMPARE(args.at(3).toString(), QString("ACME"));
    QCOMPARE(args.at(4).toBool(), remember);
}

// In the first row two Downs go from no site to index 0 and then 1, which is s2; Down in the next
// box picks l3. Two Tabs then pass the remember box and land on OK.
void KeyboardTest::location_data()
{
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("remembered");
    // Forced: no site is selected and CANCEL is off, so Tab skips it.
    QTest::newRow("forced, second site")
        << true << QStringList({"Down", "Down", "Tab", "Down", "Tab", "Tab", "Return"}) << "s2"
        << "l3" << false;
    // Down selects s1, whose list preselects the current location l2 at index 1, so Up moves to l1
    // at index 0. Space then ticks the remember box.
    QTest::newRow("forced, other location, remembered")
        << true << QStringList({"Down", "Tab", "Up", "Tab", "Space", "Tab", "Return"}) << "s1"
        << "l1" << true;
    // CANCEL is on here and takes a stop of its own, so OK is four Tabs from the site list:
    // locations, remember box, CANCEL, OK.
    QTest::newRow("preselected kept")
        << false << QStringList({"Tab", "Tab", "Tab", "Tab", "Return"}) << "s1"
        << "l2" << false;
}

void KeyboardTest::location()
{
    QFETCH(bool, forced);
    QFETCH(QStringList, keys);
    QFETCH(QString, site);
    QFETCH(QString, place);
    QFETCH(bool, remembered);
    Dialog d(nullptr, 5);
    d->populateDropDowns(svar::current_site.id, forced, false);
    QVERIFY(showActive(d.get()));
    QSignalSpy chosen(d.get(), &settings::LocationSet);
    QCOMPARE(focusName(), QString("cmbSites"));
    pressAll(keys);
    QCOMPARE(chosen.count(), 1);
    // The leading colons are needed: the fetched variable site hides the type of that name, and
    // this class's own location() hides the other.
    QCOMPARE(chosen.first().at(0).value<::site>().id, site);
    QCOMPARE(chosen.first().at(1).value<::location>().id, place);
    QCOMPARE(svar::np_us.text(uset::rememberedLocation).isEmpty(), !remembered);
}

// Escape closes no card, wherever the focus is.
void KeyboardTest::escapeKeepsTheCard()
{
    Dialog d(nullptr, 17);
    QVERIFY(showActive(d.get()));
    QSignalSpy result(d.get(), &settings::c_loginResult);
    // From the user name to OK the login card has six stops, as the login rows show, and the title
    // bar's close button makes seven. Escape is tried at each before Tab moves on.
    for (int i = 0; i < 7; ++i) {
        press(Qt::Key_Escape);
        QVERIFY(d->isVisible());
        press(Qt::Key_Tab);
    }
    QCOMPARE(result.count(), 0);
}

// Both rows tick the first box with Space and differ in how they leave the window, so a value in
// the store can come from SAVE alone.
void KeyboardTest::advancedOptions_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("written");
    QTest::newRow("Escape cancels") << QStringList({"Space"}) << false;
    QTest::newRow("SAVE by Return") << QStringList({"Space"}) << true;
}

void KeyboardTest::advancedOptions()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, written);
    Owned<advanced_options> window(nullptr);
    QVERIFY(showActive(window.get()));
    QSignalSpy closed(window.get(), &advanced_options::closed);
    QCOMPARE(focusName(), QString("chkDefaultAutoLogin"));
    pressAll(keys);
    // The limit of ten Tabs ends the search if the button can never get the focus.
    if (written) {
        // Past the boxes and CANCEL.
        for (int i = 0; i < 10 && focusName() != "btnAdvOK"; ++i)
            press(Qt::Key_Tab);
        press(Qt::Key_Return);
    } else {
        press(Qt::Key_Escape);
    }
    QCOMPARE(closed.count(), 1);
    // flag() alone could not tell a stored false from a missing key; contains() shows that Escape
    // wrote nothing.
    QCOMPARE(svar::np_ss.contains(gset::AutoLogin), written);
    QCOMPARE(svar::np_ss.flag(gset::AutoLogin), written);
}

void KeyboardTest::sendAlert()
{
    alert_group group;
    group.id = QStringLiteral("grp-fire");
    group.name = QStringLiteral("Fire");
    Owned<sendalert> dialog(nullptr, group, QPixmap());
    QVERIFY(showActive(dialog.get()));
    QCOMPARE(focusName(), QString("txtDetails"));
    QTest::keyClicks(QApplication::focusWidget(), "Smoke");
    QStringList order;
    // Four Tabs make a full round back to the text field. Tab has to move on from there instead of
    // being typed, which the unchanged "Smoke" confirms.
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        order << focusName();
    }
    QCOMPARE(order, QStringList({"btnSetLoc", "btnSend", "btnCancel", "txtDetails"}));
    QCOMPARE(dialog.child<QPlainTextEdit>("txtDetails")->toPlainText(), QString("Smoke"));

    QSignalSpy setLocation(dialog.get(), &sendalert::RequestSetLoc);
    // The round ended on the text field, so one Tab reaches btnSetLoc. Return there leaves the
    // dialog open with the focus in place, and two further Tabs pass btnSend to btnCancel.
    press(Qt::Key_Tab);
    press(Qt::Key_Return);
    QCOMPARE(setLocation.count(), 1);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), QString("btnCancel"));
    press(Qt::Key_Return);
    // The deletion may wait for the event loop, which QTRY_VERIFY keeps running while it checks.
    QTRY_VERIFY(!dialog.alive());
}

void KeyboardTest::historyWindow()
{
    alert_info alert;
    alert.initid = QStringLiteral("i-1");
    alert.alertgroupname = QStringLiteral("Fire Alert");
    Owned<history> window(nullptr);
    // One alert fills just the first row, so its detail button is the first stop and, after it,
    // the close button is next.
    window->populate({alert});
    QVERIFY(showActive(window.get()));
    QCOMPARE(focusName(), QString("e1_detail"));
    QSignalSpy opened(window.get(), &history::oldAlert);
    press(Qt::Key_Return);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().first().value<alert_info>().initid, QString("i-1"));
    press(Qt::Key_Tab); // the empty rows' buttons are off
    QCOMPARE(focusName(), QString("pushButton"));
    press(Qt::Key_Return);
    QTRY_VERIFY(!window.alive());
}

void KeyboardTest::popups()
{
    Owned<error_popup> error(nullptr, QStringLiteral("Not responding"));
    QVERIFY(showActive(error.get()));
    QCOMPARE(focusName(), QString("pushButton"));
    press(Qt::Key_Return);
    QVERIFY(!error->isVisible());

    alert_info alert;
    alert.initid = QStringLiteral("i-2");
    Owned<alert_mini_popup> mini(nullptr, alert);
    // The signal carries the alert that was shown, so the receiver can tell which one to open.
    QSignalSpy opened(mini.get(), &alert_mini_popup::MiniAlertClosed);
    QVERIFY(showActive(mini.get()));
    press(Qt::Key_Return);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().first().value<alert_info>().initid, QString("i-2"));
    QTRY_VERIFY(!mini.alive());

    Owned<alert_mini_popup> notice(nullptr, alert_info());
    notice->messageOnly(QStringLiteral("Alerts received while offline"));
    QSignalSpy gone(notice.get(), &QObject::destroyed);
    QVERIFY(showActive(notice.get()));
    press(Qt::Key_Space);
    // Expected right after the key, while the object may still exist. Its destructor emits the
    // signal again later, hence a lower bound and not an exact count.
    QVERIFY(gone.count() >= 1);
    QTRY_VERIFY(!notice.alive());
}

void KeyboardTest::aboutNotice()
{
    // The notice deletes itself when closed. QPointer turns null at that moment, where a plain
    // pointer would dangle.
    QPointer<about> notice = new about(nullptr, QStringLiteral("/var/log/jorvessen/client.log"));
    QVERIFY(showActive(notice));
    for (int i = 0; i < 3 && focusName() != "btnClose"; ++i)
        press(Qt::Key_Tab);
    QCOMPARE(focusName(), QString("btnClose"));
    press(Qt::Key_Return);
    QTRY_VERIFY(!notice);
}

// Supplies main() with a QApplication, which widgets and focus need. The moc include follows
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(KeyboardTest)

#include "test_keyboard.moc"
