#pragma once
#include "core/activealertsanswer.h"
#include "core/location.h"
#include "core/site.h"
#include <QString>

// What the session asks of the window: the cards that answer a question (and
// wait for the user in a nested loop), the bar, the status dot, the busy
// indicator, the connection-error popup, and the end of the process. The
// session decides when; the window decides how it looks.
class SessionView
{
public:
    struct Credentials
    {
        QString user;
        QString pass;
        QString custid;
        bool autoLogin = false;
    };

    virtual ~SessionView() = default;

    // The login card (17), centred and not shown yet, unless one exists.
    virtual void prepareLoginCard() = 0;
    virtual bool hasLoginCard() const = 0;
    // Shows the login card and waits for its answer; false when cancelled.
    virtual bool askLogin(Credentials &cred) = 0;
    // The refused login is shown on the login card, when there is one.
    virtual void loginRefused() = 0;
    // Card 9 on the login card, until acknowledged.
    virtual void showAutoLoginFailure() = 0;
    virtual void closeLoginCard() = 0;
    // Card 7: true when the user chose to log the other session out.
    virtual bool askForceLogout() = 0;
    virtual void forceLogoutFailed(const QString &result) = 0;

    virtual void removeLoggedInMenuEntries() = 0;
    // The bar is shown again (and brought to the front) as setup starts.
    virtual void raiseBar() = 0;
    virtual void moveBarToCorner() = 0;
    virtual void enableLocationButton() = 0;
    // The location card (5); the window connects its answer back to the
    // session's locationPicked / locationNotPicked.
    virtual void openLocationCard(bool forced, bool displayChanged) = 0;
    // False when the alert groups could not be fetched (the bar is kept).
    virtual bool buildBar() = 0;
    // The fatal card (6) with `text`, then the end of the process (status 1).
    virtual void fatalError(const QString &text) = 0;

    virtual void setLoadIcon(bool busy) = 0;
    virtual void blinkStatusDot(bool connectionError) = 0;
    virtual void setConnectionErrorReason(const QString &reason) = 0;
    virtual void showConnectionError() = 0;
    // Hides the popup; true when it was showing.
    virtual bool hideConnectionError() = 0;
    virtual void killPopups() = 0;

    // The server's active alerts, fetched at the end of every setup.
    virtual void reportActiveAlerts(const ActiveAlertsAnswer &active) = 0;
    // The server offers another version.
    virtual void offerUpdate() = 0;

    virtual void exitApplication(bool failure) = 0;
    // The server logged this session out: start again without relog.
    virtual void relaunchNoRelog() = 0;
};
