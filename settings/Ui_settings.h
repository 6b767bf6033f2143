/*
 * Gives the code behind the settings dialog direct access to its widgets, as plain public pointers
 * sorted by card. setupUi fills them all in one run; before that they are null. The widgets belong
 * to their Qt parents, up to the dialog, and this class has no destructor that deletes them, so
 * the pointers must not be used once the dialog is gone. The card numbers in the comments are
 * indices into stackedWidget and have to match the order in which setupUi adds the pages.
 */
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

// The widget tree of the settings dialog: the framed window, its title bar
// and the stack of eighteen cards (a card's number is its page index).
// Cards 1, 2, 8, 10, 14 and 16 are empty pages that keep their numbers.
class Ui_settings
{
public:
    // Parent of the title bar, the stack and the close button, so their positions count from its
    // corner and not from the dialog's.
    QFrame *frame = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVLogo = nullptr;
    // Outside the stack, so it stays in view whichever card is showing.
    QPushButton *btnCommonCancel = nullptr;
    // Selects the visible card by index; setupUi leaves it on the empty card 8.
    QStackedWidget *stackedWidget = nullptr;

    // 0: user options
    QWidget *userpage = nullptr;
    QCheckBox *chkSmallNote = nullptr;
    QCheckBox *chkLoginRemember_2 = nullptr;
    QCheckBox *chkMuteSound = nullptr;
    QCheckBox *chkFlash = nullptr;
    QPushButton *btnAdvancedSettings = nullptr;
    QPushButton *btnUserOK = nullptr;

    QWidget *loginpage = nullptr;    // 1
    QWidget *conninfopage = nullptr; // 2

    // 3: the location list changed
    QWidget *adminlogin = nullptr;
    QLabel *label_14 = nullptr;
    QPushButton *btnResetLocation = nullptr;

    // 4: exit
    QWidget *exitpage = nullptr;
    QLabel *lblExitWarning = nullptr;
    QLineEdit *txtPasswordBox = nullptr;
    QPushButton *btnExitNo = nullptr;
    QPushButton *btnExitYes = nullptr;

    // 5: site and location
    QWidget *location = nullptr;
    QLabel *label_19 = nullptr;
    QComboBox *cmbSites = nullptr;
    QLabel *label_22 = nullptr;
    QComboBox *cmbLocations = nullptr;
    QCheckBox *chkLocationRemember = nullptr;
    QLabel *lblSiteRefused = nullptr; // in the check box's place while shown
    QPushButton *btnLocationCancel = nullptr;
    QPushButton *btnLocationOK = nullptr;

    // 6: fatal configuration error
    QWidget *fatalconfig = nullptr;
    QLabel *fatalLabel = nullptr;
    // Starts as the bare prefix "Details: ", in plain text.
    QLabel *errorDetails = nullptr;
    QPushButton *btnExitNo_2 = nullptr;

    // 7: logged in on another device
    QWidget *alreadyLoggedIn = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *lblLogoutLoginFail = nullptr;
    QLabel *aL_loadLabel = nullptr;
    QPushButton *alreadyLoggedIn_Dismiss = nullptr;
    QPushButton *alreadyLoggedIn_Logout = nullptr;

    QWidget *bootConFail = nullptr; // 8

    // 9: automatic login failed
    QWidget *autoLoginFail = nullptr;
    QLabel *label_8 = nullptr;
    QLabel *recvOnlyLabel = nullptr;
    QPushButton *autoLoginFail_Dismiss = nullptr;

    QWidget *ReconnectError = nullptr; // 10

    // 11: update without permission
    QWidget *NewUpdateNoPerms = nullptr;
    QLabel *label_11 = nullptr;
    QPushButton *NewUpdateNo_dismiss = nullptr;

    // 12: update prompt
    QWidget *NewUpdate = nullptr;
    QLabel *updateLabel = nullptr;
    QPushButton *updateNotNow = nullptr;
    QPushButton *updateInstall = nullptr;

    // 13: update progress
    QWidget *updateProg = nullptr;
    QLabel *label_15 = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *UpdateFailLabel = nullptr;
    QLabel *updateDoneLabel = nullptr;
    // Disabled by setupUi; it has to be enabled before the user can confirm the download.
    QPushButton *UpdateOKButton = nullptr;

    QWidget *infoPage = nullptr; // 14

    // 15: advanced-options password
    QWidget *advpasswordpage = nullptr;
    QLabel *label_9 = nullptr;
    QLineEdit *txtPasswordBox2 = nullptr;
    QPushButton *btnPasswordBack = nullptr;
    QPushButton *btnPasswordOk = nullptr;

    QWidget *selectServerPage = nullptr; // 16

    // 17: cloud login
    QWidget *cloud_login = nullptr;
    QLineEdit *txtCUser = nullptr;
    QLineEdit *txtCPass = nullptr;
    QLineEdit *txtCCust = nullptr;
    QLabel *lblCUserNo = nullptr;
    QLabel *lblCPassNo = nullptr;
    QLabel *lblCCustNo = nullptr;
    QCheckBox *chkCRemLogin = nullptr;
    // Shares the bottom strip of the card with the spinner and the version text, beneath the
    // buttons.
    QLabel *lblClientLoginFail_2 = nullptr;
    QLabel *LI_loadLabel_2 = nullptr;
    QLabel *versionLabel_3 = nullptr;
    QPushButton *btnCLogCancel = nullptr;
    QPushButton *btnCLogOK = nullptr;

    // Takes the dialog as the parent of the frame and sets its size, title and style. Call it
    // once, before touching any member.
    void setupUi(QDialog *dialog);

private:
    // Appends a page to stackedWidget and returns it, so the order of the calls sets the card
    // numbers.
    QWidget *addPage(const char *name);
    void setupTitleBar();
    void setupCloseButton();
    void setupUserPage();
    void setupLocationWarningPage();
    void setupExitPage();
    void setupLocationPage();
    void setupFatalPage();
    void setupAlreadyLoggedInPage();
    void setupAutoLoginFailPage();
    void setupUpdatePages();
    void setupPasswordPage();
    void setupCloudLoginPage();
};
