/*
 * Builds the settings dialog in code: a framed 230 x 200 window with a title bar, a close button
 * and a stack of cards of which one shows at a time. setupUi makes the frame, then the stack, then
 * the cards in index order; a page method fills its card through the small make helpers. Positions
 * are fixed pixels inside the parent widget and no layout adjusts them, so a longer text or an
 * extra widget means working out the rectangles again. No signal is connected and no setting is
 * read here: the public members are there for the code that drives the dialog.
 */
#include "settings/Ui_settings.h"
#include "settings/dialogstyle.h"
#include "settings/returnkey.h"
#include "settings/uifont.h"
#include <QIcon>

namespace {

using dialogstyle::makeButton;

// A card is 165 high, so buttons 30 high that start at 128 end at 158. Text and fields on a card
// that uses this row have to end above 128.
constexpr int ButtonRow = 128; // page y of the action buttons
// The pair takes 10 to 110 and 120 to 220 of a card's 228 pixels.
const QRect LeftButton(10, ButtonRow, 100, 30);
const QRect RightButton(120, ButtonRow, 100, 30);
// For a card with a single button: 65 to 165 is the middle of the 228 pixels, to within one. It
// overlaps both rectangles above, so a card uses either this one or the pair.
const QRect MiddleButton(65, ButtonRow, 100, 30);
constexpr int TextPixels = 12;

// Each widget gets its font itself: under the frame's style sheet a widget
// takes the application's font, not the dialog's.
QFont textFont()
{
    // Built at each call and not kept as a constant beside the rectangles: a QFont needs the
    // application object, which does not exist yet while namespace constants are set up before
    // main.
    return uifont::arial(TextPixels);
}

QFont boldFont()
{
    return uifont::arial(TextPixels, true);
}

// The plain text format also holds for texts set later, so a message with < or & in it appears as
// written and is not read as markup. The label does not grow with its text: what exceeds the
// rectangle is cut off.
QLabel *makeLabel(QWidget *page, const char *name, const QString &text, const QRect &rect)
{
    auto *label = new QLabel(page);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(textFont());
    label->setGeometry(rect);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Wrapped text starts at the top left, so a short message stays at the top of a tall rectangle
// instead of floating to its middle. The \n in the callers' texts still break lines, as the format
// stays plain. With bold set, the font from makeLabel is replaced.
QLabel *makeWrapped(QWidget *page, const char *name, const QString &text, const QRect &rect,
                    bool bold)
{
    QLabel *label = makeLabel(page, name, text, rect);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (bold)
        label->setFont(boldFont());
    return label;
}

// The red comes from the label's own style sheet, which Qt ranks above those of its ancestors, so
// the frame's sheet cannot recolour it. The label is not hidden here; whoever shows the card
// decides whether the alarm is to be seen.
QLabel *makeAlarm(QWidget *page, const char *name, const QString &text, const QRect &rect)
{
    QLabel *label = makeLabel(page, name, text, rect);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(boldFont());
    label->setStyleSheet(QStringLiteral("color:#ff0000;"));
    return label;
}

// The label holds no movie yet. Both callers pass a 16 x 16 place at x = 106, which centres it on
// the 228 wide card: 106 + 8 = 114.
QLabel *makeSpinner(QWidget *page, const char *name, const QRect &rect)
{
    auto *label = new QLabel(page);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(rect);
    // As large as the animation's frames, shown unscaled: a label scales a
    // movie in device pixels, which would halve the frames of the @2x one.
    return label;
}

QCheckBox *makeCheck(QWidget *page, const char *name, const QString &text, const QRect &rect)
{
    auto *box = new QCheckBox(page);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(textFont());
    box->setGeometry(rect);
    box->setText(text);
    return box;
}

QLineEdit *makeEdit(QWidget *page, const char *name, const QRect &rect)
{
    auto *edit = new QLineEdit(page);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFont(textFont());
    edit->setGeometry(rect);
    return edit;
}

// Only the display is masked: text() still returns what was typed. The white background is set on
// the field itself so that it wins over the frame's sheet.
QLineEdit *makePasswordEdit(QWidget *page, const char *name, const QRect &rect)
{
    QLineEdit *edit = makeEdit(page, name, rect);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("background-color:#ffffff;"));
    return edit;
}

// Starts without entries; the lists are filled by the code that uses the card.
QComboBox *makeCombo(QWidget *page, const char *name, const QRect &rect)
{
    auto *combo = new QComboBox(page);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setFont(textFont());
    combo->setGeometry(rect);
    return combo;
}

// The red asterisk beside a field. Size, weight and colour sit in the markup, so this label needs
// the rich text format, unlike those from makeLabel.
QLabel *makeMarker(QWidget *page, const char *name, const QRect &rect)
{
    auto *label = new QLabel(page);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(textFont());
    label->setGeometry(rect);
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignCenter);
    label->setText(QStringLiteral(
        "<span style=\" font-size:10pt; font-weight:600; color:#ff0000;\">*</span>"));
    // A screen reader would otherwise have only the asterisk to read out.
    label->setAccessibleName(QStringLiteral("Required"));
    return label;
}

} // namespace

// Has to run before any member is used, as the pointers are null until then, and once per object,
// as a second run would overwrite them. The order matters: the title bar and the stack need the
// frame as parent, the cards need the stack, and the close button has to follow the cards.
void Ui_settings::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("settings"));
    dialog->resize(230, 200);
    dialog->setWindowTitle(QStringLiteral("Jorvessen Settings"));
    dialog->setStyleSheet(dialogstyle::windowSheet());
    dialog->setFont(textFont());

    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(0, 0, 230, 200);
    frame->setStyleSheet(dialogstyle::frameSheet());

    setupTitleBar();

    stackedWidget = new QStackedWidget(frame);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    // Stays one pixel inside the frame at the left, right and bottom, so that the cards do not
    // cover its edge: 1 + 228 = 229 of 230, and 34 + 165 = 199 of 200.
    stackedWidget->setGeometry(1, 34, 228, 165);

    // A card's index is its place in this run of calls, and the header numbers the cards the same
    // way. A new card belongs at the end: one added before setupExitPage, for example, would move
    // the exit card from 4 to 5 and shift all the later ones.
    setupUserPage();
    loginpage = addPage("loginpage");
    conninfopage = addPage("conninfopage");
    setupLocationWarningPage();
    setupExitPage();
    setupLocationPage();
    setupFatalPage();
    setupAlreadyLoggedInPage();
    bootConFail = addPage("bootConFail");
    setupAutoLoginFailPage();
    ReconnectError = addPage("ReconnectError");
    setupUpdatePages();
    infoPage = addPage("infoPage");
    setupPasswordPage();
    selectServerPage = addPage("selectServerPage");
    setupCloudLoginPage();

    setupCloseButton();

    // Card 8 is the empty bootConFail, so the dialog shows no fields or buttons of a card until
    // another index is chosen. The number relies on the order of the calls above.
    stackedWidget->setCurrentIndex(8);
    new ReturnKey(dialog);
}

// Needs stackedWidget to exist. The new page goes behind those already there, so its index is the
// number of pages made before it.
QWidget *Ui_settings::addPage(const char *name)
{
    return dialogstyle::addPage(stackedWidget, name);
}

void Ui_settings::setupTitleBar()
{
    lblVLogo = new QLabel(frame);
    lblVLogo->setObjectName(QStringLiteral("lblVLogo"));
    lblVLogo->setGeometry(6, 7, 22, 22);
    // The pixmap is requested at the label's size, so setGeometry has to come first; before it the
    // label would still have Qt's default size and not 22 x 22.
    lblVLogo->setPixmap(dialogstyle::productIcon().pixmap(lblVLogo->size()));

    // Left without text here. It starts at the same x as the logo and, being made later, lies
    // above it.
    lblTitle = new QLabel(frame);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setGeometry(6, 3, 201, 32);
    lblTitle->setTextFormat(Qt::PlainText);
}

// Made after the cards, so that it lies above them and comes last in the
// tab order: a card opens with the focus on its own first field or button.
void Ui_settings::setupCloseButton()
{
    btnCommonCancel = new QPushButton(frame);
    btnCommonCancel->setObjectName(QStringLiteral("btnCommonCancel"));
    // Starts where the title label ends, 6 + 201 = 207, so the two do not overlap.
    btnCommonCancel->setGeometry(207, 7, 20, 20);
    btnCommonCancel->setFlat(true);
    // A push button in a QDialog is auto-default unless told otherwise, and could then be the one
    // that the Enter key presses, closing the dialog instead of confirming the card.
    btnCommonCancel->setAutoDefault(false);
    btnCommonCancel->setIcon(dialogstyle::closeIcon());
    btnCommonCancel->setIconSize(QSize(16, 16));
    btnCommonCancel->setAccessibleName(QStringLiteral("Close"));
}

void Ui_settings::setupUserPage()
{
    userpage = addPage("userpage");
    // The four boxes stand 26 apart, at 10, 36, 62 and 88, and the last ends at 110. A fifth at
    // 114 would reach 136 and run into the buttons at 128.
    chkSmallNote = makeCheck(userpage, "chkSmallNote", QStringLiteral("Small pop-up notification"),
                             QRect(16, 10, 200, 22));
    chkLoginRemember_2 = makeCheck(userpage, "chkLoginRemember_2", QStringLiteral("Remember Login"),
                                   QRect(16, 36, 200, 22));
    chkMuteSound = makeCheck(userpage, "chkMuteSound", QStringLiteral("Mute alert sounds"),
                             QRect(16, 62, 200, 22));
    chkFlash = makeCheck(userpage, "chkFlash", QStringLiteral("Flash alert popup"),
                         QRect(16, 88, 200, 22));
    btnAdvancedSettings
        = makeButton(userpage, "btnAdvancedSettings", QStringLiteral("ADVANCED"), LeftButton);
    btnUserOK = makeButton(userpage, "btnUserOK", QStringLiteral("SAVE"), RightButton);
    // Bold sets SAVE apart from ADVANCED, which keeps the font makeButton gave it.
    btnUserOK->setFont(boldFont());
}

void Ui_settings::setupLocationWarningPage()
{
    adminlogin = addPage("adminlogin");
    label_14 = makeWrapped(adminlogin, "label_14", QString(), QRect(12, 8, 206, 112), false);
    // makeWrapped leaves a label on plain text, where <br> and <b> would appear as typed. That is
    // why it gets an empty text first and the real one only after the change of format.
    label_14->setTextFormat(Qt::RichText);
    label_14->setText(QStringLiteral(
        "The list of locations has been updated and your current location is no longer "
        "valid.<br><br><b>Please reset your location now.</b>"));
    btnResetLocation
        = makeButton(adminlogin, "btnResetLocation", QStringLiteral("OK"), MiddleButton);
}

void Ui_settings::setupExitPage()
{
    exitpage = addPage("exitpage");
    lblExitWarning = makeWrapped(exitpage, "lblExitWarning",
                                 QStringLiteral("Protection will be suspended.\n\n"
                                                "Do you wish to continue?"),
                                 QRect(12, 8, 206, 82), true);
    // Fits between the warning, which ends at 8 + 82 = 90, and the buttons at 128: the field takes
    // 94 to 118.
    txtPasswordBox = makePasswordEdit(exitpage, "txtPasswordBox", QRect(20, 94, 188, 24));
    txtPasswordBox->setAccessibleName(QStringLiteral("Exit password"));
    btnExitNo = makeButton(exitpage, "btnExitNo", QStringLiteral("NO"), LeftButton);
    btnExitYes = makeButton(exitpage, "btnExitYes", QStringLiteral("YES"), RightButton);
}

void Ui_settings::setupLocationPage()
{
    location = addPage("location");
    label_19 = makeLabel(location, "label_19", QStringLiteral("Please select a site:"),
                         QRect(12, 2, 206, 16));
    cmbSites = makeCombo(location, "cmbSites", QRect(12, 20, 206, 24));
    cmbSites->setAccessibleName(QStringLiteral("Site"));
    // The buddy ties the caption to its combo box for assistive tools. The caption has no &, so
    // this adds no shortcut key. It can be set only once the combo box exists.
    label_19->setBuddy(cmbSites);
    label_22 = makeLabel(location, "label_22", QStringLiteral("Please select a location:"),
                         QRect(12, 50, 206, 16));
    cmbLocations = makeCombo(location, "cmbLocations", QRect(12, 68, 206, 24));
    cmbLocations->setAccessibleName(QStringLiteral("Location"));
    label_22->setBuddy(cmbLocations);
    chkLocationRemember = makeCheck(location, "chkLocationRemember",
                                    QStringLiteral("Remember location"), QRect(12, 100, 206, 22));
    // Covers the row of chkLocationRemember: both start at y = 100 and are 22 high. Neither is
    // hidden here, so the code that shows the card has to let only one of them be seen at a time.
    lblSiteRefused
        = makeAlarm(location, "lblSiteRefused", QStringLiteral("This site cannot be reached"),
                    QRect(8, 100, 214, 22));
    btnLocationCancel
        = makeButton(location, "btnLocationCancel", QStringLiteral("CANCEL"), LeftButton);
    btnLocationOK = makeButton(location, "btnLocationOK", QStringLiteral("OK"), RightButton);
}

void Ui_settings::setupFatalPage()
{
    fatalconfig = addPage("fatalconfig");
    fatalLabel = makeWrapped(fatalconfig, "fatalLabel",
                             QStringLiteral("Jorvessen cannot load because your account is not "
                                            "configured properly.\n"),
                             QRect(12, 8, 206, 66), true);
    // Holds only the prefix so far. The label stays on plain text, so an error message put behind
    // it is shown as written, and there is room for it down to 78 + 44 = 122.
    errorDetails = makeWrapped(fatalconfig, "errorDetails", QStringLiteral("Details: "),
                               QRect(12, 78, 206, 44), false);
    // Go by the caption and not the name: this button says EXIT.
    btnExitNo_2 = makeButton(fatalconfig, "btnExitNo_2", QStringLiteral("EXIT"), MiddleButton);
}

void Ui_settings::setupAlreadyLoggedInPage()
{
    alreadyLoggedIn = addPage("alreadyLoggedIn");
    label_2 = makeWrapped(alreadyLoggedIn, "label_2",
                          QStringLiteral("You are currently logged in using another device. "
                                         "Do you want to log out of your other device?"),
                          QRect(12, 8, 206, 72), false);
    // The alarm ends at 84 + 18 = 102 and the spinner below takes 106 to 122, so both can be
    // visible without touching each other or the buttons at 128.
    lblLogoutLoginFail
        = makeAlarm(alreadyLoggedIn, "lblLogoutLoginFail",
                    QStringLiteral("Unable to log in, try again"), QRect(8, 84, 212, 18));
    aL_loadLabel = makeSpinner(alreadyLoggedIn, "aL_loadLabel", QRect(106, 106, 16, 16));
    alreadyLoggedIn_Dismiss
        = makeButton(alreadyLoggedIn, "alreadyLoggedIn_Dismiss", QStringLiteral("NO"), LeftButton);
    alreadyLoggedIn_Logout
        = makeButton(alreadyLoggedIn, "alreadyLoggedIn_Logout", QStringLiteral("YES"), RightButton);
}

void Ui_settings::setupAutoLoginFailPage()
{
    autoLoginFail = addPage("autoLoginFail");
    label_8 = makeWrapped(autoLoginFail, "label_8",
                          QStringLiteral("Jorvessen was not able to log you in.\n\n"
                                         "Please log in manually."),
                          QRect(12, 8, 206, 80), true);
    // A line of its own below the message, which ends at 88. It is visible as made, so a client to
    // which it does not apply has to hide it.
    recvOnlyLabel = makeLabel(autoLoginFail, "recvOnlyLabel", QStringLiteral("Receive-Only Client"),
                              QRect(12, 98, 206, 18));
    recvOnlyLabel->setAlignment(Qt::AlignCenter);
    autoLoginFail_Dismiss
        = makeButton(autoLoginFail, "autoLoginFail_Dismiss", QStringLiteral("OK"), MiddleButton);
}

// Makes three cards in one call, which therefore take the indices 11, 12 and 13. The order of the
// three addPage calls decides which card gets which number.
void Ui_settings::setupUpdatePages()
{
    NewUpdateNoPerms = addPage("NewUpdateNoPerms");
    label_11 = makeWrapped(NewUpdateNoPerms, "label_11",
                           QStringLiteral("A new update to Jorvessen is available!\n\n"
                                          "Please contact your administrator."),
                           QRect(12, 4, 206, 120), true);
    NewUpdateNo_dismiss
        = makeButton(NewUpdateNoPerms, "NewUpdateNo_dismiss", QStringLiteral("OK"), MiddleButton);

    NewUpdate = addPage("NewUpdate");
    updateLabel = makeWrapped(NewUpdate, "updateLabel",
                              QStringLiteral("A new update to Jorvessen is available!\n\n"
                                             "Would you like to install it?"),
                              QRect(12, 4, 206, 120), true);
    updateNotNow = makeButton(NewUpdate, "updateNotNow", QStringLiteral("CANCEL"), LeftButton);
    updateInstall = makeButton(NewUpdate, "updateInstall", QStringLiteral("INSTALL"), RightButton);

    updateProg = addPage("updateProg");
    label_15 = makeLabel(updateProg, "label_15", QStringLiteral("Updating, please wait."),
                         QRect(12, 6, 206, 18));
    label_15->setFont(boldFont());
    progressBar = new QProgressBar(updateProg);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setGeometry(14, 28, 200, 20);
    // Progress is given as a percentage; QProgressBar ignores a value outside its range. The first
    // setValue matters too, because a new bar stands below its minimum and shows no percentage
    // until it has a value.
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setAccessibleName(QStringLiteral("Update progress"));
    statusLabel = makeLabel(updateProg, "statusLabel", QStringLiteral("Initializing"),
                            QRect(12, 52, 206, 18));
    // The failure line and the done line below have rows of their own, 74 to 92 and 94 to 126, and
    // both carry their final text from the start. The code that runs the update chooses when each
    // is visible.
    UpdateFailLabel = makeAlarm(updateProg, "UpdateFailLabel", QStringLiteral("Update failed!"),
                                QRect(8, 74, 212, 18));
    updateDoneLabel = makeWrapped(updateProg, "updateDoneLabel",
                                  QStringLiteral("Downloaded! Press OK to install."),
                                  QRect(12, 94, 206, 32), true);
    UpdateOKButton = makeButton(updateProg, "UpdateOKButton", QStringLiteral("OK"), MiddleButton);
    // Keeps OK from being pressed until the code that runs the update enables it.
    UpdateOKButton->setEnabled(false);
}

void Ui_settings::setupPasswordPage()
{
    advpasswordpage = addPage("advpasswordpage");
    // The longest text of the cards: its rectangle ends at 2 + 92 = 94, two pixels above the
    // password field, so more words would need the field moved down.
    label_9 = makeWrapped(advpasswordpage, "label_9",
                          QStringLiteral("WARNING: Improper use of advanced settings can result "
                                         "in client not functioning properly.\n\n"
                                         "Enter password to continue:"),
                          QRect(12, 2, 206, 92), false);
    txtPasswordBox2 = makePasswordEdit(advpasswordpage, "txtPasswordBox2", QRect(20, 96, 188, 24));
    txtPasswordBox2->setAccessibleName(QStringLiteral("Advanced options password"));
    btnPasswordBack
        = makeButton(advpasswordpage, "btnPasswordBack", QStringLiteral("BACK"), LeftButton);
    btnPasswordOk = makeButton(advpasswordpage, "btnPasswordOk", QStringLiteral("OK"), RightButton);
}

void Ui_settings::setupCloudLoginPage()
{
    cloud_login = addPage("cloud_login");
    // Shared by the three fields, which makeEdit leaves without a sheet of their own.
    const QString white = QStringLiteral("background-color:#ffffff;");
    txtCUser = makeEdit(cloud_login, "txtCUser", QRect(22, 4, 182, 24));
    txtCUser->setPlaceholderText(QStringLiteral("Username"));
    // Copied from the placeholder, so that must be set first, or the name would be empty. Changing
    // the placeholder later does not change this name.
    txtCUser->setAccessibleName(txtCUser->placeholderText());
    txtCUser->setStyleSheet(white);
    txtCPass = makeEdit(cloud_login, "txtCPass", QRect(22, 32, 182, 24));
    txtCPass->setPlaceholderText(QStringLiteral("Password"));
    txtCPass->setAccessibleName(txtCPass->placeholderText());
    txtCPass->setStyleSheet(white);
    txtCCust = makeEdit(cloud_login, "txtCCust", QRect(22, 60, 182, 24));
    txtCCust->setPlaceholderText(QStringLiteral("Customer ID"));
    txtCCust->setAccessibleName(txtCCust->placeholderText());
    txtCCust->setStyleSheet(white);
    // The markers share y and height with their fields and stand two pixels to the right: a field
    // ends at 22 + 182 = 204, its marker takes 206 to 220. Move a field and its marker together.
    lblCUserNo = makeMarker(cloud_login, "lblCUserNo", QRect(206, 4, 14, 24));
    lblCPassNo = makeMarker(cloud_login, "lblCPassNo", QRect(206, 32, 14, 24));
    lblCCustNo = makeMarker(cloud_login, "lblCCustNo", QRect(206, 60, 14, 24));
    chkCRemLogin = makeCheck(cloud_login, "chkCRemLogin", QStringLiteral("Remember Login"),
                             QRect(22, 88, 182, 20));
    // Beside the spinner, which it replaces: the check box row has no room
    // for both texts in every face.
    lblClientLoginFail_2 = makeLabel(cloud_login, "lblClientLoginFail_2",
                                     QStringLiteral("Login failed"), QRect(126, 144, 94, 16));
    // Red like an alarm, but in the regular weight and set to the right, so the text ends at 126 +
    // 94 = 220, flush with the OK button.
    lblClientLoginFail_2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblClientLoginFail_2->setStyleSheet(QStringLiteral("color:#ff0000;"));
    // This card does not use the shared button row: its buttons sit at 110 and end at 140, which
    // leaves the strip from 144 down for the version, the spinner and the failure text.
    btnCLogCancel = makeButton(cloud_login, "btnCLogCancel", QStringLiteral("CANCEL"),
                               QRect(10, 110, 100, 30));
    btnCLogOK
        = makeButton(cloud_login, "btnCLogOK", QStringLiteral("OK"), QRect(120, 110, 100, 30));
    LI_loadLabel_2 = makeSpinner(cloud_login, "LI_loadLabel_2", QRect(106, 144, 16, 16));
    // The version text is filled in later. Its 90 pixels end at x = 100, short of the spinner at
    // 106, and the smaller font helps it fit.
    versionLabel_3 = makeLabel(cloud_login, "versionLabel_3", QString(), QRect(10, 146, 90, 14));
    versionLabel_3->setFont(uifont::arial(10));
}
