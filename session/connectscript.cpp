// MainWindow: the connect script's functions, handed over to the session,
// and the cards and notices the session shows through the window.
#include "alerts/error_popup.h"
#include "core/cards.h"
#include "core/log.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "session/MainWindow.h"
#include "settings/hidpi.h"
#include "settings/settings.h"
#include <QGuiApplication>
#include <QScreen>

// A QPointer turns null when its dialog is deleted, so a null check is enough to tell whether a
// card is still there. It holds the login card or the "already logged in" card, whichever is
// current.
QPointer<settings> loginbox;

void MainWindow::c_connectScript(bool changeUser, bool isReconnect)
{
    control->c_connectScript(changeUser, isReconnect);
}
void MainWindow::configureScript()
{
    control->configureScript();
}
void MainWindow::finishConnectScript()
{
    control->finishConnectScript();
}
// Returns SessionControl's result: Registered, NotConnected or OtherSessionKept.
int MainWindow::c_initConnection(bool isReconnect)
{
    return control->c_initConnection(isReconnect);
}
void MainWindow::establishConnections()
{
    control->establishConnections();
}
void MainWindow::disestablishConnections()
{
    control->disestablishConnections();
}
void MainWindow::Connected()
{
    control->Connected();
}
void MainWindow::ConnFail(QString reason)
{
    control->ConnFail(reason);
}
void MainWindow::reconnectTimerOut()
{
    control->reconnectTimerOut();
}
void MainWindow::ForceReconnect()
{
    control->ForceReconnect();
}
void MainWindow::clearError()
{
    control->clearError();
}
void MainWindow::Ping()
{
    control->Ping();
}

// Creates the card without showing it, so an automatic login that succeeds never puts it on
// screen. An existing card is kept.
void MainWindow::prepareLoginCard()
{
    if (loginbox)
        return;
    loginbox = new settings(this, card::CloudLogin);
    loginbox->move(positionCenter(loginbox->width(), loginbox->height()));
}

// While this is true the session holds back its connection error popup.
bool MainWindow::hasLoginCard() const
{
    return !loginbox.isNull();
}

bool MainWindow::askLogin(Credentials &cred)
{
    if (!loginbox)
        prepareLoginCard();
    // The card may still show the automatic login failure from the previous round.
    loginbox->setCard(card::CloudLogin);
    loginbox->show();
    // 1 means cancelled and is also the starting value, so a card destroyed without an answer
    // counts as a cancel. The session then exits the client.
    int result = 1;
    waiter::Wait wait;
    wait.on(loginbox.data(), &settings::c_loginResult,
            [&](int r, const QString &u, const QString &p, const QString &c, bool a) {
                result = r;
                cred.user = u;
                cred.pass = p;
                cred.custid = c;
                cred.autoLogin = a;
            });
    wait.on(loginbox.data(), &QObject::destroyed);
    wait.run(-1);
    jlog() << "Login result" << result << cred.user << cred.custid
           << (cred.autoLogin ? "true" : "false");
    return result != 1;
}

// The card stays open; the login loop calls askLogin() again for the next try. Receive-only and
// flood logins may have no card here.
void MainWindow::loginRefused()
{
    if (loginbox)
        loginbox->clientloginWrong();
}

void MainWindow::showAutoLoginFailure()
{
    if (!loginbox)
        return;
    loginbox->setCard(card::AutoLoginFailed);
    loginbox->show();
    // Holds the login loop until the user acknowledges the failure or the card goes away; the loop
    // then continues as a manual login.
    waiter::Wait wait;
    wait.on(loginbox.data(), &settings::comAck);
    wait.on(loginbox.data(), &QObject::destroyed);
    wait.run(-1);
}

void MainWindow::closeLoginCard()
{
    if (!loginbox)
        return;
    loginbox->comClose();
    loginbox->deleteLater();
    // Cleared at once because deleteLater() only deletes later: hasLoginCard() must be false from
    // here on, and the next prepareLoginCard() must build a new card.
    loginbox = nullptr;
}

bool MainWindow::askForceLogout()
{
    QPointer<settings> dialog = cardBesideBar(card::AlreadyLoggedIn);
    alreadyLoggedInCard = dialog;
    // Registered as the login card too, so hasLoginCard() keeps the error popup away while the
    // question is open.
    loginbox = dialog;
    dialog->show();
    // Stays false if the card is destroyed unanswered, which the session treats as a refusal: the
    // other session is kept.
    bool answer = false;
    waiter::Wait wait;
    wait.on(dialog.data(), &settings::forceLogoutResult, [&](bool a) { answer = a; });
    wait.on(dialog.data(), &QObject::destroyed);
    wait.run(-1);
    // The wait may have ended because the card was destroyed; the QPointer is null then and there
    // is nothing to close.
    if (dialog) {
        dialog->close();
        dialog->deleteLater();
    }
    // Another card may have taken the place during the wait, and that one must not be dropped.
    if (loginbox == dialog)
        loginbox = nullptr;
    return answer;
}

void MainWindow::forceLogoutFailed(const QString &result)
{
    if (alreadyLoggedInCard)
        alreadyLoggedInCard->forceLogoutFailed(result);
}

void MainWindow::removeLoggedInMenuEntries()
{
    // The login loop may call this once per round; removing an entry that is already gone has no
    // effect. The actions themselves stay alive.
    trayMenu->removeAction(actChangeUser);
    trayMenu->removeAction(actHistory);
    trayMenu->removeAction(actResetPosition);
}

void MainWindow::raiseBar()
{
    hide();
    show();
}

void MainWindow::moveBarToCorner()
{
    move(cornerOf(QGuiApplication::primaryScreen()->availableGeometry()));
}

void MainWindow::enableLocationButton()
{
    // Called on registration and again whenever the link reports itself open, so the station's
    // setting is checked each time.
    if (!svar::np_ss.flag(gset::DisableLocation))
        ui->btnLocation->setEnabled(true);
}

void MainWindow::fatalError(const QString &text)
{
    fatalBuildError(text);
}

// A quick send that failed shows as a connection error does: a red dot
// that stays.
void MainWindow::blinkStatusDot(bool connectionError)
{
    const int blink = control->timings().blink;
    if (!connectionError && !control->quickSend().showsFailure()) {
        ui->blinkingDot->show();
        waiter::pause(blink);
        ui->blinkingDot->hide();
        // Set after the dot is hidden, so the colour appears with the next blink. After an error
        // the red dot is still visible: the next good ping hides it and turns it green, and the
        // one after that blinks green.
        ui->blinkingDot->setPixmap(hidpi::pixmap(svar::FirstLogin
                                                     ? QStringLiteral(":/icons/redDot.png")
                                                     : QStringLiteral(":/icons/greenDot.png")));
    } else {
        ui->blinkingDot->setPixmap(hidpi::pixmap(QStringLiteral(":/icons/redDot.png")));
        ui->blinkingDot->hide();
        // The reverse of the normal blink: the dot goes out for the pause and is left showing.
        waiter::pause(blink);
        ui->blinkingDot->show();
    }
}

void MainWindow::setConnectionErrorReason(const QString &reason)
{
    errorPopup->setReason(reason);
}

// Placed beside the bar, beyond the notices shown before it.
void MainWindow::showConnectionError()
{
    errorPopup->show();
}

// Returns whether a popup was actually taken down, which the session uses to log only real
// changes.
bool MainWindow::hideConnectionError()
{
    if (!errorPopup->isVisible())
        return false;
    errorPopup->hide();
    return true;
}

void MainWindow::killPopups()
{
    emit KillPopups();
}
