/*
 * Drives the settings dialog card by card and checks what it shows, which signals it emits and
 * when it goes away. Before a test row runs, init() clears the shared state and installs a
 * recording settings::terminator, so an exit request ends up in a list instead of ending the test
 * process. A test then opens a dialog on a card number, looks up child widgets by object name and
 * feeds it clicks, keys or direct calls. Closing has two stages that the tests keep apart: the
 * dialog hides and may announce destroyed at once, while the object itself is deleted later, when
 * the event loop runs.
 */
#include "core/svar.h"
#include "logcapture.h"
#include "settings/Ui_settings.h"
#include "settings/advanced_options.h"
#include "settings/settings.h"
#include "testenv.h"
#include "widgetfind.h"
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

using Dialog = Owned<settings>;

// The dialog frame, the card table, navigation and closing, and the cards
// with little logic: fatal error, logged in elsewhere, automatic login
// failed, the update cards and the advanced-options password.
class SettingsDialogTest : public QObject
{
    Q_OBJECT
private slots:
    // QtTest finds these slots by name and runs the tests in the order declared here. A slot
    // ending in _data fills the table for the slot it is named after, and init() and cleanup()
    // surround the run of a single row, not of a whole table.
    void initTestCase();
    void init();
    void cleanup();
    void window();
    void frameGradientReachesItsEndColour_data();
    void frameGradientReachesItsEndColour();
    void treeStartsOnCard8();
    void cards_data();
    void cards();
    void changeCardRunsAgainOnPageChange();
    void escapeKeepsCardsOpen_data();
    void escapeKeepsCardsOpen();
    void commonCancelCloses_data();
    void commonCancelCloses();
    void commonCancelOnLoginCards_data();
    void commonCancelOnLoginCards();
    void comCloseNotifiesTwice();
    void fatalCardRunsModally();
    void dragging_data();
    void dragging();
    void alreadyLoggedIn();
    void autoLoginFailed_data();
    void autoLoginFailed();
    void forcedUpdateTexts();
    void forcedUpdateExitEndsProcess();
    void updateCancelHidesForGood();
    void updateNoPermissionOk();
    void spinnersRunOnlyWhileShown();
    void updateInstall();
    void updateProgress();
    void updateFailed();
    void updateOkReboots();
    void closedProgressCardIgnoresReports();
    void advancedOnlyFromUserOptions();
    void advancedPasswordWrong_data();
    void advancedPasswordWrong();
    void advancedPasswordRight();
    void advancedPasswordBack();

private:
    // Delivers a made-up mouse event straight to the target. The screen position is passed
    // separately from the local one, so a drag can be played without moving the real cursor.
    static void sendMouse(QWidget *target, QEvent::Type type, QPoint local, QPoint global);
    TestEnv env;
    // Status values passed to settings::terminator during the current test; empty means that no
    // exit was asked for.
    QList<int> exits;
};

void SettingsDialogTest::initTestCase() { }

void SettingsDialogTest::init()
{
    // The stores and the svar values below outlive a dialog, so anything left by one row would
    // change the starting point of the next.
    env.resetStores();
    svar::exitPassword.clear();
    svar::clientOptPass.clear();
    exits.clear();
    // This also replaces a terminator that an earlier test installed with references to its own
    // local variables, which are gone by now.
    settings::terminator = [this](int status) { exits.append(status); };
}

void SettingsDialogTest::cleanup()
{
    // Repeated here, although init() does the same, so that no password remains set after the last
    // row.
    svar::exitPassword.clear();
    svar::clientOptPass.clear();
}

void SettingsDialogTest::window()
{
    Dialog d(nullptr, 0);
    QCOMPARE(d->windowTitle(), QString("Jorvessen Settings"));
    // The flags are compared as one number, so an additional flag fails the test just as a missing
    // one does.
    QCOMPARE(int(d->windowFlags()), 0x40801);
    QVERIFY(d->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(d->size(), QSize(230, 200));
    QCOMPARE(d->minimumSize(), QSize(230, 200));
    QVERIFY(d->styleSheet().contains("Arial"));
    QVERIFY(d->styleSheet().contains("#444444"));

    auto *frame = d.child<QFrame>("frame");
    QCOMPARE(frame->geometry(), QRect(0, 0, 230, 200));
    // Passing the fragment as the QVERIFY2 message makes a failure name the part that the style
    // sheet lacks.
    for (const char *part :
         {"1px solid #aaaaaa", "#FFFFFF", "#dddddd", "#538cc6", "15px", "#cccccc"})
        QVERIFY2(frame->styleSheet().contains(part), part);

    auto *stack = d.child<QStackedWidget>("stackedWidget");
    // The position in this list is the card number used throughout these tests: "exitpage" is 4,
    // "advpasswordpage" is 15 and "cloud_login" is 17. Moving a page in the form shifts the
    // numbers of the pages behind it.
    const QStringList pages {
        "userpage",        "loginpage",        "conninfopage",    "adminlogin",  "exitpage",
        "location",        "fatalconfig",      "alreadyLoggedIn", "bootConFail", "autoLoginFail",
        "ReconnectError",  "NewUpdateNoPerms", "NewUpdate",       "updateProg",  "infoPage",
        "advpasswordpage", "selectServerPage", "cloud_login"};
    // Checked before the loop because QCOMPARE leaves the test on a mismatch; with too few pages,
    // widget(i) would return null and the loop would dereference it.
    QCOMPARE(stack->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(stack->widget(i)->objectName(), pages.at(i));

    const QFont title = d.child<QLabel>("lblTitle")->font();
    QCOMPARE(title.pixelSize(), 22);
    QCOMPARE(title.weight(), 75);
    QVERIFY(!d.child<QPushButton>("btnCommonCancel")->icon().isNull());
    QVERIFY(d.child<QPushButton>("btnCommonCancel")->text().isEmpty());
}

void SettingsDialogTest::frameGradientReachesItsEndColour_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("settings dialog") << "settings";
    QTest::newRow("advanced options") << "advanced_options";
}

void SettingsDialogTest::frameGradientReachesItsEndColour()
{
    // The ramp runs from white just inside the top border to #dddddd just
    // inside the bottom one.
    QFETCH(QString, window);
    // The two windows have different classes, so the pointer is to their common base QWidget,
    // whose virtual destructor deletes either one correctly.
    std::unique_ptr<QWidget> w;
    if (window == "settings")
        w.reset(new settings(nullptr, 0));
    else
        w.reset(new advanced_options(nullptr));
    w->show();
    auto *frame = find<QFrame>(w.get(), "frame");
    // Samples are taken from the rendered frame and not from the style text, so a gradient that is
    // written correctly but stops short of its end colour is still noticed.
    const QImage image = frame->grab().toImage();
    // The middle column stays clear of the corners. Rows 1 and height - 2 lie one pixel inside the
    // edges, just past the 1px border; in an image 200 pixels high they are rows 1 and 198.
    const int x = image.width() / 2;
    const QColor top = image.pixelColor(x, 1);
    const QColor bottom = image.pixelColor(x, image.height() - 2);
    // The sampled rows sit near the ends of the ramp, not exactly on them, hence the tolerance:
    // the top may have fallen from 0xff to 0xfd, and the bottom may lie between 0xdb and 0xdf.
    QVERIFY2(top.red() >= 0xfd, qPrintable(top.name()));
    QVERIFY2(qAbs(bottom.red() - 0xdd) <= 2, qPrintable(bottom.name()));
    // Equal channels mean a neutral grey, so the red check above covers green and blue too.
    QCOMPARE(bottom.green(), bottom.red());
    QCOMPARE(bottom.blue(), bottom.red());
}

void SettingsDialogTest::treeStartsOnCard8()
{
    // The constructor must switch explicitly: the tree itself opens on card 8.
    QDialog host;
    // Setting the form up on a bare QDialog leaves the settings constructor out, which shows the
    // page stored in the form itself.
    Ui_settings ui;
    ui.setupUi(&host);
    QCOMPARE(ui.stackedWidget->currentIndex(), 8);
}

void SettingsDialogTest::cards_data()
{
    // The cancel and logo columns hold the visibility expected when the dialog is opened directly
    // on that card. Cards 3, 9 and 12 hide the common cancel button; cards 1 and 17 show the logo.
    // The leading blanks in the login title are part of the expected text.
    QTest::addColumn<int>("card");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("logo");
    QTest::newRow("0 user options") << 0 << "User Options" << true << false;
    QTest::newRow("1 reserved login") << 1 << "    Jorvessen Login" << true << true;
    QTest::newRow("2 reserved") << 2 << "Connection Info" << true << false;
    QTest::newRow("3 location changed") << 3 << "WARNING" << false << false;
    QTest::newRow("4 exit") << 4 << "WARNING" << true << false;
    QTest::newRow("5 location") << 5 << "Set Location" << true << false;
    QTest::newRow("6 fatal") << 6 << "WARNING" << true << false;
    QTest::newRow("7 logged in elsewhere") << 7 << "Attention" << true << false;
    QTest::newRow("8 reserved") << 8 << "Connection Fail" << true << false;
    QTest::newRow("9 autologin failed") << 9 << "Autologin Error" << false << false;
    QTest::newRow("10 reserved") << 10 << "Reconnect Error" << true << false;
    QTest::newRow("11 update, no permission") << 11 << "Software Update" << true << false;
    QTest::newRow("12 update prompt") << 12 << "Software Update" << false << false;
    QTest::newRow("13 update progress") << 13 << "Software Update" << true << false;
    QTest::newRow("14 reserved") << 14 << "About" << true << false;
    QTest::newRow("15 advanced password") << 15 << "Advanced" << true << false;
    QTest::newRow("16 reserved") << 16 << "" << true << false;
    QTest::newRow("17 login") << 17 << "    Jorvessen Login" << true << true;
}

void SettingsDialogTest::cards()
{
    QFETCH(int, card);
    QFETCH(QString, title);
    QFETCH(bool, cancel);
    QFETCH(bool, logo);
    // Must exist before the dialog, because the card number is logged while the dialog is being
    // constructed.
    LogCapture log;
    Dialog d(nullptr, card);
    // isVisible() is false for a child of a window that has not been shown, so the visibility
    // checks below mean nothing before this call.
    d->show();
    QCOMPARE(d.child<QStackedWidget>("stackedWidget")->currentIndex(), card);
    QCOMPARE(d.child<QLabel>("lblTitle")->text(), title);
    QCOMPARE(d.child<QPushButton>("btnCommonCancel")->isVisible(), cancel);
    QCOMPARE(d.child<QLabel>("lblVLogo")->isVisible(), logo);
    QCOMPARE(d.child<QLabel>("lblTitle")->font().weight(), 75);
    // Exactly one line is expected, so logging the card twice fails as well as not logging it.
    QCOMPARE(log.count("Card number " + QString::number(card)), 1);
}

void SettingsDialogTest::changeCardRunsAgainOnPageChange()
{
    // Card 0 loads the user options in changeCard: once directly, once
    // through the page change.
    LogCapture log;
    Dialog d(nullptr, 0);
    QCOMPARE(log.count("Autologon status = false"), 2);

    // A page change runs it again; a hidden cancel button stays hidden.
    Dialog warning(nullptr, 3);
    warning->show();
    // Opened directly, card 5 shows the cancel button, as its row in cards_data says. Reached from
    // card 3 it does not: switching cards can hide the button but here does not bring it back.
    warning->setCard(5);
    QCOMPARE(warning.child<QLabel>("lblTitle")->text(), QString("Set Location"));
    QVERIFY(!warning.child<QPushButton>("btnCommonCancel")->isVisible());
}

void SettingsDialogTest::escapeKeepsCardsOpen_data()
{
    QTest::addColumn<int>("card");
    // Covers the cards that cards_data does not call reserved.
    for (int card : {0, 3, 4, 5, 6, 7, 9, 11, 12, 13, 15, 17})
        QTest::addRow("card %d", card) << card;
}

void SettingsDialogTest::escapeKeepsCardsOpen()
{
    QFETCH(int, card);
    Dialog d(nullptr, card);
    QSignalSpy gone(d.get(), &QObject::destroyed);
    d->show();
    QTest::keyClick(d.get(), Qt::Key_Escape);
    QVERIFY(d->isVisible());
    d->close(); // the window manager's close request
    QVERIFY(d->isVisible());
    // Lets work queued by the key or the close request run, so that a delayed closing would be
    // seen by the two checks that follow.
    QCoreApplication::processEvents();
    QVERIFY(d.alive());
    QCOMPARE(gone.count(), 0);
}

void SettingsDialogTest::commonCancelCloses_data()
{
    QTest::addColumn<int>("card");
    // Cards whose cancel button is visible, apart from the reserved ones and card 17. Cancel on a
    // login card reports a result instead of closing and has its own test below.
    for (int card : {0, 4, 5, 6, 7, 11, 13, 15})
        QTest::addRow("card %d", card) << card;
}

void SettingsDialogTest::commonCancelCloses()
{
    QFETCH(int, card);
    LogCapture log;
    Dialog d(nullptr, card);
    d->show();
    QSignalSpy gone(d.get(), &QObject::destroyed);
    QTest::mouseClick(d.child<QPushButton>("btnCommonCancel"), Qt::LeftButton);
    // The notice arrives during the click, while the object still exists. That is why the next
    // line may still call isVisible() on it.
    QCOMPARE(gone.count(), 1);
    QVERIFY(!d->isVisible());
    QVERIFY(log.contains("Closing card"));
    // QTRY_VERIFY keeps the event loop turning until the condition holds, which gives the delayed
    // deletion the chance to happen.
    QTRY_VERIFY(!d.alive());
}

void SettingsDialogTest::commonCancelOnLoginCards_data()
{
    QTest::addColumn<int>("card");
    QTest::newRow("reserved login card") << 1;
    QTest::newRow("cloud login") << 17;
}

void SettingsDialogTest::commonCancelOnLoginCards()
{
    QFETCH(int, card);
    Dialog d(nullptr, card);
    d->show();
    QSignalSpy result(d.get(), &settings::c_loginResult);
    QSignalSpy gone(d.get(), &QObject::destroyed);
    QTest::mouseClick(d.child<QPushButton>("btnCommonCancel"), Qt::LeftButton);
    QCOMPARE(result.count(), 1);
    // Cancel is reported through the same signal as a login attempt: the value 1, three empty
    // strings and false. Receivers have to look at the first value before they use the others.
    QCOMPARE(result.first(), (QVariantList {1, QString(), QString(), QString(), false}));
    QVERIFY(d->isVisible()); // the connect script decides what follows
    QCOMPARE(gone.count(), 0);
}

void SettingsDialogTest::comCloseNotifiesTwice()
{
    Dialog d(nullptr, 0);
    d->show();
    int heard = 0;
    // Counts both emissions of destroyed: one that comClose() causes while the object is alive,
    // and one from the QObject destructor when it is really deleted. A handler connected like this
    // must therefore tolerate a second call.
    connect(d.get(), &QObject::destroyed, this, [&heard]() { ++heard; });
    d->comClose();
    QCOMPARE(heard, 1);
    QVERIFY(d.alive());
    QTRY_VERIFY(!d.alive());
    QCOMPARE(heard, 2);
}

void SettingsDialogTest::fatalCardRunsModally()
{
    Dialog d(nullptr, 6);
    d->setFatalError(QStringLiteral("No Groups Assigned"));
    QCOMPARE(d.child<QLabel>("errorDetails")->text(), QString("No Groups Assigned"));
    QVERIFY(
        d.child<QLabel>("fatalLabel")
            ->text()
            .startsWith("Jorvessen cannot load because your account is not configured properly."));
    QCOMPARE(d.child<QPushButton>("btnExitNo_2")->text(), QString("EXIT"));

    // EXIT ends exec(); Escape does not.
    QTimer::singleShot(0, d.get(), [&d]() {
        // The zero timer fires once exec() has started its event loop, so both inputs reach the
        // card while it is modal. Called before exec(), they would not test the modal state.
        QTest::keyClick(d.get(), Qt::Key_Escape);
        d.child<QPushButton>("btnExitNo_2")->click();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If nothing ends the loop, the test would hang forever. After five seconds the watchdog ends
    // it with 42, a marker that the check after exec() tells apart from a normal exit. Using the
    // dialog as context drops the connection if the dialog is deleted first.
    connect(&watchdog, &QTimer::timeout, d.get(), [&d]() { d->done(42); });
    watchdog.start(5000);
    const int result = d->exec();
    QVERIFY2(result != 42, "EXIT did not end the modal card");
    // exec() returns before the card is deleted, so the opener may still
    // look at it.
    QVERIFY(d.alive());
    QVERIFY(!d->isVisible());
    QTRY_VERIFY(!d.alive());
}

void SettingsDialogTest::sendMouse(QWidget *target, QEvent::Type type, QPoint local, QPoint global)
{
    // A move is not caused by a button, so its button is NoButton, while the held-buttons argument
    // below still contains the left one. Drag handling depends on that difference.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(global), button, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent() delivers at once, so the dialog has handled the event when this returns and the
    // caller can check the position without waiting.
    QApplication::sendEvent(target, &event);
}

void SettingsDialogTest::dragging_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<bool>("draggable");
    // Cards 0 and 17 can be moved with the mouse; the cards in the second list have to stay put
    // under the same gesture.
    for (int card : {0, 17})
        QTest::addRow("card %d", card) << card << true;
    for (int card : {3, 4, 5, 6, 7, 9, 11, 12, 13, 15})
        QTest::addRow("card %d", card) << card << false;
}

void SettingsDialogTest::dragging()
{
    QFETCH(int, card);
    QFETCH(bool, draggable);
    Dialog d(nullptr, card);
    // A known starting position makes the expected result a fixed number.
    d->move(100, 100);
    d->show();
    const QPoint grab(60, 12); // on the title
    sendMouse(d.get(), QEvent::MouseButtonPress, grab, d->mapToGlobal(grab));
    // The local point stays the same and the screen point changes, so the movement has to be
    // worked out from the screen position.
    sendMouse(d.get(), QEvent::MouseMove, grab, QPoint(300, 250));
    sendMouse(d.get(), QEvent::MouseButtonRelease, grab, QPoint(300, 250));
    // The grabbed point must stay under the cursor: 300 - 60 = 240 and 250 - 12 = 238. A card that
    // cannot be dragged remains at 100, 100.
    QCOMPARE(d->pos(), draggable ? QPoint(240, 238) : QPoint(100, 100));
}

void SettingsDialogTest::alreadyLoggedIn()
{
    Dialog d(nullptr, 7);
    d->show();
    auto *spinner = d.child<QLabel>("aL_loadLabel");
    auto *failure = d.child<QLabel>("lblLogoutLoginFail");
    QVERIFY(!spinner->isVisible());
    QVERIFY(!failure->isVisible());
    // The label already holds a default message while hidden, so its text alone does not tell
    // whether a logout failed.
    QCOMPARE(failure->text(), QString("Unable to log in, try again"));
    QCOMPARE(d.child<QLabel>("label_2")->text(),
             QString("You are currently logged in using another device. Do you want to log out "
                     "of your other device?"));

    QSignalSpy answer(d.get(), &settings::forceLogoutResult);
    QTest::mouseClick(d.child<QPushButton>("alreadyLoggedIn_Logout"), Qt::LeftButton);
    QCOMPARE(answer.count(), 1);
    QCOMPARE(answer.takeFirst().first().toBool(), true);
    QVERIFY(spinner->isVisible());

    // An empty reason stops the spinner without showing a failure. The call with "Server busy"
    // further down replaces the default message and shows the label.
    d->forceLogoutFailed(QString());
    QVERIFY(!spinner->isVisible());
    QVERIFY(!failure->isVisible());

    QTest::mouseClick(d.child<QPushButton>("alreadyLoggedIn_Logout"), Qt::LeftButton);
    d->forceLogoutFailed(QStringLiteral("Server busy"));
    QVERIFY(!spinner->isVisible());
    QVERIFY(failure->isVisible());
    QCOMPARE(failure->text(), QString("Server busy"));

    // The second logout click left another answer in the spy; without clearing it, the count after
    // Dismiss would be 2.
    answer.clear();
    QTest::mouseClick(d.child<QPushButton>("alreadyLoggedIn_Dismiss"), Qt::LeftButton);
    QCOMPARE(answer.count(), 1);
    QCOMPARE(answer.takeFirst().first().toBool(), false);
    // Dismiss answers false and leaves the dialog open, so closing it or changing the card is up
    // to the receiver of the signal.
    QVERIFY(d->isVisible());
}

void SettingsDialogTest::autoLoginFailed_data()
{
    QTest::addColumn<QString>("receiveOnly");
    QTest::addColumn<bool>("label");
    // A null string means that the key is not written at all, which is a different case from a
    // stored "false".
    QTest::newRow("absent") << QString() << false;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("written by hand as 1") << "1" << true;
    QTest::newRow("true") << "true" << true;
}

void SettingsDialogTest::autoLoginFailed()
{
    QFETCH(QString, receiveOnly);
    QFETCH(bool, label);
    // Tests isNull() and not isEmpty(), so a row with an empty but non-null value would still be
    // written to the store.
    if (!receiveOnly.isNull())
        svar::np_ss.setValue(gset::ReceiveOnly, receiveOnly);
    Dialog d(nullptr, 17);
    d->show();
    // Reaches card 9 by a switch from the login card, not by opening on it, so the label's
    // visibility must be right after a card change.
    d->setCard(9);
    QCOMPARE(d.child<QLabel>("label_8")->text(),
             QString("Jorvessen was not able to log you in.\n\nPlease log in manually."));
    auto *recv = d.child<QLabel>("recvOnlyLabel");
    QCOMPARE(recv->isVisible(), label);
    QCOMPARE(recv->text(), QString("Receive-Only Client"));
    if (label)
        QCOMPARE(recv->font().pixelSize(), 12);

    QSignalSpy ack(d.get(), &settings::comAck);
    QTest::mouseClick(d.child<QPushButton>("autoLoginFail_Dismiss"), Qt::LeftButton);
    QCOMPARE(ack.count(), 1);
    d->setCard(17); // the connect script's way back to the login form
    QCOMPARE(d.child<QLabel>("lblTitle")->text(), QString("    Jorvessen Login"));
    // Card 9 hid the cancel button and the return does not restore it, although a dialog opened
    // directly on card 17 shows it.
    QVERIFY(!d.child<QPushButton>("btnCommonCancel")->isVisible());
}

void SettingsDialogTest::forcedUpdateTexts()
{
    Dialog d(nullptr, 12);
    d->show();
    QCOMPARE(d.child<QLabel>("updateLabel")->text(),
             QString("A new update to Jorvessen is available!\n\nWould you like to install it?"));
    QCOMPARE(d.child<QPushButton>("updateNotNow")->text(), QString("CANCEL"));
    QCOMPARE(d.child<QPushButton>("updateInstall")->text(), QString("INSTALL"));
    d->setForcedUpdate();
    QVERIFY(!d.child<QPushButton>("btnCommonCancel")->isVisible());
    QCOMPARE(d.child<QPushButton>("updateNotNow")->text(), QString("EXIT"));
    QCOMPARE(d.child<QLabel>("updateLabel")->text(),
             QString("This client is no longer compatible \r \n with the server and must be \r "
                     "\n updated before continuing. \r \n \r \n Please update now."));
    // This label belongs to card 11 while card 12 is on screen: setForcedUpdate() rewrites the
    // texts of both update cards, and child() also finds widgets on pages that are not shown.
    QCOMPARE(d.child<QLabel>("label_11")->text(),
             QString("This client is no longer compatible \r \n with the server and must be \r "
                     "\n updated before continuing. \r \n \r \n Please contact your \r \n "
                     "administrator."));
}

void SettingsDialogTest::forcedUpdateExitEndsProcess()
{
    Dialog d(nullptr, 12);
    d->show();
    d->setForcedUpdate();
    QStringList order;
    connect(d.get(), &settings::RequestExit, this,
            [&order](bool failure) { order << QString("RequestExit(%1)").arg(failure); });
    // Writes into the same list as the signal handler, which makes the order testable: listeners
    // must hear RequestExit before the terminator is called. The false argument of the signal
    // prints as 0. Unlike a real exit, this replacement returns, so the click handler runs on
    // after it.
    settings::terminator = [&order](int status) { order << QString("exit %1").arg(status); };
    QTest::mouseClick(d.child<QPushButton>("updateNotNow"), Qt::LeftButton);
    QCOMPARE(order, (QStringList {"RequestExit(0)", "exit 0"}));
}

void SettingsDialogTest::updateCancelHidesForGood()
{
    // Declared before the dialog, so it is destroyed after it; the other way round, the parent
    // would delete a child that Dialog still owns.
    QWidget opener;
    Dialog d(&opener, 12);
    d->show();
    int heard = 0;
    connect(d.get(), &QObject::destroyed, &opener, [&heard]() { ++heard; });
    QSignalSpy exit(d.get(), &settings::RequestExit);
    QTest::mouseClick(d.child<QPushButton>("updateNotNow"), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QTRY_VERIFY(!d.alive()); // hidden for good, then deleted
    // Even the real deletion is not heard by a handler whose context is the opener. An opener that
    // waits for destroyed learns nothing from this way out.
    QCOMPARE(heard, 0);      // without a closing notification
    QCOMPARE(exit.count(), 0);
    // An optional update that is declined neither emits RequestExit nor calls the terminator, in
    // contrast to the forced one.
    QVERIFY(exits.isEmpty());
}

void SettingsDialogTest::updateNoPermissionOk()
{
    QWidget opener;
    Dialog d(&opener, 11);
    d->show();
    QCOMPARE(d.child<QLabel>("label_11")->text(),
             QString("A new update to Jorvessen is available!\n\nPlease contact your "
                     "administrator."));
    int heard = 0;
    connect(d.get(), &QObject::destroyed, &opener, [&heard]() { ++heard; });
    QTest::mouseClick(d.child<QPushButton>("NewUpdateNo_dismiss"), Qt::LeftButton);
    // Unlike cancel on card 12, OK here tells the opener at once, during the click.
    QCOMPARE(heard, 1);
    QVERIFY(!d->isVisible());
    QTRY_VERIFY(!d.alive()); // hidden for good, then deleted
    QCOMPARE(heard, 1);      // the end is not a second notice
}

void SettingsDialogTest::spinnersRunOnlyWhileShown()
{
    // One animation serves the spinners of cards 7 and 17; it runs only
    // while one of them is on screen.
    Dialog d(nullptr, 7);
    d->show();
    auto *logoutSpinner = d.child<QLabel>("aL_loadLabel");
    QMovie *movie = logoutSpinner->movie();
    QVERIFY(movie);
    // Both labels hold the same QMovie object, so starting or stopping it for one card affects the
    // other, and its state has to follow whichever spinner is visible.
    QCOMPARE(d.child<QLabel>("LI_loadLabel_2")->movie(), movie);
    QCOMPARE(movie->state(), QMovie::NotRunning);

    d.child<QPushButton>("alreadyLoggedIn_Logout")->click();
    QCOMPARE(movie->state(), QMovie::Running);
    d->forceLogoutFailed(QString());
    QCOMPARE(movie->state(), QMovie::NotRunning);

    d.child<QPushButton>("alreadyLoggedIn_Logout")->click();
    d->hide(); // the whole window
    QCOMPARE(movie->state(), QMovie::NotRunning);
    // The spinner was never switched off, its window was just hidden, so showing the window again
    // must resume the animation.
    d->show();
    QCOMPARE(movie->state(), QMovie::Running);

    // Leaves card 7 with its logout still pending, so the animation has to stop because of the
    // card change alone.
    d->setCard(17); // the spinner's card is no longer shown
    QCOMPARE(movie->state(), QMovie::NotRunning);
    d.child<QLineEdit>("txtCUser")->setText("j.smith");
    d.child<QLineEdit>("txtCPass")->setText("typed");
    d.child<QLineEdit>("txtCCust")->setText("ACME-01");
    d.child<QPushButton>("btnCLogOK")->click();
    QCOMPARE(movie->state(), QMovie::Running);
    d->clientloginWrong();
    QCOMPARE(movie->state(), QMovie::NotRunning);
}

void SettingsDialogTest::updateInstall()
{
    Dialog d(nullptr, 12);
    d->show();
    QStringList order;
    connect(d.get(), &settings::doUpdate, this, [&]() {
        // Records the card at the moment the signal is emitted. The switch to the progress card
        // must come first, so that whoever handles doUpdate already finds card 13.
        order << "doUpdate on card "
                     + QString::number(d.child<QStackedWidget>("stackedWidget")->currentIndex());
    });
    connect(d.get(), &QObject::destroyed, this, [&order]() { order << "closed"; });
    QTest::mouseClick(d.child<QPushButton>("updateInstall"), Qt::LeftButton);
    // Compared before the event loop deletes the dialog, since the destructor can emit destroyed
    // again and add another "closed".
    QCOMPARE(order, (QStringList {"doUpdate on card 13", "closed"}));
    QTRY_VERIFY(!d.alive());
}

void SettingsDialogTest::updateProgress()
{
    Dialog d(nullptr, 13);
    // setProgress() waits this long in a nested event loop to let the card paint; one millisecond
    // keeps the six steps below short.
    d->progressPaintMs = 1;
    d->show();
    auto *bar = d.child<QProgressBar>("progressBar");
    auto *status = d.child<QLabel>("statusLabel");
    auto *done = d.child<QLabel>("updateDoneLabel");
    auto *ok = d.child<QPushButton>("UpdateOKButton");
    QCOMPARE(bar->value(), 0);
    QCOMPARE(status->text(), QString("Initializing"));
    QCOMPARE(d.child<QLabel>("label_15")->text(), QString("Updating, please wait."));
    QVERIFY(!done->isVisible());
    QVERIFY(!d.child<QLabel>("UpdateFailLabel")->isVisible());
    // OK stays disabled while the update runs; updateOK() or updateNotOK() enables it.
    QVERIFY(!ok->isEnabled());

    for (int step : {12, 24, 36, 60, 96, 100}) {
        d->setProgress(step, QString("step %1").arg(step));
        QCOMPARE(bar->value(), step);
        QCOMPARE(status->text(), QString("step %1").arg(step));
    }
    d->updateOK();
    QVERIFY(done->isVisible());
    QCOMPARE(done->text(), QString("Downloaded! Press OK to install."));
    QVERIFY(ok->isEnabled());
}

void SettingsDialogTest::updateFailed()
{
    Dialog d(nullptr, 13);
    d->progressPaintMs = 1;
    d->show();
    d->setProgress(60, QStringLiteral("Verifying"));
    d->updateNotOK(QStringLiteral("Hash mismatch"));
    QVERIFY(d.child<QLabel>("UpdateFailLabel")->isVisible());
    QCOMPARE(d.child<QLabel>("UpdateFailLabel")->text(), QString("Update failed!"));
    // The reason replaces the last progress text, while the general failure message has a label of
    // its own.
    QCOMPARE(d.child<QLabel>("statusLabel")->text(), QString("Hash mismatch"));
    QCOMPARE(d.child<QLabel>("updateDoneLabel")->text(),
             QString(" Please contact your administrator."));
    QVERIFY(d.child<QLabel>("updateDoneLabel")->isVisible());
    QVERIFY(d.child<QPushButton>("UpdateOKButton")->isEnabled());
    // The bar falls back from 60 to 0, so a failed update does not look partly finished.
    QCOMPARE(d.child<QProgressBar>("progressBar")->value(), 0);
    QVERIFY(d->isVisible());
}

void SettingsDialogTest::updateOkReboots()
{
    Dialog d(nullptr, 13);
    d->show();
    // The failure path is used on purpose: OK asks for a reboot even after a failed update, and
    // does so before the closing notice.
    d->updateNotOK(QStringLiteral("Mount failed"));
    QStringList order;
    connect(d.get(), &settings::RequestReboot, this, [&order]() { order << "reboot"; });
    connect(d.get(), &QObject::destroyed, this, [&order]() { order << "closed"; });
    QTest::mouseClick(d.child<QPushButton>("UpdateOKButton"), Qt::LeftButton);
    QCOMPARE(order, (QStringList {"reboot", "closed"}));
    QTRY_VERIFY(!d.alive());
}

void SettingsDialogTest::closedProgressCardIgnoresReports()
{
    // The updater keeps reporting after the user closed the card: the
    // reports must not reach it, and a guarded pointer sees it go.
    auto *card = new settings(nullptr, 13);
    card->progressPaintMs = 1;
    card->show();
    // QPointer becomes null when the object is deleted, so it can be tested after the raw pointer
    // has stopped being valid.
    QPointer<settings> guard(card);
    card->setProgress(24, QStringLiteral("Downloading"));
    QTest::mouseClick(find<QPushButton>(card, "btnCommonCancel"), Qt::LeftButton);
    QVERIFY(!guard.isNull()); // deleted later, not now

    QElapsedTimer clock;
    clock.start();
    // Long enough that a wait in the next call would break the one-second limit checked after it.
    card->progressPaintMs = 2000;
    card->setProgress(36, QStringLiteral("Verifying"));
    QVERIFY(clock.elapsed() < 1000); // no nested wait on a closed card
    QVERIFY(!guard.isNull());
    // The late report of 36 is dropped as a whole: the bar keeps 24 and the status below keeps
    // "Downloading".
    QCOMPARE(find<QProgressBar>(card, "progressBar")->value(), 24);
    card->updateOK();
    card->updateNotOK(QStringLiteral("late"));
    QCOMPARE(find<QLabel>(card, "statusLabel")->text(), QString("Downloading"));
    QVERIFY(!find<QPushButton>(card, "UpdateOKButton")->isEnabled());
    QTRY_VERIFY(guard.isNull());
}

void SettingsDialogTest::advancedOnlyFromUserOptions()
{
    Dialog d(nullptr, 0);
    d->show();
    auto *stack = d.child<QStackedWidget>("stackedWidget");
    QTest::mouseClick(d.child<QPushButton>("btnAdvancedSettings"), Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 15);
    QCOMPARE(d.child<QLabel>("label_9")->text(),
             QString("WARNING: Improper use of advanced settings can result in client not "
                     "functioning properly.\n\nEnter password to continue:"));
    QCOMPARE(d.child<QLineEdit>("txtPasswordBox2")->echoMode(), QLineEdit::Password);

    d->setCard(17);
    // click() works on a button whose page is not shown, so this reaches the handler itself and
    // proves that it checks the current card.
    d.child<QPushButton>("btnAdvancedSettings")->click(); // not on card 0
    QCOMPARE(stack->currentIndex(), 17);
}

void SettingsDialogTest::advancedPasswordWrong_data()
{
    QTest::addColumn<QString>("serverPassword");
    QTest::addColumn<QString>("typed");
    // The rows establish an exact comparison: letter case counts and blanks are not trimmed.
    QTest::newRow("wrong") << "Adm1n"
                           << "guess";
    QTest::newRow("other letter case") << "Adm1n"
                                       << "adm1n";
    QTest::newRow("trailing blank") << "Adm1n"
                                    << "Adm1n ";
    QTest::newRow("empty field") << "Adm1n"
                                 << "";
    // No password from the server keeps the gate shut, even for an empty field.
    QTest::newRow("no server password") << ""
                                        << "";
}

void SettingsDialogTest::advancedPasswordWrong()
{
    QFETCH(QString, serverPassword);
    QFETCH(QString, typed);
    svar::clientOptPass = serverPassword;
    Dialog d(nullptr, 15);
    d->show();
    auto *field = d.child<QLineEdit>("txtPasswordBox2");
    field->setText(typed);
    LogCapture log;
    QTest::mouseClick(d.child<QPushButton>("btnPasswordOk"), Qt::LeftButton);
    // Return in the field is a second way to submit, so with the click before it two refusals are
    // expected in the log.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(log.count("Password error"), 2);
    QVERIFY(d->findChildren<advanced_options *>().isEmpty());
    QVERIFY(d->isVisible());
    QCOMPARE(d.child<QStackedWidget>("stackedWidget")->currentIndex(), 15);
    QCOMPARE(field->text(), typed);
    // An empty string is contained in any text, so that row has to be skipped. Trimming "Adm1n "
    // to "Adm1n" also catches a log line that wrote the password without its blank.
    if (!typed.isEmpty())
        QVERIFY(!log.text().contains(typed.trimmed()));
}

void SettingsDialogTest::advancedPasswordRight()
{
    svar::clientOptPass = QStringLiteral("Adm1n");
    Dialog d(nullptr, 0);
    d->show();
    d.child<QPushButton>("btnAdvancedSettings")->click();
    auto *field = d.child<QLineEdit>("txtPasswordBox2");
    field->setText(QStringLiteral("Adm1n"));
    LogCapture log;
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(d->findChildren<advanced_options *>().size(), 1);
    // The new window is found as a child of the dialog although it is a top-level window. The
    // dialog is therefore hidden and not closed: deleting it would delete the options window too.
    advanced_options *options = d->findChildren<advanced_options *>().first();
    QVERIFY(options->isVisible());
    QVERIFY(options->isWindow());
    QVERIFY(!d->isVisible());

    // The field still holds the right password, so without a guard this click would open a second
    // window.
    d.child<QPushButton>("btnPasswordOk")->click(); // already open: nothing
    QCOMPARE(d->findChildren<advanced_options *>().size(), 1);
    QVERIFY(!log.text().contains("Adm1n"));
    QVERIFY(!log.contains("Password error"));
}

void SettingsDialogTest::advancedPasswordBack()
{
    Dialog d(nullptr, 0);
    d->show();
    d.child<QPushButton>("btnAdvancedSettings")->click();
    QTest::mouseClick(d.child<QPushButton>("btnPasswordBack"), Qt::LeftButton);
    QCOMPARE(d.child<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    QCOMPARE(d.child<QLabel>("lblTitle")->text(), QString("User Options"));
}

// Supplies main() with a QApplication, which the widgets need. The .moc include comes last because
// the Q_OBJECT class is defined in this source file and its generated code needs the full
// definition.
QTEST_MAIN(SettingsDialogTest)
#include "test_settings.moc"
