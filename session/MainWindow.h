#pragma once
#include "bar/Ui_MainWindow.h"
#include "core/alert_info.h"
#include "core/location.h"
#include "core/site.h"
#include "update/FileDownloader.h"
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMovie>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

class settings;
class clientcomm;

// The current client-handler link and the current login dialog.
extern QPointer<clientcomm> maincom;
extern QPointer<settings> loginbox;
class QSignalMapper;
struct alert_group;

// The client's main window and the controller of the whole session: the
// button bar, the tray icon and menu, the session timers, exit and relaunch.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Seams for tests: how a detached process is started and how the
    // process ends. They default to the real thing.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;
    using Terminator = std::function<void(int status)>;
    static Launcher launcher;
    static Terminator terminator;
    // Called with every new client-handler link before it connects (tests
    // shorten its timings here).
    static std::function<void(clientcomm *)> linkPrepared;
    // Where dimUI takes the user's alert groups from; refills svar::groups.
    using GroupSource = std::function<void()>;
    static GroupSource groupSource;

    // Timing constants; tests may shorten them.
    static constexpr int PingIntervalMs = 2500;
    static constexpr int ReconnectIntervalMs = 10000;
    static constexpr int ExitFlushMs = 100;
    static constexpr int RelaunchPauseMs = 500;
    static constexpr int KeyWaitMs = 10000;
    static constexpr int BlinkMs = 100;
    static constexpr int LoginRetryPauseMs = 10000;
    int exitFlushMs = ExitFlushMs;
    int relaunchPauseMs = RelaunchPauseMs;
    int keyWaitMs = KeyWaitMs;
    int blinkMs = BlinkMs;
    int loginRetryPauseMs = LoginRetryPauseMs;
    // The bar's fetches: the pause after a failed attempt, and how long a
    // transfer may move no data before it counts as failed.
    static constexpr int DownloadRetryMs = 2000;
    int downloadRetryMs = DownloadRetryMs;
    int downloadTimeoutMs = FileDownloader::TransferTimeoutMs;

    QTimer *pingTimerObject() const { return pingTimer; }
    QTimer *reconnectTimerObject() const { return reconnectTimer; }
    QMenu *menu() const { return trayMenu; }
    bool isTestMode() const { return testMode; }
    bool isAlwaysFail() const { return alwaysFail; }
    bool autoLoginIgnored() const { return ignoreAutoLogin; }

    static bool QStringtoBool(QString input);
    static bool fileExists(QString path);

signals:
    void LocationSet();
    void KillPopups();
    void AlertClicked(QString type);

public slots:
    void start();
    void setAutoRelog();
    void setIgnoreAutoLogin();
    void setTestMode(QString ip, QString port, QString alwaysFail);
    void floodLogin(QString user, QString pass);
    void RebootApp_AllowRelog();
    void incomingAlert(alert_info newalert, bool Mini);
    QPoint positionRelative(int width, int height);
    QPoint positionCenter(int width, int height);
    void setLoadIcon(bool state);
    void resetPosition();
    void checkWindowPosition();
    void dimUI();
    bool downloadFile(QString url, QString filepath, QString filename);

private slots:
    void menuSettingsClick();
    void settingsClosed();
    void menuExitClick();
    void menuChangeLoginClick();
    void changeLogin(bool DisAllowRelog);
    void RebootApp_NoRelog();
    void AppExit(bool Failure);
    void SetReceiveOnly(bool recvmode);
    void Connected();
    void ConnFail(QString reason);
    void Ping();
    void configureScript();
    void finishConnectScript();
    void establishConnections();
    void disestablishConnections();
    void ForceReconnect();
    void clearError();
    void reconnectTimerOut();
    void c_connectScript(bool changeUser, bool isReconnect);
    int c_initConnection(bool isReconnect);
    void on_btnLocation_clicked();
    void pickLocation(bool forced, bool displayChanged);
    void locationPicked(site chosenSite, location chosenLocation);
    void locationNotPicked();
    bool locationValidate(QString siteID, QString locationID);
    void setLocation();
    void showHistory();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    friend class MainWindowTest;
    friend class BarTest;

    // dimUI's steps; false when the build has stopped (fatal error shown,
    // or a newer build started during a wait).
    bool fetchGroupFiles(const alert_group &group, const QString &iconBase,
                         const QString &soundBase, int build);
    bool fetchWithRetries(const QString &base, const QString &name, int build);
    bool superseded(int build) const;
    void newButtonMapping();
    void removeBarWidgets();
    void addSilentMarker(int x);
    bool addAlertButton(const alert_group &group, int x);
    // The fatal-error card (card 6) with `text`, run modally, then the end
    // of the process as a failure.
    void fatalBuildError(const QString &text);

    struct Credentials
    {
        QString user;
        QString pass;
        QString custid;
        bool autoLogin = false;
    };
    int chooseLoginType(bool isReconnect) const;
    bool waitForLoginCard(Credentials &cred);
    void showAutoLoginFailure();
    void removeLoggedInMenuEntries();
    void replaceLink();
    int registerLink(const QPointer<clientcomm> &link, bool isReconnect);
    bool askForceLogout(QPointer<settings> &card);
    void enableLocationButton();
    bool acceptStoredLocation(const QString &stored);
    void pickStationLocation();
    void seedSettings();
    void buildTrayMenu();
    void relaunch(const char *logLine, const QStringList &arguments);
    // A settings dialog on `card`, placed beside the bar, not shown yet.
    settings *cardBesideBar(int card);

    Ui_MainWindow *ui;
    QMovie *loadingMovie = nullptr;
    int busyCount = 0;
    int dragX = 0;
    int dragY = 0;
    bool dragging = false;
    bool connError = false;
    bool pickerOpen = false;
    bool settingsOpen = false;
    bool loginBoxOpen = false;
    bool newAlertOpen = false;
    bool historyOpen = false;
    bool locationRequested = false;
    bool relogOnCancel = false;
    qint32 reconnectAttempts = 0;
    bool reconnected = false;
    bool ignoreAutoLogin = false;
    bool setupRunning = false;
    bool testMode = false;
    bool alwaysFail = false;
    bool stationCardShown = false;
    qint32 cascadeStep = 25;
    QString armedGroupId;
    QList<QWidget *> barWidgets; // buttons and silent markers of the last build
    QSignalMapper *buttonMapping = nullptr;
    int barBuild = 0; // number of the newest dimUI run
    QString cacheDir;
    QString tempDir;
    QString appPath;
    QSystemTrayIcon *trayIcon = nullptr;
    QTimer *pingTimer = nullptr;
    QTimer *reconnectTimer = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *actOptions = nullptr;
    QAction *actChangeUser = nullptr;
    QAction *actHistory = nullptr;
    QAction *actResetPosition = nullptr;
    QAction *actExit = nullptr;
};
