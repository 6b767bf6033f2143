// Developer tool: renders every card of the settings dialog, the advanced
// options window, the tray menu, the bar, the popups and the "About" notice
// to PNG files, so layouts can be looked at without a screen, and fails
// when a text on one of them is cut or covered. Runs under the offscreen
// platform with a throw-away configuration, once with the face chosen for
// Arial, once with the fallback face (into OUTPUT_FOLDER/fallback) and once
// at a device pixel ratio of 2 (into OUTPUT_FOLDER/dpr2).
//
//   jorvessen-render OUTPUT_FOLDER
#include "core/paths.h"
#include "core/svar.h"
#include "fontpass.h"
#include "ratiopass.h"
#include "render_about.h"
#include "render_alertpopup.h"
#include "render_bar.h"
#include "render_history.h"
#include "render_sendalert.h"
#include "screenshot.h"
#include "session/MainWindow.h"
#include "settings/advanced_options.h"
#include "settings/hidpi.h"
#include "settings/settings.h"
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

QString outputDir;
// Running total of what the save and render functions return, one for each failed pass check, and
// the exit statuses of the children. Rendering carries on after a failure, so one run reports them
// all.
int failures = 0;

void save(QWidget *widget, const QString &name)
{
    failures += saveScreen(widget, outputDir, name);
}

// Renders one dialog opened on `card`, after `prepare` has put it in a state.
void renderCard(int card, const QString &name,
                const std::function<void(settings &)> &prepare = nullptr)
{
    // A fresh dialog for each picture keeps the state set by one `prepare` out of the next. Values
    // in svar are global and do carry over.
    settings dialog(nullptr, card);
    dialog.progressPaintMs = 1;
    if (prepare)
        prepare(dialog);
    // The card number is padded to two digits, so card 5 with the name "location" becomes
    // card05_location and the files sort by card.
    save(&dialog, QStringLiteral("card%1_%2").arg(card, 2, 10, QLatin1Char('0')).arg(name));
}

// Looks a child up by object name and type. Callers count on a match, so a widget renamed in the
// dialog has to be renamed in the strings passed here.
template<typename T> T *widget(settings &dialog, const char *name)
{
    return dialog.findChild<T *>(QString::fromLatin1(name));
}

// click() emits clicked() before it returns, so directly connected handlers have run when the
// caller takes its next step.
void click(settings &dialog, const char *button)
{
    widget<QPushButton>(dialog, button)->click();
}

void sampleLocations()
{
    // The last string of each location repeats the first string of a site: l1 and l2 go with s1,
    // l3 with s2. The first entries become the current pair, so they must keep belonging together
    // if the lists are reordered.
    svar::sites = {
        {QStringLiteral("s1"), QStringLiteral("Headquarters"), QStringLiteral("127.0.0.1:9000")},
        {QStringLiteral("s2"), QStringLiteral("North Campus"), QStringLiteral("127.0.0.1:9001")}};
    svar::locations = {{QStringLiteral("l1"), QStringLiteral("Front Desk"), QStringLiteral("s1")},
                       {QStringLiteral("l2"), QStringLiteral("Server Room"), QStringLiteral("s1")},
                       {QStringLiteral("l3"), QStringLiteral("Library"), QStringLiteral("s2")}};
    svar::current_site = svar::sites.first();
    svar::current_location = svar::locations.first();
}

void renderSettingsCards()
{
    renderCard(0, QStringLiteral("user_options"));
    renderCard(0, QStringLiteral("user_options_receive_only"),
               [](settings &d) { d.removeLoggedInOptions(); });
    for (int reserved : {1, 2, 8, 10, 14, 16})
        renderCard(reserved, QStringLiteral("reserved"));
    renderCard(3, QStringLiteral("location_changed"));
    renderCard(4, QStringLiteral("exit"));
    // Set ahead of renderCard because the dialog is constructed in there; a `prepare` function
    // would run only after the constructor. Cleared again below so that later dialogs start
    // without it.
    svar::exitPassword = QStringLiteral("secret");
    renderCard(4, QStringLiteral("exit_password"), [](settings &d) {
        widget<QLineEdit>(d, "txtPasswordBox")->setText(QStringLiteral("typed"));
    });
    svar::exitPassword.clear();
    renderCard(5, QStringLiteral("location"),
               [](settings &d) { d.populateDropDowns(svar::current_site.id, false, false); });
    renderCard(5, QStringLiteral("location_forced"),
               [](settings &d) { d.populateDropDowns(svar::current_site.id, true, false); });
    renderCard(5, QStringLiteral("location_after_warning"), [](settings &d) {
        d.populateDropDowns(svar::current_site.id, true, true);
        click(d, "btnResetLocation");
    });
    renderCard(5, QStringLiteral("location_site_refused"), [](settings &d) {
        d.populateDropDowns(svar::current_site.id, false, false);
        // Refuses whatever site it is given, and has to be in place before OK is pressed.
        d.setSiteCheck([](const site &) { return false; });
        click(d, "btnLocationOK");
    });
    renderCard(6, QStringLiteral("fatal"),
               [](settings &d) { d.setFatalError(QStringLiteral("No Groups Assigned")); });
    renderCard(7, QStringLiteral("already_logged_in"));
    renderCard(7, QStringLiteral("logout_failed"), [](settings &d) {
        click(d, "alreadyLoggedIn_Logout");
        d.forceLogoutFailed(QStringLiteral("Unable to log in, try again"));
    });
    renderCard(9, QStringLiteral("autologin_failed"));
    svar::np_ss.setValue(gset::ReceiveOnly, true);
    renderCard(9, QStringLiteral("autologin_failed_receive_only"));
    // Removed rather than set to false, so the cards that follow are drawn with the key absent, as
    // before.
    svar::np_ss.remove(gset::ReceiveOnly);
    renderCard(11, QStringLiteral("update_no_permission"));
    renderCard(11, QStringLiteral("update_no_permission_forced"),
               [](settings &d) { d.setForcedUpdate(); });
    renderCard(11, QStringLiteral("update_package_managed"),
               [](settings &d) { d.setPackageManaged(); });
    renderCard(12, QStringLiteral("update"));
    renderCard(12, QStringLiteral("update_forced"), [](settings &d) { d.setForcedUpdate(); });
    renderCard(13, QStringLiteral("update_progress"),
               [](settings &d) { d.setProgress(36, QStringLiteral("Downloading update")); });
    renderCard(13, QStringLiteral("update_done"), [](settings &d) {
        d.setProgress(100, QStringLiteral("Verified"));
        d.updateOK();
    });
    renderCard(13, QStringLiteral("update_failed"),
               [](settings &d) { d.updateNotOK(QStringLiteral("Hash check failed")); });
    renderCard(15, QStringLiteral("advanced_password"), [](settings &d) {
        widget<QLineEdit>(d, "txtPasswordBox2")->setText(QStringLiteral("typed"));
    });
    // Not removed afterwards: the key is still in np_ss when the advanced options are rendered.
    svar::np_ss.setValue(gset::custID, QStringLiteral("ACME-01"));
    renderCard(17, QStringLiteral("login"));
    renderCard(17, QStringLiteral("login_missing_fields"), [](settings &d) {
        widget<QLineEdit>(d, "txtCCust")->clear();
        click(d, "btnCLogOK");
    });
    // The click comes first and the refusal second. "login_running" below goes through the same
    // steps without the refusal, so the two pictures show the card before and after the answer.
    renderCard(17, QStringLiteral("login_failed"), [](settings &d) {
        widget<QLineEdit>(d, "txtCUser")->setText(QStringLiteral("j.smith"));
        widget<QLineEdit>(d, "txtCPass")->setText(QStringLiteral("typed"));
        click(d, "btnCLogOK");
        d.clientloginWrong();
    });
    renderCard(17, QStringLiteral("login_running"), [](settings &d) {
        widget<QLineEdit>(d, "txtCUser")->setText(QStringLiteral("j.smith"));
        widget<QLineEdit>(d, "txtCPass")->setText(QStringLiteral("typed"));
        click(d, "btnCLogOK");
    });
}

void renderAdvancedOptions()
{
    {
        advanced_options window(nullptr);
        save(&window, QStringLiteral("advanced_options"));
    }
    // The first window is gone by now, and the second is built with these four already set. They
    // stay set for the screens rendered later in the run.
    svar::np_ss.setValue(gset::AutoLogin, true);
    svar::np_ss.setValue(gset::StaticLocation, true);
    svar::np_ss.setValue(gset::DisableLocation, true);
    svar::np_ss.setValue(gset::ADLogin, true);
    advanced_options window(nullptr);
    save(&window, QStringLiteral("advanced_options_checked"));
    // The receive-only group is hidden in the product; shown here to check its layout.
    window.findChild<QGroupBox *>(QStringLiteral("groupBox_3"))->show();
    save(&window, QStringLiteral("advanced_options_receive_only_group"));
}

void renderTrayMenu()
{
    MainWindow window;
    QMenu *menu = window.menu();
    // The menu is not opened with popup(), so its style and size are settled by hand before it is
    // saved.
    menu->ensurePolished();
    menu->adjustSize();
    save(menu, QStringLiteral("tray_menu"));
    menu->hide();
}

} // namespace

// The order of the steps matters. Environment variables and hidpi::enable() come before
// QApplication, which reads its platform and scaling when constructed; the settings stores and
// sample data come before the first dialog. Returns 0 when all went well, 1 after a failure and 2
// for wrong arguments.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application object and so destroyed after it. A child process makes its
    // own folder here and overrides the two variables it inherited.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    hidpi::enable(); // as the client's start does
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    // removeAll() both detects a switch and strips it: "--fallback-face out" leaves just "out",
    // which passes the test for a single argument.
    const bool fallback = args.removeAll(fontpass::fallbackSwitch()) > 0;
    const bool doubled = args.removeAll(ratiopass::ratioSwitch()) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: jorvessen-render OUTPUT_FOLDER\n");
        return 2;
    }
    outputDir = args.first();
    QDir().mkpath(outputDir);

    // The wrong face counts as a failure, but the screens are still drawn for inspection.
    if (!fontpass::prepare(fallback))
        ++failures;
    if (doubled && !ratiopass::check())
        ++failures;
    paths::init();
    QDir().mkpath(svar::uConfigPath);
    svar::np_ss.openFile(svar::configPath);
    svar::np_us.openNative(svar::orgName, svar::appName);
    sampleLocations();
    // Does nothing, so a rendered card that calls the terminator gets control back and the run
    // goes on.
    settings::terminator = [](int) {};

    renderSettingsCards();
    renderAdvancedOptions();
    renderTrayMenu();
    failures += renderBarScreens(outputDir);
    failures += renderAlertPopupScreens(outputDir);
    failures += renderSendAlertScreens(outputDir);
    failures += renderHistoryScreens(outputDir);
    failures += renderAboutScreens(outputDir);
    // A child carries one of the switches and skips this block, so children start none of their
    // own. Each adds its exit status, not its number of failures: one that ran to its end with
    // three failures counts as 1.
    if (!fallback && !doubled) {
        failures += fontpass::runFallback(outputDir + QStringLiteral("/fallback"));
        failures += ratiopass::run(outputDir + QStringLiteral("/dpr2"));
    }
    // The total is not returned as it stands because an exit status keeps only its low 8 bits on
    // Linux: 256 failures would read as 0.
    return failures == 0 ? 0 : 1;
}
