// MainWindow: offering a newer version and running its installation, with
// the update cards; the steps themselves are the Updater's.
#include "core/cards.h"
#include "core/deployment.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/svar.h"
#include "session/MainWindow.h"
#include "settings/settings.h"
#include "update/installrights.h"
#include "update/systemcommand.h"
#include "update/updater.h"
#include "update/updatesteps.h"
#include "update/webfileprobe.h"
#include <QCoreApplication>

// Points to the progress card, not to the prompt, from the moment doUpdate() makes it; turns null
// by itself when that card is deleted.
QPointer<settings> updateprompt;

// Decides whether the offer leads to a card, and to which. An offer without address or version
// returns before promptShown is set; one that is not newer counts as shown although no card
// appears.
void MainWindow::AppUpdate()
{
    const updatedata &offer = svar::udata;
    if (offer.macurl.isEmpty() || offer.currentclientversion.isEmpty()) {
        jlog() << "No address and no version number" << offer.macurl << offer.currentclientversion;
        return;
    }
    // One prompt per offer, not one at every reconnect.
    svar::udata.promptShown = true;
    if (!updatesteps::versionOffered(offer.currentclientversion, svar::appVersion,
                                     Deployment::updateAllowDowngrade())) {
        jlog() << "Offered version is not newer than the running one" << offer.currentclientversion
               << svar::appVersion;
        return;
    }
    settings *card = nullptr;
    // Each verdict must set card, which starts as null and is used after the switch, so a new
    // verdict needs its own case here. Only Install connects the card to doUpdate().
    switch (InstallRights::current().verdict(appPath, paths::executable())) {
    case InstallRights::Verdict::Install:
        card = cardBesideBar(card::UpdatePrompt);
        connect(card, &settings::doUpdate, this, &MainWindow::doUpdate);
        break;
    case InstallRights::Verdict::NotItsBundle:
        jlog() << "The client does not run from its bundle" << appPath << paths::executable();
        card = cardBesideBar(card::UpdateNoPermission);
        break;
    // verdict() tests the bundle first: a client running as root from outside its bundle gets the
    // case above, not this one.
    case InstallRights::Verdict::PackageManaged:
        jlog() << "Updates of this client come through the system's package manager";
        card = cardBesideBar(card::UpdateNoPermission);
        card->setPackageManaged();
        break;
    case InstallRights::Verdict::NoPermission:
        jlog() << "User account does not have permission to update";
        card = cardBesideBar(card::UpdateNoPermission);
        break;
    }
    card->show();
}

void MainWindow::doUpdate()
{
    // Called other than through a signal, sender() is null, the cast gives null and nothing is
    // closed.
    if (auto *prompt = qobject_cast<settings *>(sender()))
        prompt->close();
    QPointer<settings> card = cardBesideBar(card::UpdateProgress);
    updateprompt = card;
    card->show();
    auto *updater
        = new Updater(svar::udata, appPath, paths::appName(), paths::tempDirectory(), this);
    connect(updater, &Updater::progress, card, &settings::setProgress);
    connect(updater, &Updater::failed, card, &settings::updateNotOK);
    // With the card as context, this does not run once the card is deleted. The script's path is
    // stored first, and only then can a reboot request reach shellReboot(), which needs it.
    connect(updater, &Updater::finished, card, [this, card](const QString &script) {
        updateScript = script;
        connect(card, &settings::RequestReboot, this, &MainWindow::shellReboot);
        card->updateOK();
    });
    // The updater is this window's child and may be deleted before run() returns; the QPointer is
    // null then and the stale pointer stays unused.
    const QPointer<Updater> running(updater);
    updater->run();
    if (running)
        running->deleteLater();
}

bool MainWindow::webFileExists(QUrl url)
{
    // Without the leading :: the name would find this one-argument member and the call would not
    // compile.
    return ::webFileExists(url, Updater::ProbeTimeoutMs);
}

QByteArray MainWindow::runSystemCommand(QString command)
{
    return ::runSystemCommand(command, Updater::CommandTimeoutMs);
}

// Runs the script that the updater's finished signal left in updateScript. The script starts
// before the client exits, so the client must end within the script's exit wait or nothing is
// installed.
void MainWindow::shellReboot()
{
    jlog() << "Rebooting and running JCUP";
    // The script waits for this process to end before it swaps the bundles.
    // The script path is one argument, whatever blanks it holds.
    launcher(QStringLiteral("sh"),
             {updateScript, QString::number(QCoreApplication::applicationPid())});
    AppExit(false);
}
