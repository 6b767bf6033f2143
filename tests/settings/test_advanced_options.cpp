/*
 * Clicks through the advanced options window and compares the outcome with the stored keys in
 * svar::np_ss, the message boxes, the autostart entry and the settings dialog that opened it. The
 * boxes take their state from the store when a window is built, so tests set the keys first and
 * create the Window after. Message boxes are modal: a BoxAnswerer has to exist before the click
 * that opens one, or the click would not return. The store, the static writer hook and the options
 * password are shared by the tests, and init() and cleanup() put them back around each one.
 */
#include "boxanswerer.h"
#include "core/svar.h"
#include "settings/advanced_options.h"
#include "settings/settings.h"
#include "testenv.h"
#include "widgetfind.h"
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

using Window = Owned<advanced_options>;

// The advanced options window: its switches, their dependencies and message
// boxes, SAVE and CANCEL, and the way it closes the settings dialog.
class AdvancedOptionsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void window();
    void boxes_data();
    void boxes();
    void loadsEachKey_data();
    void loadsEachKey();
    void enabledFromKeys_data();
    void enabledFromKeys();
    void fixedLocationGatesHideButton();
    void hideButtonWarnsWithoutFixedLocation_data();
    void hideButtonWarnsWithoutFixedLocation();
    void exitOnFailureAsks_data();
    void exitOnFailureAsks();
    void receiveOnlyDependencies();
    void saveOrderAndValues();
    void saveRewritesUnchangeableSwitches();
    void cancelWritesNothing();
    void startAtLoginFollowsTheBox();
    void closesTheSettingsDialog_data();
    void closesTheSettingsDialog();

private:
    static QByteArray fileText();
    TestEnv env;
    // Takes the hook's value when the test object is built, before a test can replace it. It is
    // both what init() and cleanup() restore and what the recording writer in saveOrderAndValues()
    // forwards to.
    advanced_options::Writer realWriter = advanced_options::writer;
};

// QtTest calls this before each data row, not once per function, so a row does not see keys stored
// by the row before it.
void AdvancedOptionsTest::init()
{
    env.resetStores();
    advanced_options::writer = realWriter;
}

// Runs after a failed test too. A failing QCOMPARE or QVERIFY returns from the test function at
// once, so restoring at the end of the test itself would be skipped.
void AdvancedOptionsTest::cleanup()
{
    // saveOrderAndValues() installs a lambda that refers to a local list; left in the hook, it
    // would point at a dead variable as soon as that function returned.
    advanced_options::writer = realWriter;
    // closesTheSettingsDialog() sets this password; left in place it would carry over into the
    // next test.
    svar::clientOptPass.clear();
}

// Reads the raw bytes of the config file, so a rewrite that changes only the layout shows as well.
// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray AdvancedOptionsTest::fileText()
{
    QFile f(svar::configPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void AdvancedOptionsTest::window()
{
    Window w(nullptr);
    // The whole flag value is compared, so an additional flag fails here as much as a missing one.
    QCOMPARE(int(w->windowFlags()), 0x40801);
    QVERIFY(w->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(w->size(), QSize(460, 280));
    QCOMPARE(w->geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    auto *title = w.child<QLabel>("label_21");
    QCOMPARE(title->text(), QString("Advanced Options"));
    QCOMPARE(title->font().pixelSize(), 22);
    QCOMPARE(title->font().weight(), 75);
    QVERIFY(w.child<QFrame>("frame")->styleSheet().contains("1px solid #aaaaaa"));
    // isVisible() is false for every child of a window that is not shown. Without this line the
    // check that groupBox_3 is hidden would pass for the wrong reason, and the one for
    // chkStartAtLogin would fail.
    w->show();
    QVERIFY(!w.child<QGroupBox>("groupBox_3")->isVisible());
    QVERIFY(!w.child<QCheckBox>("chkADLogin")->isEnabled());
    QCOMPARE(w.child<QPushButton>("btnAdvOK")->text(), QString("SAVE"));
    QCOMPARE(w.child<QPushButton>("btnAdvBack")->text(), QString("CANCEL"));
    QCOMPARE(w.child<QGroupBox>("groupBox")->title(), QString("Auto-Login Options"));
    QCOMPARE(w.child<QGroupBox>("groupBox_2")->title(), QString("Location Options"));
    QCOMPARE(w.child<QGroupBox>("groupBox_3")->title(), QString("Receive-Only Options"));
    QVERIFY(w.child<QCheckBox>("chkStartAtLogin")->isVisible());
}

void AdvancedOptionsTest::boxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("text");
    // The tooltip's lines without the breaks between them; an empty list means that the box must
    // have no tooltip.
    QTest::addColumn<QStringList>("tooltip");
    QTest::newRow("auto login") << "chkDefaultAutoLogin"
                                << "groupBox"
                                << "Auto Login by default"
                                << QStringList {"When selected, the &quot;Remember Login&quot; "
                                                "option on ",
                                                "the login screen loads already checked."};
    QTest::newRow("exit on failure") << "chkExitOnFailure"
                                     << "groupBox"
                                     << "Exit on auto login failure" << QStringList();
    QTest::newRow("AD login") << "chkADLogin"
                              << "groupBox"
                              << "Attempt AD auto login"
                              << QStringList {
                                     "Client will attempt to log in with Active Directory ",
                                     "using the computer's currently logged in ",
                                     "username and domain controller address."};
    QTest::newRow("hide location button")
        << "chkStaticLocation_2"
        << "groupBox_2"
        << "Hide Set Location button" << QStringList {"Removes the Set Location button."};
    QTest::newRow("fixed location")
        << "chkStaticLocation"
        << "groupBox_2"
        << "Fixed location "
        << QStringList {"When this is set, the client functions similar to the Remember Location ",
                        "option on Set Location, except the location is saved for all clients on ",
                        "this computer instead of the currently logged in client. This feature is ",
                        "useful with a desktop computer whose location never changes."};
    QTest::newRow("receive only") << "chkRecvOnly"
                                  << "groupBox_3"
                                  << "Receive-only client" << QStringList();
    QTest::newRow("hide receive only") << "chkNoRecvOnly"
                                       << "groupBox_3"
                                       << "Hide Receive-only "
                                       << QStringList {"Removes the &quot;Receive Only&quot; "
                                                       "checkbox from ",
                                                       "the Connection Settings screen."};
    QTest::newRow("hide connection failures") << "chkNoConnFail"
                                              << "groupBox_3"
                                              << "Hide connection failures" << QStringList();
    QTest::newRow("start at login")
        << "chkStartAtLogin"
        << "frame"
        << "Start at login"
        << QStringList {"Starts the client when a user logs in to this computer."};
}

void AdvancedOptionsTest::boxes()
{
    QFETCH(QString, box);
    QFETCH(QString, group);
    QFETCH(QString, text);
    QFETCH(QStringList, tooltip);
    Window w(nullptr);
    auto *check = w.child<QCheckBox>(box.toLatin1().constData());
    // The direct parent is compared, so a box that moves to another group, or out of its group
    // into the frame, fails its row.
    QCOMPARE(check->parentWidget()->objectName(), group);
    // An exact comparison: the space at the end of "Fixed location " and "Hide Receive-only " is
    // part of the expected text.
    QCOMPARE(check->text(), text);
    if (tooltip.isEmpty()) {
        QVERIFY(check->toolTip().isEmpty());
    } else {
        // Qt guesses from the text whether a tooltip is rich text. If the guess were no, the user
        // would read <br/> and &quot; literally.
        QVERIFY(Qt::mightBeRichText(check->toolTip()));
        // The lines are joined as "option on <br/>the login screen", and only containment is asked
        // for, so markup around them is free to change. The second argument prints the real
        // tooltip on failure.
        QVERIFY2(check->toolTip().contains(tooltip.join("<br/>")), qPrintable(check->toolTip()));
    }
}

// The keys are spelled out instead of taken from gset, which pins the names as they stand in a
// file that an administrator edits by hand.
void AdvancedOptionsTest::loadsEachKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("box");
    QTest::newRow("auto_login") << "auto_login"
                                << "chkDefaultAutoLogin";
    QTest::newRow("ad_fail_exit") << "ad_fail_exit"
                                  << "chkExitOnFailure";
    QTest::newRow("ad_login") << "ad_login"
                              << "chkADLogin";
    QTest::newRow("disable_loc") << "disable_loc"
                                 << "chkStaticLocation_2";
    QTest::newRow("stat_loc") << "stat_loc"
                              << "chkStaticLocation";
    QTest::newRow("receive_only") << "receive_only"
                                  << "chkRecvOnly";
    QTest::newRow("no_receive_only") << "no_receive_only"
                                     << "chkNoRecvOnly";
    QTest::newRow("no_conn_fail") << "no_conn_fail"
                                  << "chkNoConnFail";
    QTest::newRow("start_at_login") << "start_at_login"
                                    << "chkStartAtLogin";
}

void AdvancedOptionsTest::loadsEachKey()
{
    QFETCH(QString, key);
    QFETCH(QString, box);
    svar::np_ss.setValue(key, "1"); // as an administrator writes it by hand
    Window w(nullptr);
    // Looks at all the boxes, not just the row's own: for stat_loc, chkStaticLocation must be
    // checked and the similarly named chkStaticLocation_2 must not. The disable_loc row also shows
    // that loading keeps a stored check although stat_loc is off; only a click on
    // chkStaticLocation clears it.
    for (QCheckBox *check : w->findChildren<QCheckBox *>())
        QCOMPARE(check->isChecked(), check->objectName() == box);
}

void AdvancedOptionsTest::enabledFromKeys_data()
{
    QTest::addColumn<bool>("staticLocation");
    QTest::addColumn<bool>("receiveOnly");
    QTest::newRow("neither") << false << false;
    QTest::newRow("fixed location") << true << false;
    QTest::newRow("receive only") << false << true;
}

// Each dependent box has its own master key. With only the fixed location on, the hide button box
// is enabled and chkNoConnFail stays disabled; with only receive-only on, it is the other way
// round.
void AdvancedOptionsTest::enabledFromKeys()
{
    QFETCH(bool, staticLocation);
    QFETCH(bool, receiveOnly);
    svar::np_ss.setValue(gset::StaticLocation, staticLocation);
    svar::np_ss.setValue(gset::ReceiveOnly, receiveOnly);
    Window w(nullptr);
    QCOMPARE(w.child<QCheckBox>("chkStaticLocation_2")->isEnabled(), staticLocation);
    QCOMPARE(w.child<QCheckBox>("chkNoConnFail")->isEnabled(), receiveOnly);
}

void AdvancedOptionsTest::fixedLocationGatesHideButton()
{
    svar::np_ss.setValue(gset::StaticLocation, true);
    svar::np_ss.setValue(gset::DisableLocation, true);
    Window w(nullptr);
    w->show();
    auto *fixed = w.child<QCheckBox>("chkStaticLocation");
    auto *hide = w.child<QCheckBox>("chkStaticLocation_2");
    QVERIFY(hide->isEnabled());
    QVERIFY(hide->isChecked());

    // Unchecking the fixed location must both disable the dependent box and clear it, or SAVE
    // would keep a hidden location button that nobody could switch back from here.
    QTest::mouseClick(fixed, Qt::LeftButton);
    QVERIFY(!hide->isEnabled());
    QVERIFY(!hide->isChecked());
    QTest::mouseClick(w.child<QPushButton>("btnAdvOK"), Qt::LeftButton);
    // Compared as text, because the stored form matters: unchecked switches are written as "false"
    // and their keys are not removed.
    QCOMPARE(svar::np_ss.value(gset::StaticLocation).toString(), QString("false"));
    QCOMPARE(svar::np_ss.value(gset::DisableLocation).toString(), QString("false"));

    // A second window is built from what was just saved. Checking the fixed location again enables
    // the dependent box but does not bring back its earlier check.
    Window again(nullptr);
    again->show();
    QVERIFY(!again.child<QCheckBox>("chkStaticLocation_2")->isEnabled());
    QTest::mouseClick(again.child<QCheckBox>("chkStaticLocation"), Qt::LeftButton);
    QVERIFY(again.child<QCheckBox>("chkStaticLocation_2")->isEnabled());
    QVERIFY(!again.child<QCheckBox>("chkStaticLocation_2")->isChecked());
}

void AdvancedOptionsTest::hideButtonWarnsWithoutFixedLocation_data()
{
    QTest::addColumn<QString>("stored"); // stat_loc_guid; null: key missing
    QTest::addColumn<bool>("warns");
    QTest::newRow("missing key") << QString() << true;
    // An empty string is not a null one, so this row stores the key with an empty value, while the
    // row above leaves the key out. Both count as no location.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("stored") << "s1~Headquarters~l1~Front Desk" << false;
}

void AdvancedOptionsTest::hideButtonWarnsWithoutFixedLocation()
{
    QFETCH(QString, stored);
    QFETCH(bool, warns);
    // Without the fixed location the hide button box would be disabled, and the clicks below would
    // do nothing.
    svar::np_ss.setValue(gset::StaticLocation, true);
    if (!stored.isNull())
        svar::np_ss.setValue(gset::StaticLocationId, stored);
    Window w(nullptr);
    w->show();
    auto *hide = w.child<QCheckBox>("chkStaticLocation_2");
    // Has to be alive before the first click: the warning runs its own event loop inside
    // mouseClick(), and only the answerer's timer ends it. It stays alive for the third click too,
    // which warns again.
    BoxAnswerer answers(QMessageBox::Ok);
    QTest::mouseClick(hide, Qt::LeftButton); // checks it
    QTest::mouseClick(hide, Qt::LeftButton); // unchecks it: warns again
    // Counted after two clicks, one that checks the box and one that unchecks it. With no location
    // stored each of them warns, giving 2; with one stored neither does.
    QCOMPARE(answers.seen.size(), warns ? 2 : 0);
    if (warns) {
        const BoxAnswerer::Seen &box = answers.seen.first();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QString("Location not set"));
        QCOMPARE(box.text, QString("A location for this client must be set with the Global "
                                   "Location option enabled BEFORE this option can be used."));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // The box went on, then off, so this third click leaves it checked for SAVE.
    QTest::mouseClick(hide, Qt::LeftButton);
    QVERIFY(hide->isChecked()); // the warning does not block
    QTest::mouseClick(w.child<QPushButton>("btnAdvOK"), Qt::LeftButton);
    QVERIFY(svar::np_ss.flag(gset::DisableLocation));
}

void AdvancedOptionsTest::exitOnFailureAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("checked");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
    // Cancel is not among the buttons this box offers, so BoxAnswerer finds no button to click and
    // calls reject() instead. The switch must then stay off, just as after No.
    QTest::newRow("closed without an answer") << int(QMessageBox::Cancel) << false;
}

void AdvancedOptionsTest::exitOnFailureAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, checked);
    Window w(nullptr);
    w->show();
    auto *box = w.child<QCheckBox>("chkExitOnFailure");
    // The braces are needed: with parentheses the compiler would read this line as the declaration
    // of a function that takes a parameter named answer.
    BoxAnswerer answers {QMessageBox::StandardButton(answer)};
    QTest::mouseClick(box, Qt::LeftButton);
    // One box for No as well: taking the check back must not ask the question a second time.
    QCOMPARE(answers.seen.size(), 1);
    const BoxAnswerer::Seen &seen = answers.seen.first();
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.title, QString("Advanced Setting"));
    QCOMPARE(seen.text, QString("Warning: If an auto login fails while this setting is set to "
                                "true, the client will NOT be able to be opened unless the "
                                "settings are manually edited or the client is reinstalled! \n "
                                "Do you wish to continue? "));
    QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box->isChecked(), checked);

    // Only the Yes row ends with the box checked, so only there is something left to uncheck.
    if (checked) {
        QTest::mouseClick(box, Qt::LeftButton); // unchecking asks nothing
        QCOMPARE(answers.seen.size(), 1);
        QVERIFY(!box->isChecked());
    }
}

void AdvancedOptionsTest::receiveOnlyDependencies()
{
    // The group is hidden; its rules still hold for whoever shows it.
    svar::np_ss.setValue(gset::ReceiveOnly, true);
    svar::np_ss.setValue(gset::NoConnFail, true);
    Window w(nullptr);
    auto *recv = w.child<QCheckBox>("chkRecvOnly");
    auto *noFail = w.child<QCheckBox>("chkNoConnFail");
    auto *noRecv = w.child<QCheckBox>("chkNoRecvOnly");
    w->show();
    // Simulated clicks need a visible target, and showing the window leaves this group hidden, so
    // it is shown separately.
    w.child<QGroupBox>("groupBox_3")->show();
    QVERIFY(noFail->isEnabled());

    // The stored key makes this box start checked, so the first click turns receive-only off,
    // which disables and clears chkNoConnFail. The second click turns it on again and enables
    // chkNoConnFail, but the stored check is gone.
    QTest::mouseClick(recv, Qt::LeftButton);
    QVERIFY(!noFail->isEnabled());
    QVERIFY(!noFail->isChecked());
    QTest::mouseClick(recv, Qt::LeftButton);
    QVERIFY(noFail->isEnabled());
    QVERIFY(!noFail->isChecked());

    // Created only now, so the single entry expected below belongs to chkNoRecvOnly. The clicks on
    // receive-only above must open no box, since nobody would answer it.
    BoxAnswerer answers(QMessageBox::Ok);
    QTest::mouseClick(noRecv, Qt::LeftButton);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen.first().icon, QMessageBox::Information);
    QCOMPARE(answers.seen.first().title, QString("FYI"));
    QCOMPARE(answers.seen.first().text,
             QString("Advanced Options can still be opened in Receive Only mode."));
    QCOMPARE(answers.seen.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(noRecv->isChecked());
    QTest::mouseClick(noRecv, Qt::LeftButton); // unchecking says nothing
    QCOMPARE(answers.seen.size(), 1);
}

void AdvancedOptionsTest::saveOrderAndValues()
{
    QStringList writes;
    // Notes each write as "key=value" in call order, then passes it on to the real writer so that
    // the stored values can be compared as well.
    advanced_options::writer = [this, &writes](const QString &key, bool value) {
        writes << key + "=" + (value ? "true" : "false");
        realWriter(key, value);
    };
    // With a location stored, the click on chkStaticLocation_2 opens no warning. Without one it
    // would open a modal box that this test has no BoxAnswerer to close.
    svar::np_ss.setValue(gset::StaticLocation, true);
    svar::np_ss.setValue(gset::StaticLocationId, "s1~Headquarters~l1~Front Desk");
    Window w(nullptr);
    w->show();
    QSignalSpy closed(w.get(), &advanced_options::closed);
    QTest::mouseClick(w.child<QCheckBox>("chkDefaultAutoLogin"), Qt::LeftButton);
    QTest::mouseClick(w.child<QCheckBox>("chkStaticLocation_2"), Qt::LeftButton);
    QTest::mouseClick(w.child<QPushButton>("btnAdvOK"), Qt::LeftButton);

    // SAVE writes all nine switches in this fixed order, also the seven that were not clicked.
    // stat_loc is true because it was stored that way, not because of a click.
    QCOMPARE(writes,
             (QStringList {"auto_login=true", "ad_login=false", "stat_loc=true", "disable_loc=true",
                           "ad_fail_exit=false", "receive_only=false", "no_receive_only=false",
                           "no_conn_fail=false", "start_at_login=false"}));
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->isVisible());
    svar::np_ss.reload();
    QCOMPARE(svar::np_ss.value(gset::AutoLogin).toString(), QString("true"));
    QCOMPARE(svar::np_ss.value(gset::DisableLocation).toString(), QString("true"));
    QCOMPARE(svar::np_ss.value(gset::ADFailExit).toString(), QString("false"));
}

// The receive-only group is hidden and chkADLogin is disabled, so a user can't change these four
// here. SAVE must still carry their state over instead of dropping it, and writes it in one
// spelling: "1" and "TRUE" both become "true".
void AdvancedOptionsTest::saveRewritesUnchangeableSwitches()
{
    svar::np_ss.setValue(gset::ReceiveOnly, "1");
    svar::np_ss.setValue(gset::NoReceiveOnly, "TRUE");
    svar::np_ss.setValue(gset::NoConnFail, "1");
    svar::np_ss.setValue(gset::ADLogin, "1");
    Window w(nullptr);
    w->show();
    QTest::mouseClick(w.child<QPushButton>("btnAdvOK"), Qt::LeftButton);
    for (const QString &key :
         {gset::ReceiveOnly, gset::NoReceiveOnly, gset::NoConnFail, gset::ADLogin})
        QCOMPARE(svar::np_ss.value(key).toString(), QString("true"));
}

void AdvancedOptionsTest::cancelWritesNothing()
{
    Window w(nullptr);
    w->show();
    // Taken once the window is open, so the comparison covers just the clicks and CANCEL.
    const QByteArray before = fileText();
    QTest::mouseClick(w.child<QCheckBox>("chkDefaultAutoLogin"), Qt::LeftButton);
    QTest::mouseClick(w.child<QCheckBox>("chkStaticLocation"), Qt::LeftButton);
    QSignalSpy closed(w.get(), &advanced_options::closed);
    QTest::mouseClick(w.child<QPushButton>("btnAdvBack"), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(fileText(), before);
    // The keys must be absent, not merely false. DisableLocation was not clicked, but it depends
    // on chkStaticLocation, so it is checked along with the other two.
    for (const QString &key : {gset::AutoLogin, gset::StaticLocation, gset::DisableLocation})
        QVERIFY(!svar::np_ss.contains(key));
}

void AdvancedOptionsTest::startAtLoginFollowsTheBox()
{
    const QString entry = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/jorvessen.desktop";
    // An entry left from earlier would make the checks for its existence meaningless.
    QFile::remove(entry);
    // Clicked on its indicator: the box's short text leaves its middle empty.
    const auto tick = [](const Window &w) {
        auto *box = w.child<QCheckBox>("chkStartAtLogin");
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    };
    Window w(nullptr);
    w->show();
    QVERIFY(!w.child<QCheckBox>("chkStartAtLogin")->isChecked()); // off unless the machine asks
    tick(w);
    QTest::mouseClick(w.child<QPushButton>("btnAdvOK"), Qt::LeftButton);
    QCOMPARE(svar::np_ss.value(gset::StartAtLogin).toString(), QString("true"));
    QFile written(entry);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The line breaks on both sides make this match one complete Exec line, and the quotes keep a
    // program path with spaces together.
    QVERIFY(written.readAll().contains(
        "\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));

    // Built from the saved key, so the box starts checked and the tick unchecks it. CANCEL then
    // has a real change to throw away.
    Window again(nullptr);
    again->show();
    QVERIFY(again.child<QCheckBox>("chkStartAtLogin")->isChecked());
    tick(again);
    QTest::mouseClick(again.child<QPushButton>("btnAdvBack"), Qt::LeftButton);
    QVERIFY(QFile::exists(entry)); // CANCEL changes nothing

    // Starts checked once more because CANCEL stored nothing; the tick unchecks it, and SAVE has
    // to remove the entry as well as write "false".
    Window last(nullptr);
    last->show();
    tick(last);
    QTest::mouseClick(last.child<QPushButton>("btnAdvOK"), Qt::LeftButton);
    QCOMPARE(svar::np_ss.value(gset::StartAtLogin).toString(), QString("false"));
    QVERIFY(!QFile::exists(entry));
}

void AdvancedOptionsTest::closesTheSettingsDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("written");
    QTest::newRow("SAVE") << "btnAdvOK" << true;
    QTest::newRow("CANCEL") << "btnAdvBack" << false;
}

// Opens the options the way a user does: the button in the settings dialog, then the password,
// then the window. The dialog hides while the options are open, and either button there has to end
// both.
void AdvancedOptionsTest::closesTheSettingsDialog()
{
    QFETCH(QString, button);
    QFETCH(bool, written);
    // The same text is typed into txtPasswordBox2 below; the options window opens only if the two
    // agree.
    svar::clientOptPass = QStringLiteral("Adm1n");
    QPointer<settings> dialog = new settings(nullptr, 0);
    dialog->show();
    int closings = 0;
    connect(dialog.data(), &QObject::destroyed, this, [&closings]() { ++closings; });
    find<QPushButton>(dialog, "btnAdvancedSettings")->click();
    find<QLineEdit>(dialog, "txtPasswordBox2")->setText(QStringLiteral("Adm1n"));
    find<QPushButton>(dialog, "btnPasswordOk")->click();
    // Found among the dialog's children, so the dialog owns it. That is why the options pointer
    // must be null once the dialog is gone.
    QPointer<advanced_options> options = dialog->findChild<advanced_options *>();
    QVERIFY(options);
    QVERIFY(!dialog->isVisible());

    QTest::mouseClick(find<QCheckBox>(options, "chkDefaultAutoLogin"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(options, button.toLatin1().constData()), Qt::LeftButton);
    // No event loop runs between the click and this check, so the signal has to come during the
    // click, while the deletion may follow later, as the next line allows. A count above one
    // passes too.
    QVERIFY(closings >= 1); // MainWindow::settingsClosed hears it at once
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(options.isNull());
    // SAVE stores auto_login and CANCEL leaves the key out altogether, so its presence alone tells
    // the two rows apart.
    QCOMPARE(svar::np_ss.contains(gset::AutoLogin), written);
}

QTEST_MAIN(AdvancedOptionsTest)
#include "test_advanced_options.moc"
