// MainWindow: offering a newer version and running its installation, with
// the update cards; the steps themselves are the Updater's.
#include "core/cards.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/svar.h"
#include "session/MainWindow.h"
#include "settings/settings.h"
#include "update/systemcommand.h"
#include "update/updater.h"
#include "update/webfileprobe.h"

QPointer<settings> updateprompt;

void MainWindow::AppUpdate()
{
    const updatedata &offer = svar::udata;
    if (offer.macurl.isEmpty() || offer.currentclientversion.isEmpty()) {
        jlog() << "No address and no version number" << offer.macurl << offer.currentclientversion;
        return;
    }
    // One prompt per offer, not one at every reconnect.
    svar::udata.promptShown = true;
    if (!Updater::userMayInstall(appPath)) {
        jlog() << "User account does not have permission to update";
        cardBesideBar(card::UpdateNoPermission)->show();
        return;
    }
    settings *prompt = cardBesideBar(card::UpdatePrompt);
    connect(prompt, &settings::doUpdate, this, &MainWindow::doUpdate);
    prompt->show();
}

void MainWindow::doUpdate()
{
    if (auto *prompt = qobject_cast<settings *>(sender()))
        prompt->close();
    QPointer<settings> card = cardBesideBar(card::UpdateProgress);
    updateprompt = card;
    card->show();
    auto *updater
        = new Updater(svar::udata, appPath, paths::appName(), paths::tempDirectory(), this);
    connect(updater, &Updater::progress, card, &settings::setProgress);
    connect(updater, &Updater::failed, card, &settings::updateNotOK);
    connect(updater, &Updater::finished, card, [this, card](const QString &script) {
        updateScript = script;
        connect(card, &settings::RequestReboot, this, &MainWindow::shellReboot);
        card->updateOK();
    });
    const QPointer<Updater> running(updater);
    updater->run();
    if (running)
        running->deleteLater();
}

bool MainWindow::webFileExists(QUrl url)
{
    return ::webFileExists(url, Updater::ProbeTimeoutMs);
}

QByteArray MainWindow::runSystemCommand(QString command)
{
    return ::runSystemCommand(command, Updater::CommandTimeoutMs);
}

void MainWindow::shellReboot()
{
    jlog() << "Rebooting and running JCUP";
    // The script path is one argument, whatever blanks it holds.
    launcher(QStringLiteral("sh"), {updateScript});
    AppExit(false);
}
