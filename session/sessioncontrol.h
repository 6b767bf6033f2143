#pragma once
#include "bar/quicksend.h"
#include "core/alert_info.h"
#include "core/location.h"
#include "core/site.h"
#include "session/sessionview.h"
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class clientcomm;

// The current client-handler link.
extern QPointer<clientcomm> maincom;

// The session's lifecycle: login, configuration, location choice, the link
// to the client handler and its registration, the bar build, and the
// supervision of the link afterwards (ping, reconnect cycle, forced logouts).
// It owns the timers and the link; the window shows what it is told through
// SessionView and observes the state.
class SessionControl : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Idle,             // constructed, start() not called yet
        LoggingIn,        // the login loop runs
        Configuring,      // sites and locations are fetched
        ChoosingLocation, // the location card is open
        Connecting,       // a new link is opened and registered
        BuildingBar,      // the bar is built from the groups
        Ready,            // set up; the link is supervised
        Reconnecting,     // the link is down; the reconnect cycle runs
        Retrying,         // a web API step failed and waits to be tried again; the link stays
        Exiting,          // the process is ending
    };
    Q_ENUM(State)

    // Every timing of the session; tests shorten them.
    struct Timings
    {
        int ping = 2500;             // heartbeat, status dot, quick-send reset
        int reconnect = 10000;       // pause between reconnect attempts, and between
                                     // the attempts of a failed web API step
        int keyWait = 10000;         // the session key must arrive within this
        int loginRetryPause = 10000; // unattended logins retry after this
        int blink = 100;             // how long the status dot blinks
        int exitFlush = 100;         // lets the log drain before the end
        int relaunchPause = 500;     // before a relaunch on change of user
        int downloadRetry = 2000;    // between attempts of the bar's fetches
        int downloadTimeout = 60000; // a fetch that moves no data this long fails
    };

    enum LoginType {
        ReceiveOnlyLogin = 0,
        AutomaticLogin = 1,
        ManualLogin = 3,
        ReconnectLogin = 4,
        FloodLogin = 5
    };

    // The results of one connection attempt.
    enum ConnectResult { Registered = 0, NotConnected = 1, OtherSessionKept = 2 };

    // Failed attempts in a row (of the reconnect cycle, or of a web API
    // step) before the connection-error popup shows.
    static constexpr int FailuresBeforeNotice = 3;

    SessionControl(QObject *linkParent, SessionView &view);

    State state() const { return current; }
    const Timings &timings() const { return times; }
    void setTimings(const Timings &t);

    // Called with every new client-handler link before it connects (tests
    // shorten its timings here).
    static std::function<void(clientcomm *)> linkPrepared;

    QTimer *pingTimer() const { return pingTick; }
    QTimer *reconnectTimer() const { return reconnectTick; }
    bool autoLoginIgnored() const { return ignoreAutoLogin; }
    bool isTestMode() const { return testMode; }
    bool isAlwaysFail() const { return alwaysFail; }
    bool connectionError() const { return connError; }
    // The quick send of silent groups; every ping disarms it.
    QuickSend &quickSend() { return quick; }

    void setIgnoreAutoLogin() { ignoreAutoLogin = true; }
    void setTestMode(bool alwaysFailing);
    void setExiting() { setState(State::Exiting); }

    // The connect script.
    void start();
    void c_connectScript(bool changeUser, bool isReconnect);
    void configureScript();
    void finishConnectScript();
    int c_initConnection(bool isReconnect);
    void establishConnections();
    void disestablishConnections();

    // Location selection.
    void pickLocation(bool forced, bool displayChanged);
    bool locationValidate(const QString &siteID, const QString &locationID);
    void setLocation();
    // Whether the location card may take `chosen`: after the first setup a
    // site without a client handler is refused, and the current one kept.
    bool siteAcceptable(const site &chosen) const;

signals:
    void stateChanged(SessionControl::State state);
    void LocationSet();
    void incomingAlert(alert_info info, bool mini);

public slots:
    void locationPicked(site chosenSite, location chosenLocation);
    void locationNotPicked();
    void Connected();
    void ConnFail(QString reason);
    void reconnectTimerOut();
    void ForceReconnect();
    void clearError();
    void Ping();
    // The link saw the network come back or change: while the reconnect
    // cycle waits for its next attempt, the attempt is made at once.
    void networkChanged();

private:
    using Step = void (SessionControl::*)();

    void setState(State next);
    // The setup is inside one of its steps (a nested wait on the network or
    // the user's login): it decides about the link when the step is done.
    bool setupBusy() const;
    // The link is open and the server has registered it.
    bool linkUsable() const;
    // Steps 1 and 2 of the setup (sites and locations, the location), and
    // 3 to 5 (bar, active alerts, update check).
    void askForLocations();
    void buildAndLoad();
    void sendLocation();
    void setupFailed(const QString &reason, Step step);
    void stepSucceeded();
    void retryFailedStep();
    bool errorNoticeAllowed() const;
    void startReconnectCycle(const QString &reason);
    // Ready with a usable link, else Reconnecting.
    void settle();
    int chooseLoginType(bool isReconnect) const;
    bool runLoginLoop(int &type, SessionView::Credentials &cred);
    void saveManualLogin(const SessionView::Credentials &cred);
    void replaceLink();
    int connectAndRegister(const QPointer<clientcomm> &link, bool isReconnect);
    int registerLink(const QPointer<clientcomm> &link, bool isReconnect);
    int forceLogoutOther(const QPointer<clientcomm> &link, bool isReconnect, bool &retry);
    void pickStationLocation();
    bool acceptStoredLocation(const QString &stored);

    QObject *linkParent;
    SessionView &view;
    Timings times;
    State current = State::Idle;
    QTimer *pingTick = nullptr;
    QTimer *reconnectTick = nullptr;
    QTimer *stepRetryTick = nullptr;
    Step failedStep = nullptr;
    int stepFailures = 0; // failed attempts of failedStep in a row
    int reconnectAttempts = 0;
    bool connError = false;
    bool linkRegistered = false; // the current link's "connect" was accepted
    QString registeredLocation;  // the location id the server has for that link
    bool setupRunning = false;
    bool ignoreAutoLogin = false;
    bool testMode = false;
    bool alwaysFail = false;
    bool pickerOpen = false;
    bool locationRequested = false;
    bool stationCardShown = false;
    QuickSend quick;
};
