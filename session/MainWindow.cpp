/*
 * Sets up the bar's window with its tray icon and menu, prepares the settings files, and holds the
 * ways the process ends or restarts. The constructor resolves the paths, creates the widgets,
 * seeds the settings and builds the menu before it creates the session control, which talks back
 * to the window through SessionView. Building the window starts no login; start() hands over to
 * the session for that. Menu entries open cards beside the bar, and exit and relaunch both end in
 * AppExit(), which stops the process through the replaceable terminator.
 */
#include "session/MainWindow.h"
#include "alerts/error_popup.h"
#include "core/cards.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/settingsseed.h"
#include "core/supportlog.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "platform/supervisor.h"
#include "settings/about.h"
#include "settings/dialogstyle.h"
#include "settings/hidpi.h"
#include "settings/settings.h"
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

// Under a service manager the new process takes over the service, so this
// one's end neither stops nor restarts it.
MainWindow::Launcher MainWindow::launcher = [](const QString &program, const QStringList &args) {
    qint64 pid = 0;
    // The service is handed over only after a successful start, because the hand-over needs the
    // pid that startDetached() fills in. A failed start reports false and leaves the service with
    // this process.
    if (!QProcess::startDetached(program, args, QString(), &pid))
        return false;
    supervisor::handOver(pid);
    return true;
};

// _Exit() runs no destructors or exit handlers and need not flush stdio, so both streams are
// flushed by hand first. Cleanup placed in ~MainWindow() therefore does not happen on this path.
MainWindow::Terminator MainWindow::terminator = [](int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
};

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    // Both paths are read by seedSettings() below, so they must be set before it runs.
    cacheDir = paths::cacheDirectory();
    appPath = paths::bundlePath();

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ui->setupUi(this);
    setMouseTracking(true);
    ui->blinkingDot->hide();

    jlog() << "App Name" << paths::appName();
    svar::sessionID = QUuid::createUuid().toString(QUuid::WithBraces);
    jlog() << "Could System Build";

    seedSettings();
    // Creates trayIcon as well as the menu; the trayIcon->show() further down would use a null
    // pointer without it.
    buildTrayMenu();

    loadingMovie
        = new QMovie(hidpi::file(QStringLiteral(":/icons/loading.gif")), QByteArray(), this);
    ui->loadLabel->setMovie(loadingMovie);
    ui->loadLabel->show();
    loadingMovie->start();
    trayIcon->show();

    ui->btnLocation->setToolTip(QStringLiteral("Set location"));
    // Enabled once a connection is registered (unless disable_loc is set).
    ui->btnLocation->setEnabled(false);
    connect(ui->btnLocation, &QPushButton::clicked, this, &MainWindow::on_btnLocation_clicked);
    ui->btnLocation->installEventFilter(this);

    // Must exist before the session runs: setConnectionErrorReason(), showConnectionError() and
    // hideConnectionError() use it without a null check.
    errorPopup = new error_popup(nullptr, QString());
    buildAlertReceivers();

    // The window goes in twice: as QObject parent, which also becomes the parent of each link the
    // session creates, and as the SessionView. That base is private, so the conversion compiles
    // only inside this class or its friends.
    control = new SessionControl(this, *this);
    // Slots run in the order they were connected, so the window shows the new location before it
    // passes LocationSet on to its own listeners.
    connect(control, &SessionControl::LocationSet, this, &MainWindow::showNewLocationInDialog);
    connect(control, &SessionControl::LocationSet, this, &MainWindow::LocationSet);
    connect(this, &MainWindow::AlertClicked, this, &MainWindow::newAlert);
    connect(control, &SessionControl::incomingAlert, this, &MainWindow::incomingAlert);
}

MainWindow::~MainWindow()
{
    // QWidget's destructor deletes the children after this one has run, when
    // the object is no MainWindow any more: what they announce on their way
    // out (a dialog's destroyed()) must not reach this window's slots then.
    const auto children = findChildren<QObject *>();
    // Cuts only what leads from a child to this window; connections between the children or to
    // other receivers stay. findChildren() searches recursively, so nested objects are covered
    // too.
    for (QObject *child : children)
        disconnect(child, nullptr, this, nullptr);
    delete errorPopup;
    errorPopup = nullptr;
    delete ui;
}

void MainWindow::seedSettings()
{
    QDir().mkpath(cacheDir);
    QDir().mkpath(svar::uConfigPath);
    const QString defaults = paths::defaultsFile();
    jlog() << "App Name" << paths::appName();
    jlog() << "Could System Build";
    jlog() << "App path:" << appPath;
    jlog() << "Config path:" << svar::configPath;
    jlog() << "Default Config path:" << defaults;
    jlog() << "User Config path:" << cacheDir << svar::uConfigPath;

    // Seeding comes before openFile(), so that np_ss opens the settings as seed() left them. The
    // directories were created above for the same reason: a path must exist before files are
    // written into it.
    settingsseed::seed(defaults, svar::configPath);
    svar::np_ss.openFile(svar::configPath);
}

void MainWindow::buildTrayMenu()
{
    trayMenu = new QMenu(this);
    auto add = [this](const char *text, const char *icon) {
        return trayMenu->addAction(QIcon(QString::fromLatin1(icon)), QString::fromLatin1(text));
    };
    actOptions = add("Options", ":/icons/cm_settings.png");
    actChangeUser = add("Change User", ":/icons/cm_changeuser.png");
    actHistory = add("History Log", ":/icons/cm_history.png");
    actResetPosition = add("Reset button bar location", ":/icons/cm_reload.png");
    actAbout = trayMenu->addAction(dialogstyle::productIcon(), QStringLiteral("About"));
    actExit = add("Exit Application", ":/icons/cm_exit.png");
    connect(actOptions, &QAction::triggered, this, &MainWindow::menuSettingsClick);
    connect(actChangeUser, &QAction::triggered, this, &MainWindow::menuChangeLoginClick);
    connect(actHistory, &QAction::triggered, this, &MainWindow::showHistory);
    connect(actResetPosition, &QAction::triggered, this, &MainWindow::resetPosition);
    connect(actAbout, &QAction::triggered, this, &MainWindow::menuAboutClick);
    connect(actExit, &QAction::triggered, this, &MainWindow::menuExitClick);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setToolTip(QStringLiteral("Jorvessen Emergency Notification System"));
    // The tray icon does not take ownership of the menu; trayMenu belongs to the window, its
    // parent.
    trayIcon->setContextMenu(trayMenu);
    trayIcon->setIcon(QIcon(QStringLiteral(":/icons/menuicon_mac.png")));
    // Static, so the notice is logged once per process even if several windows are built.
    static bool trayMissingLogged = false;
    if (!trayMissingLogged && !QSystemTrayIcon::isSystemTrayAvailable()) {
        trayMissingLogged = true;
        jlog() << "No system tray: the menu opens from the bar (right click, or the menu key)";
    }
}

void MainWindow::start()
{
    control->start();
}

// The relog-on-cancel switch is accepted and has no effect.
void MainWindow::setAutoRelog() { }

void MainWindow::setIgnoreAutoLogin()
{
    control->setIgnoreAutoLogin();
}

// Call before start(). Receive-only makes chooseLoginType() pick a login that waits on no card,
// and once the setup completes the session exits with `fail` as its outcome: "1" ends with status
// 1, "false" with status 0.
void MainWindow::setTestMode(QString ip, QString port, QString fail)
{
    SetReceiveOnly(true);
    jlog() << ip << port << fail;
    control->setTestMode(QStringtoBool(fail));
    svar::np_ss.setValue(gset::ip, ip);
    svar::np_ss.setValue(gset::port, port);
}

// The flag alone does not force a flood login: chooseLoginType() reaches it only when neither
// receive-only nor automatic login applies. It also makes each ping reload the station settings
// and look for the flood reset.
void MainWindow::floodLogin(QString user, QString pass)
{
    jlog() << "Flood Mode Registered";
    svar::user = user;
    svar::pass = pass;
    svar::FloodModeOn = true;
}

settings *MainWindow::cardBesideBar(int number)
{
    // The dialog is created first because positionRelative() needs its actual size. Callers
    // connect their signals and show it themselves.
    auto *dialog = new settings(this, number);
    dialog->move(positionRelative(dialog->width(), dialog->height()));
    return dialog;
}

void MainWindow::menuSettingsClick()
{
    if (svar::FirstLogin || settingsOpen)
        return;
    settingsOpen = true;
    settings *dialog = cardBesideBar(card::UserOptions);
    if (svar::RecvOnly)
        dialog->removeLoggedInOptions();
    dialog->show();
    // settingsOpen is released when the dialog object is destroyed, not when it is merely hidden;
    // until then further clicks on the menu entry do nothing.
    connect(dialog, &QObject::destroyed, this, &MainWindow::settingsClosed);
}

void MainWindow::settingsClosed()
{
    settingsOpen = false;
}

void MainWindow::menuExitClick()
{
    // Until the first setup has completed the client ends at once, without the confirmation card.
    if (svar::FirstLogin) {
        AppExit(false);
        return;
    }
    settings *dialog = cardBesideBar(card::Exit);
    connect(dialog, &settings::RequestExit, this, &MainWindow::AppExit);
    dialog->show();
}

void MainWindow::menuChangeLoginClick()
{
    changeLogin(false);
}

// One notice at a time, in the middle of the screen: the bar may not be
// shown (before the first login, on a receive-only station).
void MainWindow::menuAboutClick()
{
    // A notice that still exists is reused and stays where the user moved it; only a new one is
    // centred.
    about *notice = findChild<about *>();
    if (!notice) {
        notice = new about(this,
                           SupportLog::defaultFolder() + QLatin1Char('/') + SupportLog::fileName());
        notice->move(positionCenter(notice->width(), notice->height()));
    }
    notice->show();
    notice->raise();
}

// `DisAllowRelog` is a negative: false, as the menu passes it, takes the relaunch that allows
// relog. Before the first setup has completed the call does nothing.
void MainWindow::changeLogin(bool DisAllowRelog)
{
    if (svar::FirstLogin)
        return;
    // Switched off before the relaunch, so that the new process does not log the old user in again
    // but asks for a login.
    svar::np_us.setValue(uset::AutoLogin, 0);
    waiter::pause(control->timings().relaunchPause);
    if (DisAllowRelog)
        RebootApp_NoRelog();
    else
        RebootApp_AllowRelog();
}

void MainWindow::relaunch(const char *logLine, const QStringList &arguments)
{
    const QString program = QCoreApplication::applicationFilePath();
    jlog() << logLine << program;
    // The new process has to be started first, because AppExit() ends this one. The two overlap
    // for the length of the exit pause.
    launcher(program, arguments);
    AppExit(false);
}

void MainWindow::RebootApp_NoRelog()
{
    relaunch("Rebooting app with no relog allowed", {QStringLiteral("n"), QStringLiteral("a")});
}

void MainWindow::RebootApp_AllowRelog()
{
    relaunch("Rebooting app and allowing relog on cancel",
             {QStringLiteral("n"), QStringLiteral("l"), QStringLiteral("a")});
}

void MainWindow::AppExit(bool Failure)
{
    jlog() << "Application is closing now";
    // The session is told before the pause, so it knows about the exit for the whole of that wait.
    control->setExiting();
    // Hidden by hand, since the default terminator skips the destructor that would remove the
    // icon.
    trayIcon->hide();
    waiter::pause(control->timings().exitFlush);
    terminator(Failure ? 1 : 0);
}

void MainWindow::SetReceiveOnly(bool recvmode)
{
    svar::setReceiveOnly(recvmode);
}

// The session's way to AppExit(): used when the login card is cancelled (false) and at the end of
// a test run.
void MainWindow::exitApplication(bool failure)
{
    AppExit(failure);
}

// Reached when the server link reports a forced logout.
void MainWindow::relaunchNoRelog()
{
    RebootApp_NoRelog();
}

bool MainWindow::QStringtoBool(QString input)
{
    // Case is ignored but nothing is trimmed: "TRUE" and "1" give true, while "yes", " 1" and an
    // empty string give false.
    const QString lower = input.toLower();
    return lower == QLatin1String("true") || lower == QLatin1String("1");
}

bool MainWindow::fileExists(QString path)
{
    return paths::fileExists(path);
}
