#pragma once
#include "bar/Ui_MainWindow.h"
#include "core/alert_info.h"
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMovie>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

class settings;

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

    // Timing constants; tests may shorten them.
    static constexpr int PingIntervalMs = 2500;
    static constexpr int ReconnectIntervalMs = 10000;
    static constexpr int ExitFlushMs = 100;
    static constexpr int RelaunchPauseMs = 500;
    int exitFlushMs = ExitFlushMs;
    int relaunchPauseMs = RelaunchPauseMs;

    QTimer *pingTimerObject() const { return pingTimer; }
    QTimer *reconnectTimerObject() const { return reconnectTimer; }
    QSystemTrayIcon *tray() const { return trayIcon; }
    QMenu *menu() const { return trayMenu; }
    bool isTestMode() const { return testMode; }
    bool isAlwaysFail() const { return alwaysFail; }
    bool relogAllowed() const { return relogOnCancel; }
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

private slots:
    void menuSettingsClick();
    void settingsClosed();
    void menuExitClick();
    void menuChangeLoginClick();
    void changeLogin(bool DisAllowRelog);
    void RebootApp_NoRelog();
    void AppExit(bool Failure);
    void SetReceiveOnly(bool recvmode);
    void Ping();
    void reconnectTimerOut();
    void c_connectScript(bool changeUser, bool isReconnect);
    void showHistory();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    friend class MainWindowTest;

    void seedSettings();
    void buildTrayMenu();
    void relaunch(const char *logLine, const QStringList &arguments);
    // Opens a settings dialog on `card` beside the bar.
    settings *openCard(int card);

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
    qint32 cascadeStep = 25;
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
