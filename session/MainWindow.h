#pragma once
#include "bar/Ui_MainWindow.h"
#include "core/alert_info.h"
#include "core/location.h"
#include "core/site.h"
#include "session/sessioncontrol.h"
#include "session/sessionview.h"
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMovie>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QUrl>
#include <functional>

class settings;
class sendalert;
class AlertDispatcher;
class BarNotices;
class HistoryOpener;
class WindowReceivers;

// The current login dialog (or "logged in elsewhere" card), and the open
// send-alert dialog.
extern QPointer<settings> loginbox;
extern QPointer<sendalert> newalert;
// The card of the running software update.
extern QPointer<settings> updateprompt;
class QSignalMapper;
struct alert_group;

// The client's main window: the button bar, the tray icon and menu, the
// cards, the connection-error popup, exit and relaunch. The session's
// lifecycle lives in SessionControl; the connect script's functions here
// hand over to it, and the window shows what the session tells it.
class MainWindow : public QMainWindow, private SessionView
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
    // Where dimUI takes the user's alert groups from; refills svar::groups.
    // False when the groups could not be fetched.
    using GroupSource = std::function<bool()>;
    static GroupSource groupSource;

    SessionControl *session() const { return control; }
    QMenu *menu() const { return trayMenu; }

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
    // Top-left corners for windows stacked beside the bar, the first
    // against it (where positionRelative puts a window alone).
    QList<QPoint> stackBesideBar(const QList<QSize> &sizes) const;
    void setLoadIcon(bool state) override;
    void resetPosition();
    void checkWindowPosition();
    void dimUI();
    bool downloadFile(QString url, QString filepath, QString filename);
    void setLocation();
    void newAlert(QString alertgroupid);
    void newAlertClosed();
    QPoint cascadeAlertPopup(QRect alert);
    void incomingAlertClosed();
    QStringList LoadAlerts();
    void HistoryLogQuery(ActiveAlertsAnswer history_events);
    void ShowOldAlerts();
    void oldAlert(alert_info oldalert);
    void historyClosed();
    void AppUpdate();
    void doUpdate();
    bool webFileExists(QUrl url);
    QByteArray runSystemCommand(QString command);
    void shellReboot();

private slots:
    void menuSettingsClick();
    void settingsClosed();
    void menuExitClick();
    void menuChangeLoginClick();
    void menuAboutClick();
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
    void showHistory();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // The tray menu opens from the bar too: a right click anywhere on it, or
    // the keyboard's menu key while it has the focus. Desktops without a
    // tray have no other way to reach it.
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The location button is disabled until a connection is registered, and
    // a disabled widget passes no context menu event on to the bar.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class MainWindowTest;
    friend class BarTest;

    // What the session asks of the window.
    void prepareLoginCard() override;
    bool hasLoginCard() const override;
    bool askLogin(Credentials &cred) override;
    void loginRefused() override;
    void showAutoLoginFailure() override;
    void closeLoginCard() override;
    bool askForceLogout() override;
    void forceLogoutFailed(const QString &result) override;
    void removeLoggedInMenuEntries() override;
    void raiseBar() override;
    void moveBarToCorner() override;
    void enableLocationButton() override;
    void openLocationCard(bool forced, bool displayChanged) override;
    bool buildBar() override;
    void fatalError(const QString &text) override;
    void blinkStatusDot(bool connectionError) override;
    void setConnectionErrorReason(const QString &reason) override;
    void showConnectionError() override;
    bool hideConnectionError() override;
    void killPopups() override;
    void exitApplication(bool failure) override;
    void relaunchNoRelog() override;
    void reportActiveAlerts(const ActiveAlertsAnswer &active) override;
    void offerUpdate() override;

    void buildAlertReceivers();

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

    void quickSend(const alert_group &group);
    void showNewLocationInDialog();
    void checkOpenAlertGroup();
    void seedSettings();
    void buildTrayMenu();
    // Where the bar goes in the available area: the user's corner.
    QPoint cornerOf(const QRect &area) const;
    void openBarMenu(const QPoint &at);
    void openBarMenuBesideBar();
    void relaunch(const char *logLine, const QStringList &arguments);
    // A settings dialog on `card`, placed beside the bar, not shown yet.
    settings *cardBesideBar(int number);

    Ui_MainWindow *ui;
    SessionControl *control = nullptr;
    QMovie *loadingMovie = nullptr;
    int busyCount = 0;
    int dragX = 0;
    int dragY = 0;
    bool dragging = false;
    bool settingsOpen = false;
    bool newAlertOpen = false;
    QPointer<settings> alreadyLoggedInCard;
    QList<QWidget *> barWidgets; // buttons and silent markers of the last build
    QSignalMapper *buttonMapping = nullptr;
    WindowReceivers *alertReceivers = nullptr;
    AlertDispatcher *alertDispatcher = nullptr;
    BarNotices *barNotices = nullptr; // the error popup and the offline notice
    HistoryOpener *historyWindow = nullptr;
    QString updateScript;
    int barBuild = 0; // number of the newest dimUI run
    QString cacheDir;
    QString appPath;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *actOptions = nullptr;
    QAction *actChangeUser = nullptr;
    QAction *actHistory = nullptr;
    QAction *actResetPosition = nullptr;
    QAction *actAbout = nullptr;
    QAction *actExit = nullptr;
};
