#pragma once
#include "core/location.h"
#include "core/site.h"
#include <QDialog>
#include <QFont>
#include <QMovie>
#include <QPoint>
#include <functional>

class Ui_settings;
class QLabel;
class QLineEdit;
class QMouseEvent;

// The one dialog behind every prompt and small form of the client. It is
// opened on a numbered card and moves between a few related cards by itself;
// each object serves one purpose and is thrown away afterwards.
//
// Cards: 0 user options, 3 location list changed, 4 exit, 5 site and
// location, 6 fatal configuration error, 7 logged in elsewhere, 9 automatic
// login failed, 11 update without permission, 12 update prompt, 13 update
// progress, 15 advanced-options password, 17 login. 1, 2, 8, 10, 14 and 16
// are reserved numbers without content.
class settings : public QDialog
{
    Q_OBJECT
public:
    settings(QWidget *parent, int card);
    ~settings() override;

    // How the process ends after a refused mandatory update (status 0).
    // Tests replace it.
    using Terminator = std::function<void(int status)>;
    static Terminator terminator;

    // How long setProgress lets the window repaint; tests may shorten it.
    static constexpr int ProgressPaintMs = 50;
    int progressPaintMs = ProgressPaintMs;

signals:
    void c_loginResult(int result, QString user, QString password, QString customer, bool remember);
    void forceLogoutResult(bool logout);
    void comAck();
    void LocationSet(site chosenSite, location chosenLocation);
    void RequestExit(bool failure);
    void doUpdate();
    void RequestReboot();

public slots:
    void setCard(int CardNum);
    void setFatalError(QString details);
    void forceLogoutFailed(QString Result);
    void setForcedUpdate();
    // Card 11 for a client whose updates the system's package manager brings.
    void setPackageManaged();
    void setProgress(int amount, QString text);
    void updateOK();
    void updateNotOK(QString detail);
    void setExitWithPassword();
    void populateDropDowns(QString current_site, bool Forced, bool displayChanges);
    void removeLoggedInOptions();
    void clientloginWrong();
    void comClose();

public:
    // Asked before card 5 reports a choice; a refused site is shown as such
    // and the card stays open for another choice.
    using SiteCheck = std::function<bool(const site &chosen)>;
    void setSiteCheck(SiteCheck check);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private slots:
    void changeCard(int CardNum);
    void on_stackedWidget_currentChanged(int arg1);
    void on_btnCommonCancel_clicked();
    // card 0
    void on_btnUserOK_clicked();
    void on_btnAdvancedSettings_clicked();
    // card 3
    void on_btnResetLocation_clicked();
    // card 4
    void ExitYes();
    void on_btnExitNo_clicked();
    // card 5
    void dimLocations(QString siteID);
    void on_cmbSites_currentIndexChanged(int index);
    void on_cmbLocations_currentIndexChanged(int index);
    // The user chose a location, also the one already selected.
    void on_cmbLocations_activated(int index);
    void on_btnLocationOK_clicked();
    void on_btnLocationCancel_clicked();
    // card 6
    void on_btnExitNo_2_clicked();
    // card 7
    void on_alreadyLoggedIn_Logout_clicked();
    void on_alreadyLoggedIn_Dismiss_clicked();
    // card 9
    void on_autoLoginFail_Dismiss_clicked();
    // cards 11, 12, 13
    void on_NewUpdateNo_dismiss_clicked();
    void on_updateInstall_clicked();
    void on_updateNotNow_clicked();
    void on_UpdateOKButton_clicked();
    // card 15
    void on_btnPasswordOk_clicked();
    void on_btnPasswordBack_clicked();
    void advOptionsClosed();
    // card 17
    void on_btnCLogOK_clicked();
    void on_btnCLogCancel_clicked();
    void on_txtCUser_returnPressed();
    void on_txtCPass_returnPressed();
    void on_txtCCust_returnPressed();
    void loginCancel();

public slots:
    // Escape and the window manager's close request: no card can be
    // dismissed that way.
    void reject() override;

private:
    void connectWidgets();
    void setTitle(const char *title);
    void loadUserOptions();
    void loadLoginDefaults();
    bool markIfEmpty(QLineEdit *field, QLabel *marker);
    void showSiteRefused(bool refused);
    // Hides the window for good and deletes the object later, without a
    // closing notification to the opener (the parent and what it owns).
    void hideForGood();

    QPoint dragPosition;
    Ui_settings *ui;
    int cardNumber = 0;
    bool draggable = false;
    bool exitWithPassword = false;
    bool dropDownsReady = false;
    bool advancedOpen = false;
    QFont titleFont;
    QMovie *loadingMovie = nullptr;
    bool forcedUpdate = false;
    SiteCheck siteCheck;
    // comClose() ran: the close is real, and late reports of the updater
    // no longer reach the card.
    bool closing = false;
};
