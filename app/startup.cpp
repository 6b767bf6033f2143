#include "app/startup.h"
#include "app/SingleInstance.h"
#include "app/switches.h"
#include "core/cards.h"
#include "core/deployment.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/supportlog.h"
#include "core/svar.h"
#include "platform/autostart.h"
#include "platform/compositing.h"
#include "session/MainWindow.h"
#include "settings/settings.h"
#include "update/startedmarker.h"
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QScreen>
#include <cstdio>

namespace startup {

static const QString ServerName = QStringLiteral("com.jorvessen.jclient");
constexpr int AppFontPixelSize = 13;

// Deployment values the client must not use stop it before anything is
// sent: the log names the keys at fault (never their values), the fatal card
// the reason, and the process ends with status 1 once it is closed.
static int refuseDeployment(const Deployment::Verdict &verdict)
{
    jwarn() << "Refusing to start:" << verdict.reason
            << "(" + verdict.keys.join(QStringLiteral(", ")) + ")";
    QPointer<settings> card = new settings(nullptr, card::FatalConfig);
    card->setFatalError(verdict.reason);
    card->move(QGuiApplication::primaryScreen()->geometry().center() - card->rect().center());
    card->exec();
    delete card.data();
    return 1;
}

int run(const QStringList &arguments)
{
    SupportLog supportLog(SupportLog::defaultFolder());
    supportLog.install();
    // Web requests, downloads and the chat go through the system's proxy:
    // on Linux the variables https_proxy, http_proxy and no_proxy.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    QApplication::setQuitOnLastWindowClosed(false);
    SingleInstance guard;
    jlog() << "*** JORVESSEN CLIENT ***";

    paths::init();
    svar::np_ss.openFile(svar::configPath);
    svar::np_us.openNative(svar::orgName, svar::appName);

    Switches sw = Switches::parse(arguments);
    if (sw.flood && sw.passFromInput && sw.error.isEmpty()) {
        QFile input;
        input.open(stdin, QIODevice::ReadOnly); // a closed input reads as none
        sw.readPassword(&input);
    }
    if (sw.flood && sw.error.isEmpty()) {
        svar::FloodModeOn = true;
        svar::user = sw.user;
        svar::pass = sw.pass;
    }

    if (!sw.skipInstanceCheck && guard.hasPrevious(ServerName, arguments)) {
        jlog() << "Previous instance detected!";
        return 0;
    }
    if (!sw.error.isEmpty()) {
        jwarn() << "Refusing to start:" << sw.error;
        return 1;
    }
    guard.listen(ServerName);

    // Before the first window: each draws its frame for the desktop it finds.
    Compositing::instance().watchDesktop(QGuiApplication::platformName());

    QFont font = QApplication::font();
    font.setPixelSize(AppFontPixelSize);
    QApplication::setFont(font);

    const Deployment::Verdict deployment = Deployment::check(Deployment::current());
    if (!deployment.usable())
        return refuseDeployment(deployment);

    // The window seeds the settings file from the bundle's defaults: what
    // the switches write and read of it comes after that.
    MainWindow window;
    // The seeded switch decides whether this user's desktop starts the
    // client at login, so an administrator's preset reaches every user.
    AutoStart(QCoreApplication::applicationFilePath()).set(svar::np_ss.flag(gset::StartAtLogin));
    if (sw.flood && sw.error.isEmpty())
        svar::custid = svar::np_ss.text(gset::custID);
    if (sw.supervision) {
        svar::np_ss.setValue(gset::ip, sw.address);
        svar::np_ss.setValue(gset::port, sw.port);
        svar::np_ss.setValue(gset::dogTest, 1);
    }
    if (sw.relogOnCancel)
        window.setAutoRelog();
    if (sw.ignoreAutoLogin)
        window.setIgnoreAutoLogin();

    jlog() << "Flood?" << (svar::FloodModeOn ? "true" : "false");
    if (sw.flood) {
        jlog() << "Flood Test Mode!";
        if (sw.floodNoPopup) {
            jlog() << "Not showing any alert popups";
            svar::floodNoPopup = true;
        }
    }
    if (sw.supervision)
        window.setTestMode(sw.address, sw.port, sw.alwaysFail);

    // A client an update started tells it that it runs, once the event loop
    // does (the connect script below is the first to run it).
    startedmarker::writeWhenRunning(arguments);
    window.start();
    return QApplication::exec();
}

} // namespace startup
