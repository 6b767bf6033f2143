/*
 * Drives a frameless dialog whose pages are numbered cards: changeCard() sets title, buttons and
 * fields for the page the stacked widget shows. The user's answers leave as signals, and callers
 * report back through methods such as clientloginWrong() or setProgress(). Switches are loaded
 * from svar::np_us, with some values taken from svar::np_ss, and are written back when a card is
 * confirmed. The dialog ends either through comClose(), which announces the end with destroyed(),
 * or through hideForGood(), which keeps it from the opener. Both defer the deletion, so calls can
 * still arrive afterwards.
 */
#include "settings/settings.h"
#include "comms/apicalls.h"
#include "core/locationtext.h"
#include "core/log.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "platform/refreshticket.h"
#include "settings/Ui_settings.h"
#include "settings/advanced_options.h"
#include "settings/dialogstyle.h"
#include "settings/hidpi.h"
#include "settings/moviewhileshown.h"
#include "settings/uifont.h"
#include <QMouseEvent>
#include <cstdio>
#include <cstdlib>

namespace {

const QString WhiteField = QStringLiteral("background-color:#ffffff;");
const QString MissingField = QStringLiteral("background-color:#ffff99;");
constexpr int MinTitlePixels = 16;

// Gives the first record with this id, or a default-constructed one when none matches, so callers
// get a value either way and cannot tell a miss from the result alone.
template<typename Record> Record findById(const QList<Record> &records, const QString &id)
{
    for (const Record &record : records) {
        if (record.id == id)
            return record;
    }
    return Record();
}

} // namespace

// Ends the process on the spot. _Exit() runs no atexit handlers or static destructors and need not
// flush the C streams, so both are flushed first or their last output could be lost.
settings::Terminator settings::terminator = [](int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
};

settings::settings(QWidget *parent, int card)
    : QDialog(parent)
    , ui(new Ui_settings)
{
    dialogstyle::makeFloating(this);
    ui->setupUi(this);
    setMinimumSize(230, 200);

    ui->versionLabel_3->setText(svar::appVersion + QStringLiteral("-C"));
    ui->versionLabel_3->setStyleSheet(QStringLiteral("QLabel { color:#cccccc; }"));
    ui->btnExitNo->setStyleSheet(QStringLiteral("text-align:right"));

    titleFont = uifont::arial(22);

    // Messages and spinners start hidden; the handler of each case shows its own.
    ui->lblClientLoginFail_2->hide();
    ui->lblCUserNo->hide();
    ui->lblCPassNo->hide();
    ui->lblCCustNo->hide();
    ui->UpdateFailLabel->hide();
    ui->updateDoneLabel->hide();
    ui->lblLogoutLoginFail->hide();
    ui->lblSiteRefused->hide();
    ui->txtCPass->setEchoMode(QLineEdit::Password);

    if (svar::np_ss.flag(gset::ReceiveOnly)) {
        QFont font = ui->recvOnlyLabel->font();
        font.setPixelSize(12);
        ui->recvOnlyLabel->setFont(font);
    } else {
        ui->recvOnlyLabel->hide();
    }

    jlog() << "Card number" << card;

    ui->txtPasswordBox->hide();
    ui->txtPasswordBox->setEchoMode(QLineEdit::Password);
    ui->txtPasswordBox2->setEchoMode(QLineEdit::Password);

    ui->aL_loadLabel->hide();
    ui->LI_loadLabel_2->hide();
    loadingMovie
        = new QMovie(hidpi::file(QStringLiteral(":/icons/loading.gif")), QByteArray(), this);
    // No pointer is kept: the watcher is a child of this dialog and is deleted with it.
    new MovieWhileShown(loadingMovie, {ui->aL_loadLabel, ui->LI_loadLabel_2}, this);

    connectWidgets();
    // Called directly because setCurrentIndex() emits currentChanged only when the index really
    // changes: a card equal to the form's initial page would otherwise get no title or fields. For
    // another card changeCard() runs twice, so its steps must bear repetition.
    changeCard(card);
    ui->stackedWidget->setCurrentIndex(card);
}

settings::~settings()
{
    delete ui;
}

void settings::connectWidgets()
{
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this,
            &settings::on_stackedWidget_currentChanged);
    connect(ui->btnCommonCancel, &QPushButton::clicked, this,
            &settings::on_btnCommonCancel_clicked);

    connect(ui->btnUserOK, &QPushButton::clicked, this, &settings::on_btnUserOK_clicked);
    connect(ui->btnAdvancedSettings, &QPushButton::clicked, this,
            &settings::on_btnAdvancedSettings_clicked);

    connect(ui->btnResetLocation, &QPushButton::clicked, this,
            &settings::on_btnResetLocation_clicked);

    connect(ui->btnExitYes, &QPushButton::clicked, this, &settings::ExitYes);
    connect(ui->txtPasswordBox, &QLineEdit::returnPressed, this, &settings::ExitYes);
    connect(ui->btnExitNo, &QPushButton::clicked, this, &settings::on_btnExitNo_clicked);

    connect(ui->cmbSites, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &settings::on_cmbSites_currentIndexChanged);
    connect(ui->cmbLocations, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &settings::on_cmbLocations_currentIndexChanged);
    connect(ui->cmbLocations, qOverload<int>(&QComboBox::activated), this,
            &settings::on_cmbLocations_activated);
    connect(ui->btnLocationOK, &QPushButton::clicked, this, &settings::on_btnLocationOK_clicked);
    connect(ui->btnLocationCancel, &QPushButton::clicked, this,
            &settings::on_btnLocationCancel_clicked);

    connect(ui->btnExitNo_2, &QPushButton::clicked, this, &settings::on_btnExitNo_2_clicked);

    connect(ui->alreadyLoggedIn_Logout, &QPushButton::clicked, this,
            &settings::on_alreadyLoggedIn_Logout_clicked);
    connect(ui->alreadyLoggedIn_Dismiss, &QPushButton::clicked, this,
            &settings::on_alreadyLoggedIn_Dismiss_clicked);

    connect(ui->autoLoginFail_Dismiss, &QPushButton::clicked, this,
            &settings::on_autoLoginFail_Dismiss_clicked);

    connect(ui->NewUpdateNo_dismiss, &QPushButton::clicked, this,
            &settings::on_NewUpdateNo_dismiss_clicked);
    connect(ui->updateInstall, &QPushButton::clicked, this, &settings::on_updateInstall_clicked);
    connect(ui->updateNotNow, &QPushButton::clicked, this, &settings::on_updateNotNow_clicked);
    connect(ui->UpdateOKButton, &QPushButton::clicked, this, &settings::on_UpdateOKButton_clicked);

    connect(ui->btnPasswordOk, &QPushButton::clicked, this, &settings::on_btnPasswordOk_clicked);
    connect(ui->txtPasswordBox2, &QLineEdit::returnPressed, this,
            &settings::on_btnPasswordOk_clicked);
    connect(ui->btnPasswordBack, &QPushButton::clicked, this,
            &settings::on_btnPasswordBack_clicked);

    connect(ui->btnCLogOK, &QPushButton::clicked, this, &settings::on_btnCLogOK_clicked);
    connect(ui->btnCLogCancel, &QPushButton::clicked, this, &settings::on_btnCLogCancel_clicked);
    connect(ui->txtCUser, &QLineEdit::returnPressed, this, &settings::on_txtCUser_returnPressed);
    connect(ui->txtCPass, &QLineEdit::returnPressed, this, &settings::on_txtCPass_returnPressed);
    connect(ui->txtCCust, &QLineEdit::returnPressed, this, &settings::on_txtCCust_returnPressed);
}

// ---- navigation and closing ----

void settings::setCard(int CardNum)
{
    ui->stackedWidget->setCurrentIndex(CardNum);
}

void settings::on_stackedWidget_currentChanged(int arg1)
{
    changeCard(arg1);
}

void settings::setTitle(const char *title)
{
    ui->lblTitle->setText(QString::fromLatin1(title));
}

// Prepares the dialog for a card, from the constructor and on each currentChanged. The cancel
// button is hidden here but never shown again by this class, so a dialog that passed through card
// 3, 9 or 12 stays without it on later cards. Dragging is switched off first, and cards 0, 1, 2
// and 17 turn it on again.
void settings::changeCard(int CardNum)
{
    ui->lblVLogo->hide();
    cardNumber = CardNum;
    draggable = false;
    switch (CardNum) {
    case 0:
        setTitle("User Options");
        loadUserOptions();
        draggable = true;
        break;
    case 1:
        setTitle("    Jorvessen Login");
        ui->lblVLogo->show();
        draggable = true;
        break;
    case 2:
        setTitle("Connection Info");
        draggable = true;
        break;
    case 3:
        setTitle("WARNING");
        ui->btnCommonCancel->hide();
        break;
    case 4:
        setTitle("WARNING");
        // With no exit password the card stays a plain yes/no question and its password field
        // stays hidden.
        if (!svar::exitPassword.isEmpty())
            setExitWithPassword();
        break;
    case 5:
        setTitle("Set Location");
        // on_btnLocationOK_clicked() stores an empty text when the box is off, so a non-empty one
        // stands for a ticked box.
        if (!svar::np_us.text(uset::rememberedLocation).isEmpty())
            ui->chkLocationRemember->setChecked(true);
        break;
    case 6: setTitle("WARNING"); break;
    case 7: setTitle("Attention"); break;
    case 8: setTitle("Connection Fail"); break;
    case 9:
        setTitle("Autologin Error");
        ui->btnCommonCancel->hide();
        break;
    case 10: setTitle("Reconnect Error"); break;
    case 11:
    case 13: setTitle("Software Update"); break;
    case 12:
        setTitle("Software Update");
        ui->btnCommonCancel->hide();
        break;
    case 14: setTitle("About"); break;
    case 15: setTitle("Advanced"); break;
    case 17:
        ui->lblVLogo->show();
        setTitle("    Jorvessen Login");
        loadLoginDefaults();
        draggable = true;
        break;
    default: // 16 keeps its title; other numbers are no card
        break;
    }
    titleFont.setWeight(75);
    // A face wider than Arial gets a smaller title rather than a cut one.
    ui->lblTitle->setFont(uifont::fitted(titleFont, ui->lblTitle->text(),
                                         ui->lblTitle->contentsRect().width(), MinTitlePixels));
}

// The login cards send a cancelled login result and do not close themselves; the other cards
// listed here close at once.
void settings::on_btnCommonCancel_clicked()
{
    switch (cardNumber) {
    case 1:
    case 17: loginCancel(); break;
    case 0:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
    case 13:
    case 15: comClose(); break;
    default: // 3, 9 and 12 hide the button
        break;
    }
}

// Announces the end through destroyed() while the object is still whole, then closes and defers
// the deletion, since this may run inside a slot called by one of its own buttons. closing has to
// be set before close(): QDialog's close handling goes through reject(), which would otherwise
// show the dialog again.
void settings::comClose()
{
    jlog() << "Closing card";
    closing = true;
    emit destroyed();
    close();
    deleteLater();
}

// Escape and the window manager's close request both arrive here, so neither can dismiss a card
// past its own buttons.
void settings::reject()
{
    if (closing)
        QDialog::reject(); // the close of comClose(); also ends a modal exec()
    else
        show();
}

// Ends the dialog without comClose(). hide() does not pass through reject(), so closing need not
// be set first.
void settings::hideForGood()
{
    hide();
    // The opener hears no closing notification on this path, so the
    // object's end must not bring it one either: the listeners in the
    // opener's object tree (the parent and what it owns) are cut. Qt's own
    // bookkeeping of the window lies outside that tree and still hears it.
    if (QObject *opener = parent()) {
        disconnect(this, &QObject::destroyed, opener, nullptr);
        // findChildren() is recursive, so objects deep in the tree are covered too. The null
        // method removes all connections from this signal to that receiver.
        for (QObject *owned : opener->findChildren<QObject *>())
            disconnect(this, &QObject::destroyed, owned, nullptr);
    }
    deleteLater();
}

void settings::mousePressEvent(QMouseEvent *event)
{
    if (draggable)
        dragPosition = event->windowPos().toPoint();
    QDialog::mousePressEvent(event);
}

void settings::mouseMoveEvent(QMouseEvent *event)
{
    // dragPosition is the grabbed point inside the window, and subtracting it keeps that point
    // under the pointer: grabbed at (40,10) and moved to (500,300) on the screen, the window goes
    // to (460,290).
    if (draggable)
        move(event->globalPos() - dragPosition);
    QDialog::mouseMoveEvent(event);
}

// ---- card 0: user options ----

void settings::loadUserOptions()
{
    ui->chkSmallNote->setChecked(svar::np_us.flag(uset::smallPopup));
    const bool autoLogon = svar::np_us.flag(uset::AutoLogin);
    ui->chkLoginRemember_2->setChecked(autoLogon);
    ui->chkMuteSound->setChecked(svar::np_us.flag(uset::muted));
    ui->chkFlash->setChecked(svar::np_us.flag(uset::flashing));
    jlog() << "Autologon status =" << (autoLogon ? "true" : "false");
}

void settings::on_btnUserOK_clicked()
{
    svar::np_us.setValue(uset::smallPopup, ui->chkSmallNote->isChecked());
    svar::np_us.setValue(uset::AutoLogin, ui->chkLoginRemember_2->isChecked());
    // Automatic login needs more than its switch, so the ticket and the user name are remembered
    // along with it. Unticking the box does not clear them here.
    if (ui->chkLoginRemember_2->isChecked()) {
        jlog() << "Saving auto login";
        refreshticket::rememberCurrent();
        svar::np_us.setValue(uset::clientUsername, svar::user);
    }
    svar::np_us.setValue(uset::muted, ui->chkMuteSound->isChecked());
    svar::np_us.setValue(uset::flashing, ui->chkFlash->isChecked());
    comClose();
}

// Hides the box without unticking it: the state loaded by loadUserOptions() is still written back
// when OK is pressed.
void settings::removeLoggedInOptions()
{
    ui->chkLoginRemember_2->hide();
}

void settings::on_btnAdvancedSettings_clicked()
{
    if (cardNumber == 0)
        setCard(15);
}

// ---- card 15: advanced-options password ----

void settings::on_btnPasswordOk_clicked()
{
    // Without a password from the server the gate stays shut: an empty
    // field must not open the machine-wide switches.
    if (svar::clientOptPass.isEmpty() || ui->txtPasswordBox2->text() != svar::clientOptPass) {
        jlog() << "Password error";
        return;
    }
    // Another press of OK or Return while the options are open would otherwise make a second
    // window.
    if (advancedOpen)
        return;
    // The options are a child of this dialog and would be deleted with it, so the dialog is merely
    // hidden until closed() calls advOptionsClosed().
    auto *options = new advanced_options(this);
    connect(options, &advanced_options::closed, this, &settings::advOptionsClosed);
    options->show();
    hide();
    advancedOpen = true;
}

void settings::on_btnPasswordBack_clicked()
{
    setCard(0);
}

// The end of the options window ends this dialog too, instead of bringing the password card back.
void settings::advOptionsClosed()
{
    advancedOpen = false;
    emit destroyed();
    comClose();
}

// ---- card 17: login ----

void settings::loadLoginDefaults()
{
    // The user's own switch decides, except that before loggedOnce is set a machine-wide AutoLogin
    // ticks the box as well. With the user's flag off and the machine's on, the box starts ticked
    // at first and unticked once loggedOnce is set.
    ui->chkCRemLogin->setChecked(svar::np_us.flag(uset::AutoLogin));
    if (!svar::np_us.flag(uset::loggedOnce) && svar::np_ss.flag(gset::AutoLogin))
        ui->chkCRemLogin->setChecked(true);
    ui->txtCCust->setText(svar::np_ss.text(gset::custID));
}

// Returns true when the field is empty, after colouring it and showing its marker. Text of spaces
// alone counts as filled.
bool settings::markIfEmpty(QLineEdit *field, QLabel *marker)
{
    if (!field->text().isEmpty())
        return false;
    field->setStyleSheet(MissingField);
    marker->show();
    return true;
}

// Clears the marks of the previous try, then emits the entered data if all three fields are
// filled. The dialog stays open with its spinner on; a failed login is reported back through
// clientloginWrong().
void settings::on_btnCLogOK_clicked()
{
    for (QLineEdit *field : {ui->txtCUser, ui->txtCPass, ui->txtCCust})
        field->setStyleSheet(WhiteField);
    ui->lblCUserNo->hide();
    ui->lblCPassNo->hide();
    ui->lblCCustNo->hide();
    ui->lblClientLoginFail_2->hide();

    bool error = markIfEmpty(ui->txtCUser, ui->lblCUserNo);
    // The call stands left of || so that it runs even after an earlier error: with all three
    // fields empty, each gets its mark in the same pass.
    error = markIfEmpty(ui->txtCPass, ui->lblCPassNo) || error;
    if (markIfEmpty(ui->txtCCust, ui->lblCCustNo) || error)
        return;

    const QString user = ui->txtCUser->text();
    jlog() << "No errors" << user;
    ui->LI_loadLabel_2->show();
    emit c_loginResult(0, user, ui->txtCPass->text(), ui->txtCCust->text(),
                       ui->chkCRemLogin->isChecked());
}

void settings::on_txtCUser_returnPressed()
{
    on_btnCLogOK_clicked();
}

void settings::on_txtCPass_returnPressed()
{
    on_btnCLogOK_clicked();
}

void settings::on_txtCCust_returnPressed()
{
    on_btnCLogOK_clicked();
}

void settings::on_btnCLogCancel_clicked()
{
    loginCancel();
}

// A first argument of 1 means cancelled and goes with blank fields; on_btnCLogOK_clicked() sends 0
// with the entered data.
void settings::loginCancel()
{
    emit c_loginResult(1, QString(), QString(), QString(), false);
}

// The fields keep their text, so the user can correct it and try again.
void settings::clientloginWrong()
{
    ui->LI_loadLabel_2->hide();
    ui->lblClientLoginFail_2->setText(QStringLiteral("Login failed"));
    ui->lblClientLoginFail_2->setStyleSheet(QStringLiteral("color:#ff0000;"));
    ui->lblClientLoginFail_2->show();
}

// ---- card 3 and card 5: location ----

void settings::on_btnResetLocation_clicked()
{
    setCard(5);
}

// Fills both lists from svar. Normally the current site and location are preselected and can be
// confirmed at once. Forced clears the site, locks the location list and takes away both cancel
// buttons, so a site has to be picked first. dropDownsReady is off meanwhile, because adding the
// first item and setting the index fire the change handlers, which would act on half-filled lists.
void settings::populateDropDowns(QString current_site, bool Forced, bool displayChanges)
{
    Q_UNUSED(current_site) // the current site is svar::current_site
    dropDownsReady = false;
    ui->btnLocationOK->setEnabled(false);

    int match = -1;
    for (const site &s : qAsConst(svar::sites)) {
        // The count before adding is the index this site is about to get; match < 0 keeps the
        // first of equal ids. If the current site is not listed, match stays -1 and the box ends
        // without a selection.
        if (s.id == svar::current_site.id && match < 0)
            match = ui->cmbSites->count();
        ui->cmbSites->addItem(s.name, s.id);
    }
    jlog() << "Site index match" << match;
    if (!Forced)
        ui->cmbSites->setCurrentIndex(match);
    // In the forced case the box still stands on its first site here. If that site holds the
    // current location, this enables OK, so the forced branch below has to disable it again.
    dimLocations(ui->cmbSites->currentData().toString());

    ui->cmbLocations->setEnabled(false);
    if (!Forced) {
        ui->cmbLocations->setEnabled(true);
    } else {
        ui->btnLocationCancel->setEnabled(false);
        ui->cmbSites->setCurrentIndex(-1);
        // No site is selected, so no location may be confirmed yet.
        ui->btnLocationOK->setEnabled(false);
        ui->btnCommonCancel->hide();
    }
    if (displayChanges)
        setCard(3);
    dropDownsReady = true;
}

// Refills the location list with those of one site. Adding to an empty box selects entry 0 by
// itself, so the last setCurrentIndex() either picks the current location or drops that selection.
// For locations A, B and C with B current, match is 1; with none of them current it is -1, and OK
// is not enabled here.
void settings::dimLocations(QString siteID)
{
    ui->cmbLocations->clear();
    int match = -1;
    for (const location &l : qAsConst(svar::locations)) {
        if (l.siteid != siteID)
            continue;
        if (l.id == svar::current_location.id && match < 0)
            match = ui->cmbLocations->count();
        ui->cmbLocations->addItem(l.name, l.id);
    }
    ui->cmbLocations->setCurrentIndex(match);
    if (match >= 0)
        ui->btnLocationOK->setEnabled(true);
}

void settings::on_cmbSites_currentIndexChanged(int index)
{
    if (!dropDownsReady)
        return;
    dimLocations(ui->cmbSites->itemData(index).toString());
    ui->cmbLocations->setEnabled(true);
    // Has to follow dimLocations(): refilling an enabled list fires its index handler, and a match
    // enables OK directly. Either would let a location be confirmed that the user did not choose
    // for the new site.
    ui->btnLocationOK->setEnabled(false);
    showSiteRefused(false);
}

void settings::on_cmbLocations_currentIndexChanged(int index)
{
    // Index -1 comes from clearing the list or dropping its selection, so there is nothing to
    // confirm.
    if (dropDownsReady && index != -1 && ui->cmbLocations->isEnabled())
        ui->btnLocationOK->setEnabled(true);
}

void settings::on_cmbLocations_activated(int index)
{
    // After a site change the preselected current location must be chosen
    // again, and choosing the selected entry changes no index.
    on_cmbLocations_currentIndexChanged(index);
}

// The check is optional: while it is empty, no site is refused. It is asked when OK is pressed,
// and a false answer keeps the card open.
void settings::setSiteCheck(SiteCheck check)
{
    siteCheck = std::move(check);
}

// The message and the remember box take turns: showing one hides the other.
void settings::showSiteRefused(bool refused)
{
    ui->lblSiteRefused->setVisible(refused);
    ui->chkLocationRemember->setVisible(!refused);
}

void settings::on_btnLocationOK_clicked()
{
    // Switched off before the check, so after a refusal it stays off until a location is chosen
    // again.
    ui->btnLocationOK->setEnabled(false);
    const site chosenSite = findById(svar::sites, ui->cmbSites->currentData().toString());
    if (siteCheck && !siteCheck(chosenSite)) {
        showSiteRefused(true);
        return;
    }
    hide(); // close() would be refused by reject(), which keeps cards open
    const location chosenLocation
        = findById(svar::locations, ui->cmbLocations->currentData().toString());
    emit LocationSet(chosenSite, chosenLocation);
    if (ui->chkLocationRemember->isChecked()) {
        svar::np_us.setValue(uset::rememberedLocation,
                             locationtext::encode(chosenSite, chosenLocation));
    } else {
        // An unticked box also wipes a location remembered earlier.
        svar::np_us.setValue(uset::rememberedLocation, QString());
    }
    // LocationSet was the answer to the opener, so no closing notification follows it.
    hideForGood();
}

void settings::on_btnLocationCancel_clicked()
{
    comClose();
}

// ---- card 4: exit ----

void settings::setExitWithPassword()
{
    // Turns the yes/no question into a password prompt. exitWithPassword, set at the end, is what
    // makes ExitYes() compare the text; without it the field is ignored.
    ui->txtPasswordBox->show();
    ui->btnExitYes->setText(QStringLiteral("OK"));
    ui->btnExitNo->setText(QStringLiteral("CANCEL"));
    ui->btnExitNo->setStyleSheet(QStringLiteral("text-align:center"));
    // One line each, every line from the same left edge.
    ui->lblExitWarning->setText(QStringLiteral("Jorvessen cannot be closed\nwithout a password.\n"
                                               "Please enter the exit\npassword below:"));
    exitWithPassword = true;
}

// Serves both the button and Return in the password field. A wrong password has no effect: the
// card stays open and the user can type again.
void settings::ExitYes()
{
    if (!exitWithPassword || ui->txtPasswordBox->text() == svar::exitPassword)
        emit RequestExit(false);
}

void settings::on_btnExitNo_clicked()
{
    comClose();
}

// ---- card 6: fatal configuration error ----

void settings::setFatalError(QString details)
{
    ui->errorDetails->setText(details);
}

void settings::on_btnExitNo_2_clicked()
{
    comClose();
}

// ---- card 7: logged in on another device ----

void settings::on_alreadyLoggedIn_Logout_clicked()
{
    // The spinner stays on until forceLogoutFailed() hides it or the dialog goes away.
    ui->aL_loadLabel->show();
    emit forceLogoutResult(true);
}

void settings::on_alreadyLoggedIn_Dismiss_clicked()
{
    emit forceLogoutResult(false);
}

// An empty Result just ends the spinner; a message already shown stays as it is.
void settings::forceLogoutFailed(QString Result)
{
    ui->aL_loadLabel->hide();
    if (Result.isEmpty())
        return;
    ui->lblLogoutLoginFail->setText(Result);
    ui->lblLogoutLoginFail->show();
}

// ---- card 9: automatic login failed ----

void settings::on_autoLoginFail_Dismiss_clicked()
{
    emit comAck();
}

// ---- cards 11, 12, 13: software update ----

void settings::setForcedUpdate()
{
    // The flag makes on_updateNotNow_clicked() leave the program instead of putting the update
    // off, so the button's caption has to change together with it.
    forcedUpdate = true;
    ui->btnCommonCancel->hide();
    ui->updateNotNow->setText(QStringLiteral("EXIT"));
    ui->updateLabel->setText(QStringLiteral("This client is no longer compatible \r \n with the "
                                            "server and must be \r \n updated before continuing. "
                                            "\r \n \r \n Please update now."));
    ui->label_11->setText(QStringLiteral("This client is no longer compatible \r \n with the "
                                         "server and must be \r \n updated before continuing. "
                                         "\r \n \r \n Please contact your \r \n administrator."));
}

void settings::setPackageManaged()
{
    ui->label_11->setText(QStringLiteral("A new update to Jorvessen is available!\n\n"
                                         "It is installed through the system's package manager."));
}

void settings::on_NewUpdateNo_dismiss_clicked()
{
    // Announced by hand before hideForGood() cuts the opener's listeners; in the other order they
    // would hear nothing.
    emit destroyed();
    hideForGood();
}

void settings::on_updateInstall_clicked()
{
    // The progress card comes up before doUpdate is emitted, so a directly connected slot can
    // report through setProgress() while the emit is still running; the card closes once it
    // returns.
    setCard(13);
    emit doUpdate();
    comClose();
}

void settings::on_updateNotNow_clicked()
{
    if (!forcedUpdate) {
        hideForGood();
        return;
    }
    // Listeners can act on the request first; the terminator is then called whether or not any of
    // them did.
    emit RequestExit(false);
    terminator(0);
}

void settings::setProgress(int amount, QString text)
{
    // Between comClose() and the deferred deletion the object can still be called; such late
    // reports are dropped.
    if (closing)
        return;
    ui->progressBar->setValue(amount);
    ui->statusLabel->setText(text);
    // Nothing of this object may be touched after the wait: the user may
    // close the card meanwhile.
    waiter::pause(progressPaintMs);
}

void settings::updateOK()
{
    if (closing)
        return;
    ui->updateDoneLabel->show();
    ui->UpdateOKButton->setEnabled(true);
}

void settings::updateNotOK(QString detail)
{
    if (closing)
        return;
    ui->UpdateFailLabel->show();
    ui->statusLabel->setText(detail);
    // The label for a finished update is reused for the advice, so its own text is gone from here
    // on.
    ui->updateDoneLabel->setText(QStringLiteral(" Please contact your administrator."));
    ui->updateDoneLabel->show();
    ui->UpdateOKButton->setEnabled(true);
    ui->progressBar->setValue(0);
}

void settings::on_UpdateOKButton_clicked()
{
    // Goes out before the destroyed() of comClose(), so a listener to both hears the request
    // first.
    emit RequestReboot();
    comClose();
}
