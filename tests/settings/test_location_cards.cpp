/*
 * Checks how the cards fill their lists, when OK becomes available, what they signal and what they
 * leave in the user settings. A test adjusts the svar globals first, then builds a dialog on a
 * card number, and for the location card open() fills and shows it. Widgets are looked up by
 * object name and worked by index changes, clicks or keys. The starting data is the same
 * throughout: s1 with two locations, s2 with one, s3 with none, and l2 in s1 as the current place.
 * Outcomes are read from widget states, from signal spies and from the u_remloc entry.
 */
#include "core/svar.h"
#include "logcapture.h"
#include "settings/settings.h"
#include "testenv.h"
#include "widgetfind.h"
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

using Dialog = Owned<settings>;

// The location card (5), the location-changed warning (3) and the exit card (4).
class LocationCardsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void locationTexts();
    void notForcedPreselects();
    void notForcedCurrentLocationMissing();
    void forced();
    void forcedNeverOffersOkWithoutSite();
    void siteChangeBack();
    void choosingThePreselectedLocation_data();
    void choosingThePreselectedLocation();
    void siteWithoutLocations();
    void emptyLists();
    void displayChanges();
    void okReportsAndRemembers_data();
    void okReportsAndRemembers();
    void rememberPrechecked_data();
    void rememberPrechecked();
    void cancel_data();
    void cancel();
    void exitWithoutPassword();
    void exitPassword_data();
    void exitPassword();
    void exitNo_data();
    void exitNo();

private:
    // A location dialog as location selection opens it.
    static void open(Dialog &d, bool forced, bool displayChanges);
    static QStringList items(QComboBox *combo);
    // Picks an entry the way a user does: opens the list and confirms the
    // entry with Return, whether or not it is already the selected one.
    static void choose(QComboBox *combo, int index);
    TestEnv env;
};

// The positions matter, since tests address entries by index: l2 is number 1 both in the whole
// list and in the list of s1.
void LocationCardsTest::init()
{
    env.resetStores();
    svar::sites = {{"s1", "Headquarters", "10.0.0.1:9000"},
                   {"s2", "North Campus", "10.0.0.2:9000"},
                   {"s3", "Empty Site", "10.0.0.3:9000"}};
    svar::locations
        = {{"l1", "Front Desk", "s1"}, {"l2", "Server Room", "s1"}, {"l3", "Library", "s2"}};
    svar::current_site = svar::sites.at(0);
    svar::current_location = svar::locations.at(1);
    // An exit password changes the texts, the field and the behaviour of card 4, so one left by an
    // earlier row would break exitWithoutPassword.
    svar::exitPassword.clear();
}

void LocationCardsTest::cleanup()
{
    svar::reset();
}

// Fills the lists before showing, so the window first appears in its final state, which may be the
// warning card. The current site's id is handed over in either mode, but a forced card selects no
// site from it.
void LocationCardsTest::open(Dialog &d, bool forced, bool displayChanges)
{
    d->populateDropDowns(svar::current_site.id, forced, displayChanges);
    d->show();
}

// Joins name and stored id as in "Library=l3", so a single comparison covers texts, ids, order and
// number of entries.
QStringList LocationCardsTest::items(QComboBox *combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i) + "=" + combo->itemData(i).toString();
    return list;
}

// Needed where the wanted entry is already selected: setCurrentIndex with the same index emits
// nothing, while confirming an entry in the open list emits activated even then.
void LocationCardsTest::choose(QComboBox *combo, int index)
{
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    // The list opens and closes with the help of the event loop. Return must not be sent before it
    // is up, nor may the caller go on before it has closed.
    QTRY_VERIFY(list->isVisible());
    list->setCurrentIndex(combo->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
}

void LocationCardsTest::locationTexts()
{
    Dialog d(nullptr, 5);
    QCOMPARE(d.child<QLabel>("label_19")->text(), QString("Please select a site:"));
    QCOMPARE(d.child<QLabel>("label_22")->text(), QString("Please select a location:"));
    QCOMPARE(d.child<QCheckBox>("chkLocationRemember")->text(), QString("Remember location"));
    QCOMPARE(d.child<QPushButton>("btnLocationOK")->text(), QString("OK"));
    QCOMPARE(d.child<QPushButton>("btnLocationCancel")->text(), QString("CANCEL"));
    Dialog warning(nullptr, 3);
    const QString text = warning.child<QLabel>("label_14")->text();
    // Just the beginning and the end of the warning are compared, which leaves the markup between
    // the two sentences open.
    QVERIFY(text.startsWith("The list of locations has been updated and your current location "
                            "is no longer valid."));
    QVERIFY(text.endsWith("<b>Please reset your location now.</b>"));
    QCOMPARE(warning.child<QPushButton>("btnResetLocation")->text(), QString("OK"));
}

void LocationCardsTest::notForcedPreselects()
{
    // Starts before the dialog exists, so messages from building and from filling it are both
    // captured.
    LogCapture log;
    Dialog d(nullptr, 5);
    open(d, false, false);
    auto *sites = d.child<QComboBox>("cmbSites");
    auto *locations = d.child<QComboBox>("cmbLocations");
    QCOMPARE(items(sites), (QStringList {"Headquarters=s1", "North Campus=s2", "Empty Site=s3"}));
    // Library is absent because its site id is s2; the location list holds the entries of the
    // selected site alone.
    QCOMPARE(items(locations), (QStringList {"Front Desk=l1", "Server Room=l2"}));
    QCOMPARE(sites->currentIndex(), 0);
    QCOMPARE(locations->currentIndex(), 1);
    QVERIFY(locations->isEnabled());
    // A preselected pair that is still valid can be confirmed at once. Once the site has been
    // changed this no longer holds, as siteChangeBack shows.
    QVERIFY(d.child<QPushButton>("btnLocationOK")->isEnabled());
    QVERIFY(d.child<QPushButton>("btnLocationCancel")->isEnabled());
    QVERIFY(d.child<QPushButton>("btnCommonCancel")->isVisible());
    QVERIFY(log.contains("Site index match 0"));
}

void LocationCardsTest::notForcedCurrentLocationMissing()
{
    svar::current_location = svar::locations.at(2); // belongs to s2, not to s1
    Dialog d(nullptr, 5);
    open(d, false, false);
    auto *locations = d.child<QComboBox>("cmbLocations");
    auto *ok = d.child<QPushButton>("btnLocationOK");
    QCOMPARE(items(locations), (QStringList {"Front Desk=l1", "Server Room=l2"}));
    // No entry of s1 has the id l3, so nothing is selected. Falling back to the first entry would
    // let the user confirm a place nobody chose.
    QCOMPARE(locations->currentIndex(), -1);
    QVERIFY(!ok->isEnabled());
    // Going from -1 to 0 is a real change of index, so the combo box signals it and OK follows.
    locations->setCurrentIndex(0);
    QVERIFY(ok->isEnabled());
}

void LocationCardsTest::forced()
{
    // Neither id occurs in the lists, as after the removal of the user's site, which leaves the
    // card nothing to preselect.
    svar::current_site = site {"gone", "Closed Site", ""};
    svar::current_location = location {"lx", "Old Room", "gone"};
    Dialog d(nullptr, 5);
    open(d, true, false);
    auto *sites = d.child<QComboBox>("cmbSites");
    auto *locations = d.child<QComboBox>("cmbLocations");
    auto *ok = d.child<QPushButton>("btnLocationOK");
    QCOMPARE(sites->currentIndex(), -1);
    // Without a site there is nothing to list, so the second box stays off until one is picked.
    QVERIFY(!locations->isEnabled());
    // A forced choice offers no way out: CANCEL is off and the title bar's button is hidden.
    QVERIFY(!d.child<QPushButton>("btnLocationCancel")->isEnabled());
    QVERIFY(!d.child<QPushButton>("btnCommonCancel")->isVisible());
    QVERIFY(!ok->isEnabled());

    // Index 1 is s2 with its single location. Picking the site opens the second box but does not
    // count as picking the location.
    sites->setCurrentIndex(1);
    QVERIFY(locations->isEnabled());
    QCOMPARE(items(locations), QStringList {"Library=l3"});
    QVERIFY(!ok->isEnabled());
    // Filling the list may have left index 0 selected, and setting 0 again would then emit
    // nothing. Passing through -1 makes the next line a change in either case.
    locations->setCurrentIndex(-1);
    locations->setCurrentIndex(0);
    QVERIFY(ok->isEnabled());

    // Escape is sent to the dialog itself and must not offer another way out of a forced choice.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    QVERIFY(d->isVisible());
}

void LocationCardsTest::forcedNeverOffersOkWithoutSite()
{
    // The current location's id survives under the first site while the
    // current site is gone: OK must still wait for a site and a location.
    svar::current_site = site {"gone", "Closed Site", ""};
    svar::current_location = svar::locations.at(0);
    Dialog d(nullptr, 5);
    open(d, true, false);
    // l1 is still a known location, so a check of the location id alone would find a match and
    // wrongly turn OK on.
    QCOMPARE(d.child<QComboBox>("cmbSites")->currentIndex(), -1);
    QVERIFY(!d.child<QPushButton>("btnLocationOK")->isEnabled());
}

void LocationCardsTest::siteChangeBack()
{
    Dialog d(nullptr, 5);
    open(d, false, false);
    auto *sites = d.child<QComboBox>("cmbSites");
    auto *locations = d.child<QComboBox>("cmbLocations");
    auto *ok = d.child<QPushButton>("btnLocationOK");
    // A new site replaces the location list and takes back the OK that was available on opening.
    sites->setCurrentIndex(1);
    QCOMPARE(items(locations), QStringList {"Library=l3"});
    QVERIFY(!ok->isEnabled());
    sites->setCurrentIndex(0);
    QCOMPARE(locations->currentIndex(), 1); // the current location, preselected
    QVERIFY(!ok->isEnabled());              // but it must be chosen again
    // Index 0 differs from the preselected 1, so a plain index change is enough here. Choosing the
    // preselected entry itself takes choose(), as in the next test.
    locations->setCurrentIndex(0);
    QVERIFY(ok->isEnabled());
}

// Both rows end on s1 with l2 preselected. The first goes from s1 to s2 and back, the second
// selects s1 on a card that began without a site.
void LocationCardsTest::choosingThePreselectedLocation_data()
{
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QList<int>>("sitePicks");
    QTest::newRow("away and back") << false << QList<int> {1, 0};
    QTest::newRow("forced card") << true << QList<int> {0};
}

void LocationCardsTest::choosingThePreselectedLocation()
{
    // The site that holds the current location preselects it; choosing that
    // same entry is the user's choice and must allow OK.
    QFETCH(bool, forced);
    QFETCH(QList<int>, sitePicks);
    Dialog d(nullptr, 5);
    open(d, forced, false);
    auto *sites = d.child<QComboBox>("cmbSites");
    auto *locations = d.child<QComboBox>("cmbLocations");
    auto *ok = d.child<QPushButton>("btnLocationOK");
    for (int pick : sitePicks)
        choose(sites, pick);
    QCOMPARE(locations->currentIndex(), 1);
    QVERIFY(!ok->isEnabled());
    // The index stays at 1, so a card listening to index changes alone would miss this choice and
    // keep OK off.
    choose(locations, 1);
    QVERIFY(ok->isEnabled());

    QSignalSpy chosen(d.get(), &settings::LocationSet);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(chosen.count(), 1);
    // The signal's second argument is the location; l2 shows that the confirmed entry is the one
    // handed on.
    QCOMPARE(chosen.first().at(1).value<location>().id, QString("l2"));
}

void LocationCardsTest::siteWithoutLocations()
{
    Dialog d(nullptr, 5);
    open(d, false, false);
    // Index 2 is s3, which no location refers to. The two entries of s1 must disappear, and OK,
    // available on opening, must go off with them.
    d.child<QComboBox>("cmbSites")->setCurrentIndex(2);
    QCOMPARE(d.child<QComboBox>("cmbLocations")->count(), 0);
    QVERIFY(!d.child<QPushButton>("btnLocationOK")->isEnabled());
}

void LocationCardsTest::emptyLists()
{
    // Cleared before the dialog is opened, because filling works from these lists.
    svar::sites.clear();
    svar::locations.clear();
    LogCapture log;
    Dialog d(nullptr, 5);
    open(d, true, false);
    QCOMPARE(d.child<QComboBox>("cmbSites")->count(), 0);
    QCOMPARE(d.child<QComboBox>("cmbLocations")->count(), 0);
    QVERIFY(!d.child<QPushButton>("btnLocationOK")->isEnabled());
    QVERIFY(!d.child<QPushButton>("btnLocationCancel")->isEnabled());
    // -1 is logged when no site matches, where notForcedPreselects sees 0 for the first entry.
    QVERIFY(log.contains("Site index match -1"));
}

void LocationCardsTest::displayChanges()
{
    Dialog d(nullptr, 5);
    open(d, true, true);
    auto *stack = d.child<QStackedWidget>("stackedWidget");
    // The dialog was built on card 5, and the flag passed to open() moved it to the warning. The
    // reset button then leads back to 5 within the same dialog.
    QCOMPARE(stack->currentIndex(), 3);
    QCOMPARE(d.child<QLabel>("lblTitle")->text(), QString("WARNING"));
    QVERIFY(!d.child<QPushButton>("btnCommonCancel")->isVisible());
    QTest::mouseClick(d.child<QPushButton>("btnResetLocation"), Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 5);
    QCOMPARE(d.child<QLabel>("lblTitle")->text(), QString("Set Location"));
    QVERIFY(!d.child<QPushButton>("btnCommonCancel")->isVisible());

    // Not forced: the warning still hides the cancel button for good.
    Dialog unforced(nullptr, 5);
    // Without the warning, an unforced card does show this button, as notForcedPreselects checks,
    // so the flag makes the difference here.
    open(unforced, false, true);
    QCOMPARE(unforced.child<QStackedWidget>("stackedWidget")->currentIndex(), 3);
    unforced.child<QPushButton>("btnResetLocation")->click();
    QVERIFY(!unforced.child<QPushButton>("btnCommonCancel")->isVisible());
}

// The stored text joins site id, site name, location id and location name with "~". Without the
// tick an empty text is expected.
void LocationCardsTest::okReportsAndRemembers_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("stored");
    QTest::newRow("remember") << true << "s2~North Campus~l3~Library";
    QTest::newRow("do not remember: clears") << false << "";
}

void LocationCardsTest::okReportsAndRemembers()
{
    QFETCH(bool, remember);
    QFETCH(QString, stored);
    // An older entry is needed to tell the outcomes apart: replaced, cleared or left untouched.
    svar::np_us.setValue("u_remloc", "s1~Headquarters~l1~Front Desk");
    // Declared before the dialog that has it as parent, so it is destroyed after it.
    QWidget opener;
    Dialog d(&opener, 5);
    open(d, false, false);
    d.child<QComboBox>("cmbSites")->setCurrentIndex(1);
    d.child<QComboBox>("cmbLocations")->setCurrentIndex(-1);
    d.child<QComboBox>("cmbLocations")->setCurrentIndex(0);
    d.child<QCheckBox>("chkLocationRemember")->setChecked(remember);

    site gotSite;
    location gotLocation;
    // A value no store would give, so a slot that never ran cannot pass for an empty entry.
    QString storedAtSignal = "unset";
    // The slot runs inside the emission, so it reads the store as a listener to LocationSet would
    // find it.
    connect(d.get(), &settings::LocationSet, this, [&](site s, location l) {
        gotSite = s;
        gotLocation = l;
        storedAtSignal = svar::np_us.text("u_remloc");
    });
    // The opener's listeners: its own, and one of an object it owns.
    int notPicked = 0;
    // Cutting the opener's own connections would leave this child's listener in place, so the two
    // are connected separately and share one counter.
    auto *controller = new QObject(&opener);
    connect(d.get(), &QObject::destroyed, &opener, [&notPicked]() { ++notPicked; });
    connect(d.get(), &QObject::destroyed, controller, [&notPicked]() { ++notPicked; });
    QTest::mouseClick(d.child<QPushButton>("btnLocationOK"), Qt::LeftButton);

    QCOMPARE(gotSite.id, QString("s2"));
    QCOMPARE(gotSite.name, QString("North Campus"));
    QCOMPARE(gotSite.jclih, QString("10.0.0.2:9000"));
    QCOMPARE(gotLocation.id, QString("l3"));
    QCOMPARE(gotLocation.name, QString("Library"));
    QCOMPARE(gotLocation.siteid, QString("s2"));
    QCOMPARE(storedAtSignal, QString("s1~Headquarters~l1~Front Desk")); // written after
    QCOMPARE(svar::np_us.value("u_remloc").toString(), stored);
    // Clearing keeps the key with an empty value and does not remove it.
    QVERIFY(svar::np_us.contains("u_remloc"));
    // Off at once, so a second click before the deletion cannot report another choice.
    QVERIFY(!d.child<QPushButton>("btnLocationOK")->isEnabled());
    QVERIFY(!d->isVisible());
    QTRY_VERIFY(!d.alive()); // hidden for good, then deleted
    QCOMPARE(notPicked, 0);  // without a closing notification to the opener
}

// An empty entry, as left behind by OK without the tick, counts as nothing remembered.
void LocationCardsTest::rememberPrechecked_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<bool>("checked");
    QTest::newRow("remembered") << "s1~Headquarters~l1~Front Desk" << true;
    QTest::newRow("empty") << "" << false;
}

void LocationCardsTest::rememberPrechecked()
{
    QFETCH(QString, remembered);
    QFETCH(bool, checked);
    // Has to come before the dialog: the box is read straight after construction, without
    // populateDropDowns.
    svar::np_us.setValue("u_remloc", remembered);
    Dialog d(nullptr, 5);
    QCOMPARE(d.child<QCheckBox>("chkLocationRemember")->isChecked(), checked);
}

void LocationCardsTest::cancel_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("CANCEL") << "btnLocationCancel";
    QTest::newRow("common cancel") << "btnCommonCancel";
}

void LocationCardsTest::cancel()
{
    QFETCH(QString, button);
    svar::np_us.setValue("u_remloc", "s1~Headquarters~l1~Front Desk");
    Dialog d(nullptr, 5);
    open(d, false, false);
    // Unticked on purpose, to show that clearing the remembered location belongs to OK and not to
    // the box itself.
    d.child<QCheckBox>("chkLocationRemember")->setChecked(false);
    QSignalSpy chosen(d.get(), &settings::LocationSet);
    QSignalSpy gone(d.get(), &QObject::destroyed);
    // The temporary byte array lives until the end of the whole statement, so the pointer stays
    // valid during the lookup.
    QTest::mouseClick(d.child<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
    // Cancelling announces the end right with the click, ahead of the deletion awaited below. A
    // confirmed choice sends its opener no such notice.
    QCOMPARE(gone.count(), 1);
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(svar::np_us.text("u_remloc"), QString("s1~Headquarters~l1~Front Desk"));
    QTRY_VERIFY(!d.alive());
}

void LocationCardsTest::exitWithoutPassword()
{
    Dialog d(nullptr, 4);
    d->show();
    QVERIFY(!d.child<QLineEdit>("txtPasswordBox")->isVisible());
    QCOMPARE(d.child<QPushButton>("btnExitYes")->text(), QString("YES"));
    QCOMPARE(d.child<QPushButton>("btnExitNo")->text(), QString("NO"));
    QCOMPARE(d.child<QPushButton>("btnExitNo")->styleSheet(), QString("text-align:right"));
    QCOMPARE(d.child<QLabel>("lblExitWarning")->text(),
             QString("Protection will be suspended.\n\nDo you wish to continue?"));
    QSignalSpy exit(d.get(), &settings::RequestExit);
    // The request goes out as a signal and nothing more happens to the card, so whoever receives
    // it decides about the exit.
    QTest::mouseClick(d.child<QPushButton>("btnExitYes"), Qt::LeftButton);
    QCOMPARE(exit.count(), 1);
    QCOMPARE(exit.first().first().toBool(), false);
    QVERIFY(d->isVisible()); // the card does not close itself first
}

// The typed text has to match exactly. Letter case counts, blanks at either end are not trimmed
// away, and an empty entry is refused.
void LocationCardsTest::exitPassword_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("exits");
    QTest::newRow("exact") << "Ex1t-Now" << true;
    QTest::newRow("other letter case") << "ex1t-now" << false;
    QTest::newRow("trailing blank") << "Ex1t-Now " << false;
    QTest::newRow("leading blank") << " Ex1t-Now" << false;
    QTest::newRow("empty") << "" << false;
}

void LocationCardsTest::exitPassword()
{
    QFETCH(QString, typed);
    QFETCH(bool, exits);
    svar::exitPassword = QStringLiteral("Ex1t-Now");
    LogCapture log;
    Dialog d(nullptr, 4);
    d->show();
    auto *field = d.child<QLineEdit>("txtPasswordBox");
    QVERIFY(field->isVisible());
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(d.child<QPushButton>("btnExitYes")->text(), QString("OK"));
    QCOMPARE(d.child<QPushButton>("btnExitNo")->text(), QString("CANCEL"));
    QCOMPARE(d.child<QPushButton>("btnExitNo")->styleSheet(), QString("text-align:center"));
    // Splitting at the line feeds checks the line breaks along with the words.
    const QStringList lines = d.child<QLabel>("lblExitWarning")->text().split('\n');
    QCOMPARE(lines, (QStringList {"Jorvessen cannot be closed", "without a password.",
                                  "Please enter the exit", "password below:"}));

    field->setText(typed);
    QSignalSpy exit(d.get(), &settings::RequestExit);
    QTest::mouseClick(d.child<QPushButton>("btnExitYes"), Qt::LeftButton);
    // Return in the field is a second way to submit. The right password therefore gives two
    // requests, one from the click and one from the key, while a wrong one gives none.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(exit.count(), exits ? 2 : 0);
    // The entry is kept after a refusal so that it can be corrected.
    QCOMPARE(field->text(), typed);
    QVERIFY(d->isVisible());
    // Two spellings are searched because the rows type both and the search respects letter case.
    QVERIFY(!log.text().contains("Ex1t"));
    QVERIFY(!log.text().contains("ex1t"));
}

// The second row clicks the same button as the first, which a configured password relabels from NO
// to CANCEL.
void LocationCardsTest::exitNo_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("password");
    QTest::newRow("NO") << "btnExitNo" << false;
    QTest::newRow("CANCEL with password") << "btnExitNo" << true;
    QTest::newRow("common cancel") << "btnCommonCancel" << false;
}

void LocationCardsTest::exitNo()
{
    QFETCH(QString, button);
    QFETCH(bool, password);
    if (password)
        svar::exitPassword = QStringLiteral("Ex1t-Now");
    Dialog d(nullptr, 4);
    d->show();
    QSignalSpy exit(d.get(), &settings::RequestExit);
    QSignalSpy gone(d.get(), &QObject::destroyed);
    QTest::mouseClick(d.child<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
    // Both ways of declining have to end the card without asking for the exit.
    QCOMPARE(exit.count(), 0);
    QCOMPARE(gone.count(), 1);
    QTRY_VERIFY(!d.alive());
}

QTEST_MAIN(LocationCardsTest)
#include "test_location_cards.moc"
