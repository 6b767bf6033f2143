// SessionControl: the connect script (login, configuration, connection) and
// the supervision of the client-handler link.
#include "session/sessioncontrol.h"
#include "comms/apicalls.h"
#include "comms/clientcomm.h"
#include "core/log.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "platform/refreshticket.h"
#include "session/sessionview.h"
#include <QJsonObject>

QPointer<clientcomm> maincom;
std::function<void(clientcomm *)> SessionControl::linkPrepared;

SessionControl::SessionControl(QObject *parent, SessionView &window)
    : QObject(parent)
    , linkParent(parent)
    , view(window)
{
    pingTick = new QTimer(this);
    connect(pingTick, &QTimer::timeout, this, &SessionControl::Ping);
    reconnectTick = new QTimer(this);
    reconnectTick->setSingleShot(true);
    connect(reconnectTick, &QTimer::timeout, this, &SessionControl::reconnectTimerOut);
    stepRetryTick = new QTimer(this);
    stepRetryTick->setSingleShot(true);
    connect(stepRetryTick, &QTimer::timeout, this, &SessionControl::retryFailedStep);
    setTimings(times);
}

void SessionControl::setTimings(const Timings &t)
{
    times = t;
    pingTick->setInterval(t.ping);
    reconnectTick->setInterval(t.reconnect);
    stepRetryTick->setInterval(t.reconnect);
}

void SessionControl::setState(State next)
{
    if (next == current)
        return;
    current = next;
    emit stateChanged(next);
}

bool SessionControl::setupBusy() const
{
    return current == State::LoggingIn || current == State::Configuring
           || current == State::Connecting || current == State::BuildingBar;
}

bool SessionControl::linkUsable() const
{
    return linkRegistered && maincom && maincom->isConnectedToServer();
}

void SessionControl::settle()
{
    setState(linkUsable() && !connError ? State::Ready : State::Reconnecting);
}

void SessionControl::setTestMode(bool alwaysFailing)
{
    testMode = true;
    alwaysFail = alwaysFailing;
}

void SessionControl::start()
{
    jlog() << "Cloud connnect script error - start";
    c_connectScript(false, false);
    jlog() << "Initialization was completed.";
}

int SessionControl::chooseLoginType(bool isReconnect) const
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

void SessionControl::c_connectScript(bool changeUser, bool isReconnect)
{
    Q_UNUSED(changeUser)
    int type = chooseLoginType(isReconnect);
    jlog() << "Login type chosen" << type;
    jlog() << "Flood mode on?" << (svar::FloodModeOn ? "true" : "false");
    if (type == AutomaticLogin || type == ManualLogin || type == FloodLogin)
        view.prepareLoginCard();
    if (type != ReconnectLogin)
        setState(State::LoggingIn);

    SessionView::Credentials cred;
    const bool success = runLoginLoop(type, cred);
    view.closeLoginCard();
    if (!success)
        return;
    if (type == ManualLogin)
        saveManualLogin(cred);
    reconnectTick->stop();
    configureScript();
}

// The login loop; true once the web API accepted the login.
bool SessionControl::runLoginLoop(int &type, SessionView::Credentials &cred)
{
    for (;;) {
        jlog() << "Login Loop start!" << type;
        bool haveTicket = false;
        if (type == AutomaticLogin) {
            cred.user = svar::np_us.text(uset::clientUsername);
            cred.custid = svar::np_ss.text(gset::custID);
            cred.pass.clear();
            haveTicket = refreshticket::useStored();
            if (!haveTicket)
                type = ManualLogin;
        }
        if (type == ReceiveOnlyLogin) {
            svar::setReceiveOnly(true);
            view.removeLoggedInMenuEntries();
            cred = SessionView::Credentials();
        } else if (type == ManualLogin) {
            // The card shows at the first start, and again only after the
            // user kept another session: a cancel ends the client either way.
            if (!view.askLogin(cred)) {
                view.exitApplication(false);
                return false;
            }
        } else if (type == ReconnectLogin || type == FloodLogin) {
            cred.user = svar::user;
            cred.pass = svar::pass;
            cred.custid = svar::custid;
            if (type == ReconnectLogin)
                return true;
        }
        const bool ticket
            = haveTicket || svar::api->c_getRefreshTicket(cred.user, cred.pass, cred.custid);
        if (ticket && svar::api->c_getAccessTicket(svar::api->refreshTicket)) {
            svar::user = cred.user;
            svar::pass = cred.pass;
            svar::custid = cred.custid;
            if (svar::api->getSystem())
                return true;
        }
        jlog() << "API login failure!!";
        if (type == AutomaticLogin) {
            view.showAutoLoginFailure();
            type = ManualLogin;
            continue;
        }
        view.loginRefused();
        // Without anybody to answer a card, a refused login is retried
        // after a pause rather than hammering the server.
        if (type == ReceiveOnlyLogin || type == FloodLogin)
            waiter::pause(times.loginRetryPause);
    }
}

void SessionControl::saveManualLogin(const SessionView::Credentials &cred)
{
    svar::np_ss.setValue(gset::custID, cred.custid);
    svar::np_us.setValue(uset::AutoLogin, cred.autoLogin);
    if (!cred.autoLogin)
        return;
    jlog() << "Saving auto login";
    refreshticket::rememberCurrent();
    svar::np_us.setValue(uset::clientUsername, cred.user);
}

void SessionControl::configureScript()
{
    setupRunning = true;
    setState(State::Configuring);
    if (!svar::RecvOnly) {
        view.raiseBar();
        jlog() << "Load icon call - setup started";
    }
    askForLocations();
}

void SessionControl::askForLocations()
{
    setState(State::Configuring);
    jlog() << "1. Ask for locations";
    if (!svar::api->getSitesAndLocations()) {
        setupFailed(QStringLiteral("Sites and locations could not be fetched"),
                    &SessionControl::askForLocations);
        return;
    }
    stepSucceeded();
    if (svar::FirstLogin && !svar::RecvOnly)
        view.moveBarToCorner();
    if (svar::RecvOnly) {
        pickStationLocation();
        return;
    }
    jlog() << "2. User set location";
    pickLocation(false, false);
}

void SessionControl::finishConnectScript()
{
    jlog() << svar::clientHandlerAddr << svar::current_site.jclih;
    // A site without a client handler can never be reached.
    if (svar::current_site.jclih.isEmpty()) {
        view.fatalError(QStringLiteral("No JCLH Addr"));
        return;
    }
    // A link whose registration was refused (the other session was kept)
    // must register again before the setup can complete.
    if (svar::clientHandlerAddr != svar::current_site.jclih || !linkRegistered) {
        svar::clientHandlerAddr = svar::current_site.jclih;
        jlog() << svar::clientHandlerAddr;
        setState(State::Connecting);
        const int result = c_initConnection(false);
        jlog() << "Connection result ->" << result;
        if (result == NotConnected) {
            ConnFail(QStringLiteral("Not responding"));
            setupRunning = false;
            settle();
            return;
        }
        if (result == OtherSessionKept) {
            // The user kept the other session: the login starts again, as at
            // the first start, rather than registering again at once.
            jlog() << "Restart login procedure";
            setupRunning = false;
            c_connectScript(false, false);
            return;
        }
    } else if (registeredLocation != svar::current_location.id) {
        sendLocation();
    }
    buildAndLoad();
}

void SessionControl::sendLocation()
{
    maincom->sendJson(QStringLiteral("location"),
                      QJsonObject {{QStringLiteral("locationID"), svar::current_location.id}},
                      true);
    registeredLocation = svar::current_location.id;
}

void SessionControl::buildAndLoad()
{
    setState(State::BuildingBar);
    jlog() << "3. Ask for groups";
    jlog() << "web url" << svar::webServerAddr;
    if (!view.buildBar()) {
        setupFailed(QStringLiteral("Alert groups could not be fetched"),
                    &SessionControl::buildAndLoad);
        return;
    }
    stepSucceeded();
    svar::FirstLogin = false;
    setupRunning = false;
    jlog() << "4. Get history";
    view.reportActiveAlerts(svar::api->GetHistory());
    jlog() << "5. Check to update";
    if (svar::udata.updateAvailable && !svar::udata.promptShown)
        view.offerUpdate();
    jlog() << "Setup completed";
    jlog() << "Load icon call - setup completed";
    // The link may have gone while the setup ran, reported or not.
    if (!linkUsable() && !connError)
        startReconnectCycle(QStringLiteral("Not responding"));
    settle();
    if (testMode)
        view.exitApplication(alwaysFail);
}

void SessionControl::replaceLink()
{
    if (!svar::FirstLogin && maincom) {
        maincom->Disconnect();
        maincom->deleteLater();
        jlog() << "Delete old clientcomm";
    }
    disestablishConnections();
    jlog() << "New clientcomm c_initConnection";
    maincom = new clientcomm(linkParent, svar::clientHandlerAddr);
    if (linkPrepared)
        linkPrepared(maincom);
    establishConnections();
}

int SessionControl::c_initConnection(bool isReconnect)
{
    jlog() << "Init Connection!";
    linkRegistered = false;
    if (!isReconnect || !maincom)
        replaceLink();
    const QString locationId = svar::current_location.id;
    const int result = connectAndRegister(maincom, isReconnect);
    linkRegistered = result == Registered;
    registeredLocation = locationId;
    return result;
}

int SessionControl::connectAndRegister(const QPointer<clientcomm> &link, bool isReconnect)
{
    if (!link->AttemptConnect() || !link)
        return NotConnected;
    connError = false;
    pingTick->start();

    int key = -1;
    waiter::Wait keyWait;
    keyWait.on(link.data(), &clientcomm::keyResult, [&](int r) { key = r; });
    keyWait.on(link.data(), &clientcomm::ConnGeneralFailN);
    keyWait.on(link.data(), &QObject::destroyed);
    if (!keyWait.run(times.keyWait) || key != 0) {
        // Close the socket, so that the next attempt gets a fresh key.
        if (link)
            link->Disconnect();
        return NotConnected;
    }
    return registerLink(link, isReconnect);
}

int SessionControl::registerLink(const QPointer<clientcomm> &link, bool isReconnect)
{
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
            return NotConnected;
        jlog() << "Connection result " << code;
        if (code == 0) {
            view.enableLocationButton();
            return Registered;
        }
        if (code == 3)
            return NotConnected;
        if (code != 2) {
            // Refused: ask again after a pause, not as fast as the server answers.
            waiter::pause(times.loginRetryPause);
            if (!link || !link->isConnectedToServer())
                return NotConnected;
            continue;
        }
        bool retry = false;
        const int result = forceLogoutOther(link, isReconnect, retry);
        if (!retry)
            return result;
    }
}

// The server says this user is logged in elsewhere: ask (unless this is a
// reconnect) and log the other session out. `retry` asks for another
// registration round.
int SessionControl::forceLogoutOther(const QPointer<clientcomm> &link, bool isReconnect,
                                     bool &retry)
{
    jlog() << "false"
           << "false"
           << "false" << (isReconnect ? "true" : "false");
    if (!isReconnect && !view.askForceLogout()) {
        jlog() << "Force logout declined!";
        ignoreAutoLogin = true;
        return OtherSessionKept;
    }
    // The card may have been open for long: the link may have died meanwhile.
    if (!link || !link->isConnectedToServer())
        return NotConnected;
    jlog() << "Attempting force logout";
    link->sendJson(QStringLiteral("forceLogoutRequest"), QJsonObject(), false);
    QString result;
    waiter::Wait done;
    done.on(link.data(), &clientcomm::ForceLogoutDone, [&](const QString &r) { result = r; });
    // After a network restore the link reports the logout's answer as
    // ConnOpen() and drops its result: that is no proof of success.
    done.on(link.data(), &clientcomm::ConnOpen,
            [&]() { result = QStringLiteral("No result after the network was restored"); });
    done.on(link.data(), &clientcomm::ConnGeneralFailN);
    done.on(link.data(), &QObject::destroyed);
    const bool answered = done.run(times.keyWait);
    if (!link)
        return NotConnected;
    if (!answered) {
        jwarn() << "No answer to the forced logout";
        link->Disconnect();
        return NotConnected;
    }
    if (!link->isConnectedToServer())
        return NotConnected;
    jlog() << "Force logout result" << result;
    if (result.isEmpty()) {
        view.enableLocationButton();
        return Registered;
    }
    if (isReconnect)
        return OtherSessionKept;
    view.forceLogoutFailed(result);
    retry = true;
    return NotConnected;
}

void SessionControl::establishConnections()
{
    connect(maincom, &clientcomm::ConnOpen, this, &SessionControl::Connected);
    connect(maincom, &clientcomm::ForceReconnect, this, &SessionControl::ForceReconnect);
    connect(maincom, &clientcomm::incomingAlert, this, &SessionControl::incomingAlert);
    connect(maincom, &clientcomm::ForceLogout, this, [this]() { view.relaunchNoRelog(); });
    connect(maincom, &clientcomm::setLoadIcon, this, [this](bool b) { view.setLoadIcon(b); });
    connect(maincom, &clientcomm::clearError, this, &SessionControl::clearError);
    connect(maincom, &clientcomm::ConnGeneralFail, this, &SessionControl::ConnFail);
    connect(maincom, &clientcomm::NetworkChanged, this, &SessionControl::networkChanged);
    jlog() << "Cconnections established";
}

void SessionControl::disestablishConnections()
{
    if (!maincom)
        return;
    disconnect(maincom, nullptr, this, nullptr);
    maincom->deleteLater();
    maincom = nullptr;
    jlog() << "Cconnections disestablished";
}

void SessionControl::Connected()
{
    jlog() << "Server connection open.";
    view.enableLocationButton();
}

void SessionControl::ConnFail(QString reason)
{
    jlog() << "Registered connection fail";
    // A link still being connected reports through the attempt's result
    // ("Not responding" is how the setup hands it on). A registered link
    // that fails starts the cycle, whatever the setup is doing.
    if (connError || (!linkRegistered && reason != QLatin1String("Not responding"))) {
        jlog() << "....... ignored";
        // While the cycle runs, the error popup tells why the latest attempt failed.
        if (connError || current == State::Reconnecting)
            view.setConnectionErrorReason(reason);
        return;
    }
    linkRegistered = false;
    startReconnectCycle(reason);
}

// A web API step of the setup failed. While the link is up, or before there
// is one, that step alone is tried again after the reconnect pause: the link,
// the bar and the lists stay. A link that is down is the reconnect cycle's,
// whose setup runs every step again.
void SessionControl::setupFailed(const QString &reason, Step step)
{
    jwarn() << "Setup failed:" << reason;
    if (connError) {
        setupRunning = false;
        settle();
        return;
    }
    failedStep = step;
    ++stepFailures;
    if (stepFailures == FailuresBeforeNotice && errorNoticeAllowed()) {
        view.setConnectionErrorReason(reason);
        view.showConnectionError();
    }
    setState(State::Retrying);
    stepRetryTick->start();
}

void SessionControl::stepSucceeded()
{
    if (stepFailures == 0)
        return;
    stepFailures = 0;
    if (!connError && view.hideConnectionError())
        jlog() << "Clear Connection Error";
}

void SessionControl::retryFailedStep()
{
    // A lost link hands the setup to the reconnect cycle, which runs every step.
    if (current != State::Retrying)
        return;
    jlog() << "Retrying the failed setup step";
    (this->*failedStep)();
}

bool SessionControl::errorNoticeAllowed() const
{
    return !view.hasLoginCard() && !svar::np_ss.flag(gset::NoConnFail);
}

void SessionControl::startReconnectCycle(const QString &reason)
{
    view.setConnectionErrorReason(reason);
    connError = true;
    jlog() << "Active error"
           << "true";
    view.setLoadIcon(true);
    reconnectAttempts = 0;
    reconnectTick->start();
    // A setup inside one of its steps settles when the step is done.
    if (!setupBusy())
        setState(State::Reconnecting);
}

void SessionControl::reconnectTimerOut()
{
    reconnectTick->stop();
    // A pong clears the error, but a link the server has not registered
    // (the other session was kept) still needs the cycle.
    if (!connError && linkRegistered)
        return;
    if (setupBusy()) {
        jlog() << "Reconnect waits for the setup step";
        reconnectTick->start();
        return;
    }
    jlog() << "Reconnect Timer Out";
    const int result = c_initConnection(true);
    jlog() << "Connection result" << result;
    if (result == Registered) {
        configureScript();
        return;
    }
    if (result == OtherSessionKept && maincom)
        maincom->sendJson(QStringLiteral("forceLogout"), QJsonObject(), false);
    if (++reconnectAttempts == FailuresBeforeNotice && errorNoticeAllowed()) {
        view.showConnectionError();
        view.setLoadIcon(false);
    }
    // The attempt may have cleared the error when its socket opened; the
    // cycle goes on until a connection succeeds, whatever the failure.
    connError = true;
    reconnectTick->start();
}

void SessionControl::ForceReconnect()
{
    jlog() << "Forcing a reconnect";
    if (maincom)
        maincom->Disconnect();
    connError = true;
    linkRegistered = false;
    if (!setupBusy())
        setState(State::Reconnecting);
    reconnectTimerOut();
}

void SessionControl::networkChanged()
{
    // The timer runs only between attempts, never during one.
    if (current != State::Reconnecting || !reconnectTick->isActive())
        return;
    jlog() << "Network changed, reconnecting at once";
    reconnectTick->stop();
    reconnectTimerOut();
}

void SessionControl::clearError()
{
    jlog() << "Clear Connection Error";
    connError = false;
    view.setLoadIcon(false);
    // A web API step that keeps failing keeps its notice up.
    if (stepFailures < FailuresBeforeNotice && view.hideConnectionError())
        jlog() << "Clear Connection Error";
}

void SessionControl::Ping()
{
    jlog() << "Ping out";
    if (maincom)
        maincom->runConnTest();
    view.blinkStatusDot(connError);
    quick.tick();
    if (svar::FloodModeOn) {
        svar::np_ss.reload();
        if (svar::np_ss.flag(gset::floodReset)) {
            jlog() << "Killing popups";
            view.killPopups();
        }
    }
}
