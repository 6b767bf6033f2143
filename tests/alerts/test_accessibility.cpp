/*
 * Opens the client's windows one by one and asks Qt's accessibility interface for the names a
 * screen reader would say. Most tests show a window in a certain state and pass it to
 * VERIFY_NAMED, which lists the controls without a name. The popup tests also swap the
 * announcement sink for a recorder, to check what is announced and how often. initTestCase fills
 * the global sites, locations and groups that the windows are then built with, so it has to come
 * first, as Qt Test ensures.
 */
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "alerts/announcement.h"
#include "alerts/error_popup.h"
#include "alerts/history.h"
#include "bar/sendalert.h"
#include "core/paths.h"
#include "core/svar.h"
#include "session/MainWindow.h"
#include "settings/about.h"
#include "settings/advanced_options.h"
#include "settings/settings.h"
#include "testenv.h"
#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Falls back to the class name, so that a control without an object name can still be found from
// the failure message.
QString describe(QWidget *widget)
{
    const QString name = widget->objectName().isEmpty()
                             ? QString::fromLatin1(widget->metaObject()->className())
                             : widget->objectName();
    return name + " in " + widget->window()->objectName();
}

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    // A widget without an interface, or with a name of blanks only, counts as unnamed.
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

// What a screen reader meets on `window` without a name: the window
// itself, and each of its shown controls that takes the focus by Tab or is
// a button.
QStringList unnamed(QWidget *window)
{
    QStringList missing;
    if (accessibleName(window).isEmpty())
        missing << describe(window);
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // TabFocus is a single bit of the policy: StrongFocus contains it and ClickFocus does not,
        // so a field reached only by mouse is skipped unless it is a button.
        const bool control = qobject_cast<QAbstractButton *>(widget)
                             || (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
        // Controls on the hidden pages of a stack are not visible to the window and are passed
        // over, so each page needs a test row of its own.
        if (control && widget->isVisibleTo(window) && accessibleName(widget).isEmpty())
            missing << describe(widget);
    }
    return missing;
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: this way a
// failure ends the test itself and is reported at the test's own line.
#define VERIFY_NAMED(window)                                                                       \
    do {                                                                                           \
        const QStringList missing = unnamed(window);                                               \
        QVERIFY2(missing.isEmpty(), qPrintable("no accessible name: " + missing.join(", ")));      \
    } while (false)

void drawIcon(const QString &path, const QColor &colour)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    // A failed save marks the test as failed but returns only from this helper.
    QVERIFY(image.save(path));
}

// The message is left empty; a test that checks the announced description sets its own.
alert_info sampleAlert(bool chat)
{
    alert_info alert;
    alert.initid = "i-acc";
    alert.clientname = "Bob Hansen";
    alert.alertgroupid = "grp-fire";
    alert.alertgroupname = "Fire Alert";
    alert.time = "2019-03-07T14:05:00";
    alert.chat = chat;
    return alert;
}

// Every alert event the popups raise while it lives, with what Qt's
// accessibility interface of its object says: what the platform's screen
// reader bridge would be told. (The offscreen platform has no bridge, so Qt
// would pass the events to nobody.)
struct Announcements
{
    struct Seen
    {
        QObject *object;
        QString name;
        QString description;
    };
    // Static because the sink below captures nothing and can reach only static data. All instances
    // therefore share one list, which the constructor empties.
    static inline QList<Seen> alerts;

    Announcements()
    {
        alerts.clear();
        announcement::sink = [](QAccessibleEvent *event) {
            if (event->type() != QAccessible::Alert)
                return;
            QAccessibleInterface *face = event->accessibleInterface();
            // The texts are copied when the event is raised, so later changes to the popup do not
            // alter the record.
            alerts.append({event->object(), face ? face->text(QAccessible::Name) : QString(),
                           face ? face->text(QAccessible::Description) : QString()});
        };
    }
    ~Announcements() { announcement::sink = real; }

    // Initialised before the constructor's body runs, so it holds the sink that was in place
    // before the recorder; the destructor puts that one back.
    const announcement::Sink real = announcement::sink;
};

using Prepare = std::function<void(settings &)>;

} // namespace

// Lets QTest store the function type in a data column. It has to stand outside any namespace.
Q_DECLARE_METATYPE(Prepare)

// Every window of the client through Qt's accessibility interface: each
// control a user can reach has a name a screen reader can say.
class AccessibilityTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsCards_data();
    void settingsCards();
    void advancedOptions();
    void barButtonsAreTheirGroups();
    void trayMenu();
    void popups();
    void popupsAnnounceTheirAlert_data();
    void popupsAnnounceTheirAlert();
    void sendAlertPages_data();
    void sendAlertPages();
    void historyWindow_data();
    void historyWindow();
    void aboutNotice();

private:
    TestEnv env;
    // The test's own copy, from which groupSource refills the global list.
    QList<alert_group> groups;
};

void AccessibilityTest::initTestCase()
{
    svar::sites = {{"s1", "Headquarters", "127.0.0.1:9000"}};
    svar::locations = {{"l1", "Front Desk", "s1"}, {"l2", "Server Room", "s1"}};
    svar::current_site = svar::sites.first();
    svar::current_location = svar::locations.first();
    // Both hooks are replaced by functions that do nothing, so a window calling them has no effect
    // on the test process.
    settings::terminator = [](int) {};
    MainWindow::terminator = [](int) {};
    for (const char *name : {"Fire", "Medical", "Silent Panic"}) {
        alert_group group;
        group.name = name;
        // "Silent Panic" gets the id "grp-silent panic" and an icon file of that name plus ".png";
        // it is the one group marked silent.
        group.id = "grp-" + group.name.toLower();
        group.icon = group.id + ".png";
        group.silent = group.name.startsWith("Silent");
        drawIcon(paths::cacheDirectory() + group.icon, Qt::red);
        groups << group;
    }
    svar::groups = groups;
    // Stands in for the source of the groups and reports success. The captured test object lives
    // for the whole run, so the hook stays valid.
    MainWindow::groupSource = [this]() {
        svar::groups = groups;
        return true;
    };
}

void AccessibilityTest::settingsCards_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<Prepare>("prepare");
    const Prepare nothing = [](settings &) {};
    // A plain row for each of the 18 cards, 0 to 17. The rows after the loop open some of them
    // again, changed by a call on the dialog.
    for (int card = 0; card <= 17; ++card)
        QTest::addRow("card %d", card) << card << nothing;
    QTest::newRow("exit with password")
        << 4 << Prepare([](settings &d) { d.setExitWithPassword(); });
    QTest::newRow("location") << 5 << Prepare([](settings &d) {
        d.populateDropDowns(svar::current_site.id, false, false);
    });
    QTest::newRow("location forced")
        << 5
        << Prepare([](settings &d) { d.populateDropDowns(svar::current_site.id, true, false); });
    QTest::newRow("logout failed")
        << 7 << Prepare([](settings &d) { d.forceLogoutFailed("Unable to log in, try again"); });
    QTest::newRow("update forced") << 12 << Prepare([](settings &d) { d.setForcedUpdate(); });
    QTest::newRow("update failed")
        << 13 << Prepare([](settings &d) { d.updateNotOK("Hash check failed"); });
    QTest::newRow("login failed") << 17 << Prepare([](settings &d) { d.clientloginWrong(); });
}

void AccessibilityTest::settingsCards()
{
    QFETCH(int, card);
    QFETCH(Prepare, prepare);
    settings dialog(nullptr, card);
    dialog.progressPaintMs = 1;
    // Runs before show(), so the names are checked in the changed state.
    prepare(dialog);
    dialog.show();
    // Makes sure the dialog still shows the intended card; otherwise the row would check another
    // page's controls and pass for the wrong reason.
    QCOMPARE(dialog.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), card);
    VERIFY_NAMED(&dialog);
}

void AccessibilityTest::advancedOptions()
{
    advanced_options window(nullptr);
    // The receive-only group is hidden in the product; its boxes are named too.
    window.findChild<QGroupBox *>("groupBox_3")->show();
    window.show();
    VERIFY_NAMED(&window);
}

void AccessibilityTest::barButtonsAreTheirGroups()
{
    svar::FirstLogin = false;
    svar::RecvOnly = false;
    MainWindow window;
    window.dimUI();
    window.setLoadIcon(true);
    VERIFY_NAMED(&window);
    QStringList named;
    for (auto *button : window.findChildren<QPushButton *>()) {
        // The location button is no group button and is checked by itself below.
        if (button->objectName() == "btnLocation")
            continue;
        // The tooltip and the spoken name must agree, so that both kinds of user learn the same
        // thing.
        QCOMPARE(button->toolTip(), accessibleName(button));
        named << accessibleName(button);
    }
    // Compares count and order as well, so a missing, extra or misplaced button fails too.
    QCOMPARE(named, QStringList({"Fire", "Medical", "Silent Panic"}));
    QCOMPARE(accessibleName(window.findChild<QPushButton *>("btnLocation")),
             QString("Set location"));
    QCOMPARE(accessibleName(window.findChild<QLabel *>("blinkingDot")),
             QString("Connection status"));
}

void AccessibilityTest::trayMenu()
{
    MainWindow window;
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(window.menu());
    QVERIFY(menu);
    // Without this an empty menu would pass, as the loop would never run.
    QVERIFY(menu->childCount() > 0);
    // The failure message gives the position, since an entry without a name has nothing else to
    // identify it.
    for (int i = 0; i < menu->childCount(); ++i)
        QVERIFY2(!menu->child(i)->text(QAccessible::Name).isEmpty(),
                 qPrintable(QString::number(i)));
}

void AccessibilityTest::popups()
{
    error_popup error(nullptr, "Not responding");
    error.show();
    VERIFY_NAMED(&error);

    alert_mini_popup mini(nullptr, sampleAlert(false));
    mini.show();
    VERIFY_NAMED(&mini);
    // Created after the mini popup was shown, so only events from here on are recorded.
    Announcements seen;
    alert_mini_popup notice(nullptr, alert_info());
    notice.messageOnly("Alerts received while offline");
    notice.show();
    VERIFY_NAMED(&notice);
    QVERIFY(seen.alerts.isEmpty()); // not an alert

    // Both forms of the full popup, without and with chat.
    for (bool chat : {false, true}) {
        alert_popup popup(nullptr, sampleAlert(chat), QPixmap(), false, true);
        popup.show();
        VERIFY_NAMED(&popup);
    }
}

void AccessibilityTest::popupsAnnounceTheirAlert_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("full popup") << "full";
    QTest::newRow("full popup with chat") << "chat";
    QTest::newRow("mini popup") << "mini";
}

void AccessibilityTest::popupsAnnounceTheirAlert()
{
    QFETCH(QString, kind);
    alert_info alert = sampleAlert(kind == "chat");
    alert.message = "Smoke on the second floor";
    // Installed before the popup is built, so an announcement made too early, in the constructor,
    // would be caught. Being declared first, it also outlives the popup.
    Announcements seen;
    std::unique_ptr<QWidget> popup;
    if (kind == "mini")
        popup = std::make_unique<alert_mini_popup>(nullptr, alert);
    else
        popup = std::make_unique<alert_popup>(nullptr, alert, QPixmap(), false, true);
    QVERIFY(seen.alerts.isEmpty()); // nothing until it opens
    popup->show();
    QCOMPARE(seen.alerts.size(), 1);
    // The event must come from the popup itself and not from a label inside it.
    QCOMPARE(seen.alerts.first().object, popup.get());
    QCOMPARE(seen.alerts.first().name, QString("Fire Alert"));
    QCOMPARE(seen.alerts.first().description, QString("Smoke on the second floor"));
    // Hiding and showing the same popup again must not announce the alert twice.
    popup->hide();
    popup->show();
    QCOMPARE(seen.alerts.size(), 1); // once for each alert
}

void AccessibilityTest::sendAlertPages_data()
{
    QTest::addColumn<int>("page");
    // The pages are taken from the dialog's own constants, so the rows follow if these are
    // renumbered.
    for (int page : {sendalert::PrepSend, sendalert::Sending, sendalert::AlertReceived,
                     sendalert::AlertError, sendalert::AlertNotValid})
        QTest::addRow("page %d", page) << page;
}

void AccessibilityTest::sendAlertPages()
{
    QFETCH(int, page);
    sendalert dialog(nullptr, groups.first(), QPixmap());
    // The page is switched directly, so error and result pages can be checked without sending an
    // alert.
    dialog.findChild<QStackedWidget *>("alertDetail")->setCurrentIndex(page);
    dialog.show();
    VERIFY_NAMED(&dialog);
}

void AccessibilityTest::historyWindow_data()
{
    QTest::addColumn<int>("alerts");
    // With no alerts, the window and its fixed controls still need names.
    QTest::newRow("none") << 0;
    QTest::newRow("five") << 5;
}

void AccessibilityTest::historyWindow()
{
    QFETCH(int, alerts);
    history window(nullptr);
    QList<alert_info> list;
    // The entries are identical, ids included; only their number matters here.
    for (int i = 0; i < alerts; ++i)
        list << sampleAlert(false);
    window.populate(list);
    window.show();
    VERIFY_NAMED(&window);
}

void AccessibilityTest::aboutNotice()
{
    about notice(nullptr, "/var/log/jorvessen/client.log");
    notice.show();
    VERIFY_NAMED(&notice);
}

// Provides the main function with the application object that widgets need. The class is declared
// in a .cpp file, so its moc output is included after it.
QTEST_MAIN(AccessibilityTest)

#include "test_accessibility.moc"
