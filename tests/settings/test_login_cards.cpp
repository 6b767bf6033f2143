/*
 * Checks which input the login card accepts, what it hands on and how it shows a failure, then how
 * the user options card loads and saves its boxes. A login attempt leaves the card through the
 * c_loginResult signal, and the test plays the other side by calling clientloginWrong(). The
 * options card works on the user settings, while the refresh ticket is stored and read through
 * refreshticket. The settings, the credential store and the svar globals are shared between tests,
 * so init clears them before each row, and tests prepare stored values before they build a dialog.
 */
#include "comms/apicalls.h"
#include "platform/refreshticket.h"
#include "core/svar.h"
#include "logcapture.h"
#include "platform/credentialstore.h"
#include "settings/settings.h"
#include "testenv.h"
#include "widgetfind.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using Dialog = Owned<settings>;

// The login card (17) and the user options card (0).
class LoginCardsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void loginForm();
    void validation_data();
    void validation();
    void validInputIsHandedOn();
    void returnInAnyFieldSubmits_data();
    void returnInAnyFieldSubmits();
    void okAfterLoginFailed();
    void cancel();
    void rememberLoginDefault_data();
    void rememberLoginDefault();
    void userOptionsLoad_data();
    void userOptionsLoad();
    void saveWithRememberLogin();
    void saveWithoutRememberLogin();
    void receiveOnlyHidesRememberLogin();
    void cancelWritesNothing();

private:
    // Holds each login field with the label that marks it as missing. The widgets belong to the
    // dialog, so the pointers are good just as long as it lives.
    struct Fields
    {
        QLineEdit *user, *pass, *cust;
        QLabel *userNo, *passNo, *custNo;
    };
    static Fields fields(const Dialog &d);
    static QByteArray fileText(const QString &path);
    TestEnv env;
};

// Distinctive enough to be searched for in the log and in the settings file, where it must not
// turn up.
static const QString Ticket = QStringLiteral("rt-71c0d2-secret-ticket");
// Style sheets are compared as text, so these constants must match the card's strings to the last
// character. White is a field in order, yellow a missing one.
static const QString White = QStringLiteral("background-color:#ffffff;");
static const QString Yellow = QStringLiteral("background-color:#ffff99;");

// The order must follow the declaration in Fields: three pointers of one type stand side by side,
// so a swap would still compile.
LoginCardsTest::Fields LoginCardsTest::fields(const Dialog &d)
{
    return {d.child<QLineEdit>("txtCUser"), d.child<QLineEdit>("txtCPass"),
            d.child<QLineEdit>("txtCCust"), d.child<QLabel>("lblCUserNo"),
            d.child<QLabel>("lblCPassNo"),  d.child<QLabel>("lblCCustNo")};
}

// Reads the raw bytes past the settings object. An unreadable file gives an empty array, which a
// check for absent text accepts too.
QByteArray LoginCardsTest::fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void LoginCardsTest::init()
{
    env.resetStores();
    CredentialStore::instance().reset();
    // Leaves load() with nothing to return, the state cancelWritesNothing expects to find again at
    // its end.
    refreshticket::save(QString());
    svar::user.clear();
    // The api object is used directly, so it must exist before the first test starts.
    svar::api->refreshTicket.clear();
}

// Takes user and ticket out of memory even when a row has failed.
void LoginCardsTest::cleanup()
{
    svar::user.clear();
    svar::api->refreshTicket.clear();
}

void LoginCardsTest::loginForm()
{
    svar::np_ss.setValue(gset::custID, QStringLiteral("ACME-01"));
    Dialog d(nullptr, 17);
    // A child of a hidden window counts as not visible whatever its own state, so the visibility
    // checks below mean something only once the dialog is shown.
    d->show();
    const Fields f = fields(d);
    QCOMPARE(f.user->placeholderText(), QString("Username"));
    QCOMPARE(f.pass->placeholderText(), QString("Password"));
    QCOMPARE(f.cust->placeholderText(), QString("Customer ID"));
    QCOMPARE(f.pass->echoMode(), QLineEdit::Password);
    QCOMPARE(f.cust->text(), QString("ACME-01"));
    for (QLineEdit *field : {f.user, f.pass, f.cust})
        QCOMPARE(field->styleSheet(), White);
    // The red asterisks are in place from the start and merely hidden; validation later shows them
    // without changing their text.
    for (QLabel *marker : {f.userNo, f.passNo, f.custNo}) {
        QVERIFY(!marker->isVisible());
        QVERIFY(marker->text().contains("#ff0000"));
        QVERIFY(marker->text().contains(">*<"));
    }
    QCOMPARE(d.child<QCheckBox>("chkCRemLogin")->text(), QString("Remember Login"));
    QVERIFY(!d.child<QLabel>("lblClientLoginFail_2")->isVisible());
    QVERIFY(!d.child<QLabel>("LI_loadLabel_2")->isVisible());
    QCOMPARE(d.child<QLabel>("versionLabel_3")->text(), QString("5.0.0.1-C"));
    QCOMPARE(d.child<QLabel>("versionLabel_3")->styleSheet(), QString("QLabel { color:#cccccc; }"));
    QCOMPARE(d.child<QPushButton>("btnCLogOK")->text(), QString("OK"));
    QCOMPARE(d.child<QPushButton>("btnCLogCancel")->text(), QString("CANCEL"));
}

// The last row leaves a filled field between two empty ones, so a check that stopped at the first
// gap would fail to mark the customer field.
void LoginCardsTest::validation_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("cust");
    QTest::newRow("all empty") << ""
                               << ""
                               << "";
    QTest::newRow("user empty") << ""
                                << "pw"
                                << "ACME";
    QTest::newRow("password empty") << "ann"
                                    << ""
                                    << "ACME";
    QTest::newRow("customer empty") << "ann"
                                    << "pw"
                                    << "";
    QTest::newRow("user and customer empty") << ""
                                             << "pw"
                                             << "";
}

void LoginCardsTest::validation()
{
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(QString, cust);
    Dialog d(nullptr, 17);
    d->show();
    const Fields f = fields(d);
    f.user->setText(user);
    f.pass->setText(pass);
    f.cust->setText(cust);
    QSignalSpy result(d.get(), &settings::c_loginResult);
    LogCapture log;
    QTest::mouseClick(d.child<QPushButton>("btnCLogOK"), Qt::LeftButton);

    // One empty field is enough to hold the login back: no signal, no log entry about a clean
    // check and no loading label.
    QCOMPARE(result.count(), 0);
    QVERIFY(!log.contains("No errors"));
    QVERIFY(!d.child<QLabel>("LI_loadLabel_2")->isVisible());
    const QList<QPair<QLineEdit *, QLabel *>> pairs {{f.user, f.userNo},
                                                     {f.pass, f.passNo},
                                                     {f.cust, f.custNo}};
    // The expectation is derived from each field's own text, so one loop serves all rows. For
    // "user empty" the user field is yellow with its marker showing, while the other two stay
    // white and unmarked.
    for (const auto &pair : pairs) {
        const bool empty = pair.first->text().isEmpty();
        QCOMPARE(pair.first->styleSheet(), empty ? Yellow : White);
        QCOMPARE(pair.second->isVisible(), empty);
    }
}

void LoginCardsTest::validInputIsHandedOn()
{
    Dialog d(nullptr, 17);
    d->show();
    const Fields f = fields(d);
    f.user->setText(QStringLiteral(" ")); // a single blank is a user name
    // Blanks around and inside the values have to arrive unchanged, since a password may contain
    // them.
    f.pass->setText(QStringLiteral(" p4ss word "));
    f.cust->setText(QStringLiteral("ACME "));
    d.child<QCheckBox>("chkCRemLogin")->setChecked(true);
    QSignalSpy result(d.get(), &settings::c_loginResult);
    LogCapture log;
    QTest::mouseClick(d.child<QPushButton>("btnCLogOK"), Qt::LeftButton);
    QCOMPARE(result.count(), 1);
    // The order of the arguments is result code, user, password, customer ID and the remember
    // flag.
    QCOMPARE(result.first(),
             (QVariantList {0, QString(" "), QString(" p4ss word "), QString("ACME "), true}));
    QVERIFY(d.child<QLabel>("LI_loadLabel_2")->isVisible());
    QVERIFY(log.contains("No errors  "));
    // A piece of the password is enough to search for, as it would also reveal a trimmed copy in
    // the log.
    QVERIFY(!log.text().contains("p4ss"));
    for (QLineEdit *field : {f.user, f.pass, f.cust})
        QVERIFY(field->isEnabled()); // nothing is blocked while the login runs

    // OK is not locked after the first click, so a second one submits again and the count rises to
    // 2.
    QTest::mouseClick(d.child<QPushButton>("btnCLogOK"), Qt::LeftButton);
    QCOMPARE(result.count(), 2);
}

void LoginCardsTest::returnInAnyFieldSubmits_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("user") << "txtCUser";
    QTest::newRow("password") << "txtCPass";
    QTest::newRow("customer") << "txtCCust";
}

void LoginCardsTest::returnInAnyFieldSubmits()
{
    QFETCH(QString, field);
    Dialog d(nullptr, 17);
    d->show();
    const Fields f = fields(d);
    f.user->setText(QStringLiteral("ann"));
    f.pass->setText(QStringLiteral("pw"));
    f.cust->setText(QStringLiteral("ACME"));
    // A button that had the focus must not become a second receiver of Return.
    d.child<QPushButton>("btnCLogCancel")->setFocus();
    QSignalSpy result(d.get(), &settings::c_loginResult);
    auto *edit = d.child<QLineEdit>(field.toLatin1().constData());
    edit->setFocus();
    // Return could reach both the field and a button. A count of 1 shows that it was handled once,
    // and the code 0 that it did not act as a cancel.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.first().first().toInt(), 0);
}

void LoginCardsTest::okAfterLoginFailed()
{
    Dialog d(nullptr, 17);
    d->show();
    const Fields f = fields(d);
    f.user->setText(QStringLiteral("ann"));
    f.pass->setText(QStringLiteral("wrong"));
    f.cust->setText(QStringLiteral("ACME"));
    auto *spinner = d.child<QLabel>("LI_loadLabel_2");
    auto *failed = d.child<QLabel>("lblClientLoginFail_2");
    QTest::mouseClick(d.child<QPushButton>("btnCLogOK"), Qt::LeftButton);
    QVERIFY(spinner->isVisible());

    // Stands for the answer to a rejected login, which arrives while the loading label is showing
    // and has to replace it with the failure text.
    d->clientloginWrong();
    QVERIFY(!spinner->isVisible());
    QVERIFY(failed->isVisible());
    QCOMPARE(failed->text(), QString("Login failed"));
    QCOMPARE(failed->styleSheet(), QString("color:#ff0000;"));
    QCOMPARE(f.pass->text(), QString("wrong")); // kept for correcting

    // An empty password makes the next attempt stop at validation. The old failure message has to
    // go even though nothing is sent this time.
    f.pass->clear();
    QTest::mouseClick(d.child<QPushButton>("btnCLogOK"), Qt::LeftButton);
    QVERIFY(!failed->isVisible()); // hidden before the new check
    QVERIFY(f.passNo->isVisible());

    f.pass->setText(QStringLiteral("right"));
    // Created after the first attempt, so the count of 1 below belongs to the corrected login
    // alone.
    QSignalSpy result(d.get(), &settings::c_loginResult);
    QTest::mouseClick(d.child<QPushButton>("btnCLogOK"), Qt::LeftButton);
    QCOMPARE(result.count(), 1);
    // Marker and yellow background stem from the attempt before and must be taken back once the
    // field is filled.
    QVERIFY(!f.passNo->isVisible());
    QCOMPARE(f.pass->styleSheet(), White);
    QVERIFY(spinner->isVisible());
}

void LoginCardsTest::cancel()
{
    Dialog d(nullptr, 17);
    d->show();
    fields(d).user->setText(QStringLiteral("ann"));
    QSignalSpy result(d.get(), &settings::c_loginResult);
    QTest::mouseClick(d.child<QPushButton>("btnCLogCancel"), Qt::LeftButton);
    QCOMPARE(result.count(), 1);
    // The name typed above is not passed along: a cancelled login carries code 1, empty texts and
    // no remember flag.
    QCOMPARE(result.first(), (QVariantList {1, QString(), QString(), QString(), false}));
    // The card does not close itself on cancel; it has only reported it.
    QVERIFY(d->isVisible());
}

// The rows fit one rule: the box is ticked if u_autologon is true, or if auto_login is true and
// u_loggedonce is not. In the last row u_autologon is false, but u_loggedonce is false as well, so
// the machine default decides and ticks it. With u_loggedonce true, as in the fourth row, the same
// default is ignored.
void LoginCardsTest::rememberLoginDefault_data()
{
    QTest::addColumn<QString>("autoLogin");  // machine-wide auto_login
    QTest::addColumn<QString>("loggedOnce"); // per-user u_loggedonce
    QTest::addColumn<QString>("autoLogon");  // per-user u_autologon
    QTest::addColumn<bool>("checked");
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << "" << false;
    QTest::newRow("machine default, new user") << "true"
                                               << ""
                                               << "" << true;
    QTest::newRow("machine default, user logged in before") << "true"
                                                            << "true"
                                                            << "" << false;
    QTest::newRow("machine default, user said no before") << "true"
                                                          << "true"
                                                          << "false" << false;
    QTest::newRow("user chose automatic login") << "false"
                                                << "true"
                                                << "true" << true;
    QTest::newRow("user chose it, machine default too") << "1"
                                                        << ""
                                                        << "true" << true;
    QTest::newRow("new user, u_autologon false, machine default") << "true"
                                                                  << "false"
                                                                  << "false" << true;
}

void LoginCardsTest::rememberLoginDefault()
{
    QFETCH(QString, autoLogin);
    QFETCH(QString, loggedOnce);
    QFETCH(QString, autoLogon);
    QFETCH(bool, checked);
    // An empty column means the key is not written at all, so a missing entry is tested apart from
    // a stored "false".
    if (!autoLogin.isEmpty())
        svar::np_ss.setValue(gset::AutoLogin, autoLogin);
    if (!loggedOnce.isEmpty())
        svar::np_us.setValue(QStringLiteral("u_loggedonce"), loggedOnce);
    if (!autoLogon.isEmpty())
        svar::np_us.setValue(uset::AutoLogin, autoLogon);
    Dialog d(nullptr, 17);
    QCOMPARE(d.child<QCheckBox>("chkCRemLogin")->isChecked(), checked);
}

// Each row sets one key and names the one box that has to follow it.
void LoginCardsTest::userOptionsLoad_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("box");
    QTest::newRow("small popup") << "u_smallpopup"
                                 << "chkSmallNote";
    QTest::newRow("automatic login") << "u_autologon"
                                     << "chkLoginRemember_2";
    QTest::newRow("muted") << "u_muted"
                           << "chkMuteSound";
    QTest::newRow("flashing") << "u_flashing"
                              << "chkFlash";
}

void LoginCardsTest::userOptionsLoad()
{
    QFETCH(QString, key);
    QFETCH(QString, box);
    svar::np_us.setValue(key, true);
    LogCapture log;
    Dialog d(nullptr, 0);
    // The other three boxes are checked too, so a key tied to the wrong box is noticed. In the
    // "muted" row chkMuteSound alone may be ticked.
    for (const char *name : {"chkSmallNote", "chkLoginRemember_2", "chkMuteSound", "chkFlash"})
        QCOMPARE(d.child<QCheckBox>(name)->isChecked(), box == QLatin1String(name));
    const bool autoLogon = key == QLatin1String("u_autologon");
    // The status is logged for rows that set another key as well, then with the value false.
    QVERIFY(log.contains(autoLogon ? "Autologon status = true" : "Autologon status = false"));
    QCOMPARE(d.child<QCheckBox>("chkSmallNote")->text(), QString("Small pop-up notification"));
    QCOMPARE(d.child<QCheckBox>("chkLoginRemember_2")->text(), QString("Remember Login"));
    QCOMPARE(d.child<QCheckBox>("chkMuteSound")->text(), QString("Mute alert sounds"));
    QCOMPARE(d.child<QCheckBox>("chkFlash")->text(), QString("Flash alert popup"));
    QCOMPARE(d.child<QPushButton>("btnUserOK")->text(), QString("SAVE"));
    QVERIFY(d.child<QPushButton>("btnUserOK")->font().bold());
    QCOMPARE(d.child<QPushButton>("btnAdvancedSettings")->text(), QString("ADVANCED"));
}

void LoginCardsTest::saveWithRememberLogin()
{
    // The ticket and the name exist just in memory at this point. Saving with the box ticked is
    // what has to put both into permanent storage.
    svar::api->refreshTicket = Ticket;
    svar::user = QStringLiteral("ann");
    Dialog d(nullptr, 0);
    d->show();
    // The mute box is left out, which shows below that an unticked box is written as "false" and
    // not skipped.
    d.child<QCheckBox>("chkSmallNote")->setChecked(true);
    d.child<QCheckBox>("chkLoginRemember_2")->setChecked(true);
    d.child<QCheckBox>("chkFlash")->setChecked(true);
    QSignalSpy gone(d.get(), &QObject::destroyed);
    LogCapture log;
    QTest::mouseClick(d.child<QPushButton>("btnUserOK"), Qt::LeftButton);

    QVERIFY(log.contains("Saving auto login"));
    QVERIFY(!log.text().contains(Ticket));
    // Compared as text, which holds whether the store returns a boolean or the string it was saved
    // as.
    QCOMPARE(svar::np_us.value("u_smallpopup").toString(), QString("true"));
    QCOMPARE(svar::np_us.value(uset::AutoLogin).toString(), QString("true"));
    QCOMPARE(svar::np_us.value("u_muted").toString(), QString("false"));
    QCOMPARE(svar::np_us.value("u_flashing").toString(), QString("true"));
    QCOMPARE(svar::np_us.text(uset::clientUsername), QString("ann"));
    QCOMPARE(refreshticket::load(), Ticket);
    // Searching the file itself, rather than asking for a key, finds the ticket whichever entry it
    // might have been written to.
    QVERIFY(!fileText(svar::np_us.fileName()).contains(Ticket.toUtf8()));
    // The notice comes with the click and the destructor repeats it, so the exact number depends
    // on when the object goes.
    QVERIFY(gone.count() >= 1);
    QTRY_VERIFY(!d.alive());
}

void LoginCardsTest::saveWithoutRememberLogin()
{
    // What is stored differs from what is in memory, ticket and name alike. That tells three
    // outcomes apart: kept, deleted or overwritten with the current login.
    refreshticket::save(Ticket);
    svar::np_us.setValue(uset::clientUsername, QStringLiteral("ann"));
    svar::np_us.setValue(uset::AutoLogin, true);
    svar::api->refreshTicket = QStringLiteral("rt-another");
    svar::user = QStringLiteral("bob");
    Dialog d(nullptr, 0);
    d->show();
    d.child<QCheckBox>("chkLoginRemember_2")->setChecked(false);
    LogCapture log;
    QTest::mouseClick(d.child<QPushButton>("btnUserOK"), Qt::LeftButton);
    QVERIFY(!log.contains("Saving auto login"));
    QCOMPARE(svar::np_us.value(uset::AutoLogin).toString(), QString("false"));
    // Unticking the box turns automatic login off but leaves the stored ticket and name as they
    // were.
    QCOMPARE(refreshticket::load(), Ticket);
    QCOMPARE(svar::np_us.text(uset::clientUsername), QString("ann"));
}

void LoginCardsTest::receiveOnlyHidesRememberLogin()
{
    svar::np_us.setValue(uset::AutoLogin, true);
    Dialog d(nullptr, 0);
    // Called after construction, when the box already holds the stored value. It hides the box
    // without resetting it.
    d->removeLoggedInOptions();
    d->show();
    QVERIFY(!d.child<QCheckBox>("chkLoginRemember_2")->isVisible());
    QVERIFY(d.child<QCheckBox>("chkSmallNote")->isVisible());
    // Saving includes the hidden box. Had hiding it cleared the tick, this click would switch
    // automatic login off unnoticed by the user.
    QTest::mouseClick(d.child<QPushButton>("btnUserOK"), Qt::LeftButton);
    QVERIFY(svar::np_us.flag(uset::AutoLogin)); // written back unchanged
}

void LoginCardsTest::cancelWritesNothing()
{
    Dialog d(nullptr, 0);
    d->show();
    // Ticking all four makes sure that there is something a mistaken save would write.
    for (const char *name : {"chkSmallNote", "chkLoginRemember_2", "chkMuteSound", "chkFlash"})
        d.child<QCheckBox>(name)->setChecked(true);
    QTest::mouseClick(d.child<QPushButton>("btnCommonCancel"), Qt::LeftButton);
    // Waiting for the deletion first means that a write during closing or in the destructor would
    // be caught as well.
    QTRY_VERIFY(!d.alive());
    // The keys themselves must be missing. Reading the flags would not reveal a stored false.
    for (const char *key : {"u_smallpopup", "u_autologon", "u_muted", "u_flashing", "c_name"})
        QVERIFY2(!svar::np_us.contains(QString::fromLatin1(key)), key);
    QVERIFY(refreshticket::load().isEmpty());
}

QTEST_MAIN(LoginCardsTest)
#include "test_login_cards.moc"
