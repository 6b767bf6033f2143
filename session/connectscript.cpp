// MainWindow: the connect script (login, configuration, connection) and the
// supervision of the client-handler link.
#include "alerts/error_popup.h"
#include "comms/apicalls.h"
#include "comms/clientcomm.h"
#include "core/log.h"
#include "core/refreshticket.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "session/MainWindow.h"
#include "settings/settings.h"
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>

QPointer<clientcomm> maincom;
QPointer<settings> loginbox;
std::function<void(clientcomm *)> MainWindow::linkPrepared;

namespace {

enum LoginType {
    ReceiveOnlyLogin = 0,
    AutomaticLogin = 1,
    ManualLogin = 3,
    ReconnectLogin = 4,
    FloodLogin = 5
};

} // namespace

int MainWindow::chooseLoginType(bool isReconnect) const
{
    if (isReconnect)
        return ReconnectLogin;
    // The supervision test makes the session receive-only without the
    // station's setting: it must log in as one too, not wait on a card.
    if (svar::np_ss.flag(gset::ReceiveOnly) || svar::RecvOnly)
        return ReceiveOnlyLogin;
    if (svar::np_us.flag(uset::AutoLogin) && !ignoreAutoLogin)
        return AutomaticLogin;
    return svar::FloodModeOn ? FloodLogin : ManualLogin;
}

void MainWindow::c_connectScript(bool changeUser, bool isReconnect)
{
    Q_UNUSED(changeUser)
    int type = chooseLoginType(isReconnect);
    jlog() << "Login type chosen" << type;
    jlog() << "Flood mode on?" << (svar::FloodModeOn ? "true" : "false");
    if ((type == AutomaticLogin || type == ManualLogin || type == FloodLogin) && !loginBoxOpen) {
        loginbox = new settings(this, 17);
        loginbox->move(positionCenter(loginbox->width(), loginbox->height()));
        loginBoxOpen = true;
    }

    Credentials cred;
    bool success = false;
    for (;;) {
        jlog() << "Login Loop start!" << type;
        bool haveTicket = false;
        if (type == AutomaticLogin) {
            const QString ticket = refreshticket::load();
            cred.user = svar::np_us.text(uset::clientUsername);
            cred.custid = svar::np_ss.text(gset::custID);
            cred.pass.clear();
            if (!ticket.isEmpty()) {
                svar::api->refreshTicket = ticket;
                haveTicket = true;
            } else {
                type = ManualLogin;
            }
        }
        if (type == ReceiveOnlyLogin) {
            SetReceiveOnly(true);
            removeLoggedInMenuEntries();
            cred = Credentials();
        } else if (type == ManualLogin) {
            if (!waitForLoginCard(cred)) {
                if (svar::FirstLogin)
                    AppExit(false);
                break;
            }
        } else if (type == ReconnectLogin || type == FloodLogin) {
            cred.user = svar::user;
            cred.pass = svar::pass;
            cred.custid = svar::custid;
            if (type == ReconnectLogin) {
                success = true;
                break;
            }
        }
        if (!haveTicket) {
            svar::api->refreshTicket.clear();
            svar::api->c_getRefreshTicket(cred.user, cred.pass, cred.custid);
        }
        if (!svar::api->refreshTicket.isEmpty()
            && svar::api->c_getAccessTicket(svar::api->refreshTicket)) {
            svar::user = cred.user;
            svar::pass = cred.pass;
            svar::custid = cred.custid;
            if (svar::api->getSystem()) {
                success = true;
                break;
            }
        }
        jlog() << "API login failure!!";
        if (type == AutomaticLogin) {
            showAutoLoginFailure();
            type = ManualLogin;
            continue;
        }
        if (loginbox)
            loginbox->clientloginWrong();
        // Without anybody to answer a card, a refused login is retried
        // after a pause rather than hammering the server.
        if (type == ReceiveOnlyLogin || type == FloodLogin)
            waiter::pause(loginRetryPauseMs);
    }

    if (loginbox) {
        loginbox->comClose();
        loginbox->deleteLater();
        loginbox = nullptr;
    }
    loginBoxOpen = false;
    if (!success)
        return;
    if (type == ManualLogin) {
        svar::np_ss.setValue(gset::custID, cred.custid);
        svar::np_us.setValue(uset::AutoLogin, cred.autoLogin);
        if (cred.autoLogin) {
            jlog() << "Saving auto login";
            refreshticket::save(svar::api->refreshTicket);
            svar::np_us.setValue(uset::clientUsername, cred.user);
        }
    }
    reconnectTimer->stop();
    configureScript();
}

bool MainWindow::waitForLoginCard(Credentials &cred)
{
    loginbox->setCard(17);
    loginbox->show();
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

void MainWindow::showAutoLoginFailure()
{
    if (!loginbox)
        return;
    loginbox->setCard(9);
    loginbox->show();
    waiter::Wait wait;
    wait.on(loginbox.data(), &settings::comAck);
    wait.on(loginbox.data(), &QObject::destroyed);
    wait.run(-1);
}

void MainWindow::removeLoggedInMenuEntries()
{
    trayMenu->removeAction(actChangeUser);
    trayMenu->removeAction(actHistory);
    trayMenu->removeAction(actResetPosition);
}

void MainWindow::configureScript()
{
    setupRunning = true;
    if (!svar::RecvOnly) {
        hide();
        show();
        jlog() << "Load icon call - setup started";
    }
    jlog() << "1. Ask for locations";
    svar::api->getSitesAndLocations();
    if (svar::FirstLogin && !svar::RecvOnly) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        move(area.width() - width(), area.height() - height());
    }
    if (svar::RecvOnly) {
        pickStationLocation();
        return;
    }
    jlog() << "2. User set location";
    pickLocation(false, false);
}

void MainWindow::finishConnectScript()
{
    jlog() << svar::clientHandlerAddr << svar::current_site.jclih;
    if (svar::clientHandlerAddr != svar::current_site.jclih) {
        svar::clientHandlerAddr = svar::current_site.jclih;
        jlog() << svar::clientHandlerAddr;
        const int result = c_initConnection(false);
        jlog() << "Connection result ->" << result;
        if (result == 1) {
            ConnFail(QStringLiteral("Not responding"));
            setupRunning = false;
            return;
        }
        if (result == 2) {
            jlog() << "Restart login procedure";
            c_connectScript(false, !svar::FirstLogin);
            setupRunning = false;
            return;
        }
    } else if (svar::clientHandlerAddr.isEmpty()) {
        fatalBuildError(QStringLiteral("No JCLH Addr"));
        return;
    } else if (!reconnected && maincom) {
        maincom->sendJson(QStringLiteral("location"),
                          QJsonObject {{QStringLiteral("locationID"), svar::current_location.id}},
                          true);
    }
    reconnected = false;
    jlog() << "3. Ask for groups";
    jlog() << "web url" << svar::webServerAddr;
    dimUI();
    svar::FirstLogin = false;
    setupRunning = false;
    jlog() << "4. Get history";
    svar::api->GetHistory();
    jlog() << "5. Check to update";
    jlog() << "Setup completed";
    jlog() << "Load icon call - setup completed";
    if (testMode)
        AppExit(alwaysFail);
}

void MainWindow::replaceLink()
{
    if (!svar::FirstLogin && maincom) {
        maincom->Disconnect();
        maincom->deleteLater();
        jlog() << "Delete old clientcomm";
    }
    disestablishConnections();
    jlog() << "New clientcomm c_initConnection";
    maincom = new clientcomm(this, svar::clientHandlerAddr);
    if (linkPrepared)
        linkPrepared(maincom);
    establishConnections();
}

int MainWindow::c_initConnection(bool isReconnect)
{
    jlog() << "Init Connection!";
    if (!isReconnect || !maincom)
        replaceLink();
    const QPointer<clientcomm> link = maincom;
    if (!link->AttemptConnect())
        return 1;
    connError = false;
    pingTimer->start();

    int key = -1;
    waiter::Wait keyWait;
    keyWait.on(link.data(), &clientcomm::keyResult, [&](int r) { key = r; });
    keyWait.on(link.data(), &QObject::destroyed);
    if (!keyWait.run(keyWaitMs) || key != 0) {
        // Close the socket, so that the next attempt gets a fresh key.
        if (link)
            link->Disconnect();
        return 1;
    }
    return registerLink(link, isReconnect);
}

int MainWindow::registerLink(const QPointer<clientcomm> &link, bool isReconnect)
{
    QPointer<settings> alreadyCard;
    for (;;) {
        link->sendJson(QStringLiteral("connect"),
                       QJsonObject {{QStringLiteral("locationID"), svar::current_location.id},
                                    {QStringLiteral("version"), svar::appVersion}},
                       false);
        int code = -1;
        waiter::Wait wait;
        wait.on(link.data(), &clientcomm::res_login, [&](int c) { code = c; });
        wait.on(link.data(), &clientcomm::ConnGeneralFailN);
        wait.on(link.data(), &QObject::destroyed);
        wait.run(-1);
        if (!link || !link->isConnectedToServer())
            return 1;
        jlog() << "Connection result " << code;
        if (code == 0) {
            enableLocationButton();
            return 0;
        }
        if (code == 3)
            return 1;
        if (code != 2)
            continue;

        jlog() << "false"
               << "false"
               << "false" << (isReconnect ? "true" : "false");
        if (!isReconnect) {
            const bool logout = askForceLogout(alreadyCard);
            if (!logout) {
                jlog() << "Force logout declined!";
                ignoreAutoLogin = true;
                return 2;
            }
        }
        jlog() << "Attempting force logout";
        link->sendJson(QStringLiteral("forceLogoutRequest"), QJsonObject(), false);
        QString result;
        waiter::Wait done;
        done.on(link.data(), &clientcomm::ForceLogoutDone, [&](const QString &r) { result = r; });
        // After a network restore the link reports the logout as ConnOpen().
        done.on(link.data(), &clientcomm::ConnOpen, [&]() { result.clear(); });
        done.on(link.data(), &clientcomm::ConnGeneralFailN);
        done.on(link.data(), &QObject::destroyed);
        done.run(-1);
        if (!link || !link->isConnectedToServer())
            return 1;
        jlog() << "Force logout result" << result;
        if (result.isEmpty()) {
            enableLocationButton();
            return 0;
        }
        if (isReconnect)
            return 2;
        if (alreadyCard)
            alreadyCard->forceLogoutFailed(result);
    }
}

bool MainWindow::askForceLogout(QPointer<settings> &card)
{
    card = cardBesideBar(7);
    loginbox = card;
    card->show();
    bool answer = false;
    waiter::Wait wait;
    wait.on(card.data(), &settings::forceLogoutResult, [&](bool a) { answer = a; });
    wait.on(card.data(), &QObject::destroyed);
    wait.run(-1);
    if (card) {
        card->close();
        card->deleteLater();
    }
    if (loginbox == card)
        loginbox = nullptr;
    return answer;
}

void MainWindow::establishConnections()
{
    connect(maincom, &clientcomm::ConnOpen, this, &MainWindow::Connected);
    connect(maincom, &clientcomm::ForceReconnect, this, &MainWindow::ForceReconnect);
    connect(maincom, &clientcomm::incomingAlert, this, &MainWindow::incomingAlert);
    connect(maincom, &clientcomm::ForceLogout, this, &MainWindow::RebootApp_NoRelog);
    connect(maincom, &clientcomm::setLoadIcon, this, &MainWindow::setLoadIcon);
    connect(maincom, &clientcomm::clearError, this, &MainWindow::clearError);
    connect(maincom, &clientcomm::ConnGeneralFail, this, &MainWindow::ConnFail);
    jlog() << "Cconnections established";
}

void MainWindow::disestablishConnections()
{
    if (!maincom)
        return;
    disconnect(maincom, nullptr, this, nullptr);
    maincom->deleteLater();
    maincom = nullptr;
    jlog() << "Cconnections disestablished";
}

void MainWindow::enableLocationButton()
{
    if (!svar::np_ss.flag(gset::DisableLocation))
        ui->btnLocation->setEnabled(true);
}

void MainWindow::Connected()
{
    jlog() << "Server connection open.";
    enableLocationButton();
}

void MainWindow::ConnFail(QString reason)
{
    jlog() << "Registered connection fail";
    if ((svar::FirstLogin && reason != QLatin1String("Not responding")) || connError) {
        jlog() << "....... ignored";
        return;
    }
    errorPopup->setReason(reason);
    connError = true;
    jlog() << "Active error"
           << "true";
    setLoadIcon(true);
    reconnectAttempts = 0;
    reconnectTimer->start();
}

void MainWindow::reconnectTimerOut()
{
    reconnectTimer->stop();
    if (!connError)
        return;
    jlog() << "Reconnect Timer Out";
    const int result = c_initConnection(true);
    jlog() << "Connection result" << result;
    if (result == 0) {
        reconnected = true;
        configureScript();
        return;
    }
    if (result == 2 && maincom)
        maincom->sendJson(QStringLiteral("forceLogout"), QJsonObject(), false);
    if (reconnectAttempts == 2 && !loginbox && !svar::np_ss.flag(gset::NoConnFail)) {
        errorPopup->move(positionRelative(errorPopup->width(), errorPopup->height()));
        errorPopup->show();
        setLoadIcon(false);
    }
    ++reconnectAttempts;
    // The attempt may have cleared the error when its socket opened; the
    // cycle goes on until a connection succeeds, whatever the failure.
    connError = true;
    reconnectTimer->start();
}

void MainWindow::ForceReconnect()
{
    jlog() << "Forcing a reconnect";
    if (maincom)
        maincom->Disconnect();
    connError = true;
    reconnectTimerOut();
}

void MainWindow::clearError()
{
    jlog() << "Clear Connection Error";
    connError = false;
    setLoadIcon(false);
    if (errorPopup->isVisible()) {
        jlog() << "Clear Connection Error";
        errorPopup->hide();
    }
}

void MainWindow::Ping()
{
    jlog() << "Ping out";
    if (maincom)
        maincom->runConnTest();
    if (!connError) {
        ui->blinkingDot->show();
        waiter::pause(blinkMs);
        ui->blinkingDot->hide();
        ui->blinkingDot->setPixmap(QPixmap(svar::FirstLogin
                                               ? QStringLiteral(":/icons/redDot.png")
                                               : QStringLiteral(":/icons/greenDot.png")));
    } else {
        ui->blinkingDot->setPixmap(QPixmap(QStringLiteral(":/icons/redDot.png")));
        ui->blinkingDot->hide();
        waiter::pause(blinkMs);
        ui->blinkingDot->show();
    }
    armedGroupId.clear();
    if (svar::FloodModeOn) {
        svar::np_ss.reload();
        if (svar::np_ss.flag(QStringLiteral("s_floodReset"))) {
            jlog() << "Killing popups";
            emit KillPopups();
        }
    }
}
