// MainWindow: building the button bar from the user's alert groups, and the
// cache of group icons and sounds it fetches from the organisation's server.
#include "comms/apicalls.h"
#include "core/cachefilename.h"
#include "core/cards.h"
#include "core/deployment.h"
#include "core/log.h"
#include "core/mediasource.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "session/MainWindow.h"
#include "settings/settings.h"
#include "update/FileDownloader.h"
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalMapper>

// The build takes only success or failure from this function and reads the list itself from
// svar::groups. A false return ends in buildBar as a failed fetch, with the bar left untouched.
MainWindow::GroupSource MainWindow::groupSource = [] { return svar::api->getGroups(); };

namespace {

constexpr int BarStripWidth = 23; // grip, location button, status dot, busy indicator
constexpr int ButtonPitch = 40;   // a button and the gap after it
constexpr int ButtonSize = 35;
constexpr int DownloadAttempts = 3;
// An icon or a sound: a long alarm sound as WAV takes a few MiB.
constexpr qint64 MediaMaxBytes = 16 * 1024 * 1024;

// Sounds come from the web server's "/clientaudio/" (dimUI's sound base),
// everything else the bar fetches is an icon.
cachefilename::Kind kindOf(const QString &url)
{
    // The test is on the base address as buildBar composes it. A full address ending in a file
    // name would always count as an icon.
    return url.endsWith(QLatin1String("/clientaudio/")) ? cachefilename::Kind::Sound
                                                        : cachefilename::Kind::Icon;
}

// Replaces the file as a whole, so a half-written file never enters the cache.
bool writeCacheFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    // The order matters: commit() runs only after every byte was accepted, and it alone puts the
    // data under the final name. After a short write the QSaveFile is destroyed uncommitted, which
    // drops the temporary data and leaves the path as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return true;
    jwarn() << "Unable to write file" << path << file.errorString();
    return false;
}

} // namespace

void MainWindow::dimUI()
{
    buildBar();
}

// False only when the groups could not be fetched; the bar then stays as it
// was. Every other end of the build (done, superseded, fatal) is true.
bool MainWindow::buildBar()
{
    // Taking a new number makes each build still waiting further up the call stack stale; it finds
    // out at its next superseded() check. The number is taken before the groups are fetched, so
    // that wait is covered as well.
    const int build = ++barBuild;
    const bool fetched = groupSource();
    // Checked ahead of the fetch result: a stale build reports true even if its own fetch failed,
    // since the newer build now answers for the bar.
    if (superseded(build))
        return true;
    if (!fetched) {
        jlog() << "dimUI stopped: the alert groups could not be fetched";
        return false;
    }
    const QList<alert_group> groups = svar::groups; // a wait below may refill the list
    const int n = groups.size();
    if (n == 0) {
        if (loginbox && loginbox->isVisible())
            loginbox->comClose();
        fatalBuildError(QStringLiteral("No Groups Assigned"));
        return true;
    }
    // Room for every group, receive-only ones included: three groups give 40 * 3 + 23 = 143. The
    // surplus is taken off after the loop, once the skipped groups are known.
    setFixedWidth(ButtonPitch * n + BarStripWidth);
    const QString iconBase = svar::webServerAddr + QStringLiteral("/icons64x64/");
    const QString soundBase = svar::webServerAddr + QStringLiteral("/clientaudio/");
    // The new mapper must exist before the loop, because addAlertButton registers each button with
    // it. Everything up to hide() happens without a wait, so the old buttons are gone from view
    // before the first download runs the event loop.
    newButtonMapping();
    removeBarWidgets();
    hide();

    int skipped = 0;
    for (int i = 0; i < n; ++i) {
        const alert_group &group = groups.at(i);
        // Skipped groups leave no gap. With three groups and the second receive-only, the buttons
        // stand at 23 and at 23 + 80 - 40 = 63, and the final width is 143 - 40 = 103.
        const int x = BarStripWidth + ButtonPitch * i - skipped;
        // False means the build is over, either superseded or ended by a fatal error that was
        // already shown. Neither is a failed group fetch, hence the true. Receive-only groups pass
        // through here too, so their icon and sound are cached although they get no button.
        if (!fetchGroupFiles(group, iconBase, soundBase, build))
            return true;
        if (group.receiveonly) {
            jlog() << "Alert type is receive only:" << group.name;
            skipped += ButtonPitch;
            continue;
        }
        if (group.silent)
            addSilentMarker(x);
        if (!addAlertButton(group, x))
            return true;
    }

    if (skipped > 0)
        setFixedWidth(ButtonPitch * n + BarStripWidth - skipped);
    if (svar::FirstLogin)
        move(x() - width(), y());
    // With RecvOnly set the bar is positioned but stays hidden, as hide() left it before the loop.
    if (svar::RecvOnly)
        resetPosition();
    else
        show();
    // The width may have changed with the number of buttons, so a bar near a screen edge can now
    // stick out and is pulled back in.
    checkWindowPosition();
    checkOpenAlertGroup();
    jlog() << "dimUI complete";
    return true;
}

// Gets the icon and, if the group names one, the sound into the cache. False tells buildBar to
// stop at once.
bool MainWindow::fetchGroupFiles(const alert_group &group, const QString &iconBase,
                                 const QString &soundBase, int build)
{
    jlog() << "Prep download" << iconBase << svar::webServerAddr << group.icon << group.name
           << cacheDir;
    const bool icon = fetchWithRetries(iconBase, group.icon, build);
    // This has to come before the result is looked at: fetchWithRetries also returns false when a
    // newer build has started, and without the check that would be shown as a fatal download error
    // and end the program.
    if (superseded(build))
        return false;
    if (!icon) {
        fatalBuildError(QStringLiteral("Image download error"));
        return false;
    }
    if (group.audio.isEmpty())
        return true;
    const bool sound = fetchWithRetries(soundBase, group.audio, build);
    if (superseded(build))
        return false;
    if (!sound) {
        fatalBuildError(QStringLiteral("Sound download error"));
        return false;
    }
    return true;
}

// True as soon as one attempt leaves the file in the cache. Each failed attempt is followed by a
// pause in which a newer build may raise barBuild; the loop condition then gives up the remaining
// attempts.
bool MainWindow::fetchWithRetries(const QString &base, const QString &name, int build)
{
    for (int attempt = 0; attempt < DownloadAttempts && build == barBuild; ++attempt) {
        if (downloadFile(base, cacheDir, name))
            return true;
        waiter::pause(control->timings().downloadRetry);
    }
    return false;
}

// The waits of a build run the event loop, so the connect script may start
// another build meanwhile; the newest one owns the bar.
bool MainWindow::superseded(int build) const
{
    if (build == barBuild)
        return false;
    jlog() << "dimUI superseded by a newer build";
    return true;
}

void MainWindow::newButtonMapping()
{
    // deleteLater() rather than delete, since a rebuild can start from within the event loop while
    // a signal is still passing through the old mapper or its buttons.
    if (buttonMapping)
        buttonMapping->deleteLater();
    buttonMapping = new QSignalMapper(this);
    connect(buttonMapping, &QSignalMapper::mappedString, this, &MainWindow::AlertClicked);
}

void MainWindow::removeBarWidgets()
{
    for (QWidget *widget : qAsConst(barWidgets)) {
        widget->hide();
        widget->deleteLater();
    }
    barWidgets.clear();
}

void MainWindow::addSilentMarker(int x)
{
    auto *marker = new QLabel(ui->centralWidget);
    // Centred under the button: 10 pixels in and 15 wide leaves 10 on the right of the 35-pixel
    // button.
    marker->setGeometry(x + 10, height() - 2, 15, 1);
    marker->setStyleSheet(QStringLiteral("background-color:#000000;"));
    marker->show();
    barWidgets.append(marker);
}

bool MainWindow::addAlertButton(const alert_group &group, int x)
{
    auto *button = new QPushButton(ui->centralWidget);
    button->setFlat(true);
    button->move(x, 0);
    button->setFixedSize(ButtonSize, ButtonSize);
    // Listed before the icon is loaded, so removeBarWidgets also finds a button whose image turns
    // out to be unreadable.
    barWidgets.append(button);
    const QPixmap image(cacheDir + group.icon);
    if (image.isNull()) {
        jlog() << "Unable to load image for alert button " << group.name;
        fatalBuildError(QStringLiteral("Image load error"));
        return false;
    }
    button->setIcon(QIcon(image));
    button->setIconSize(QSize(ButtonSize, ButtonSize));
    button->setToolTip(group.name);
    button->setAccessibleName(group.name);
    // The mapper turns a click without arguments into AlertClicked with the group's id, so the
    // button itself carries no group data.
    buttonMapping->setMapping(button, group.id);
    connect(button, &QPushButton::clicked, buttonMapping, qOverload<>(&QSignalMapper::map));
    button->show();
    return true;
}

// Blocks in exec() until the card is closed and then calls AppExit. Callers must return right
// afterwards without touching the bar further.
void MainWindow::fatalBuildError(const QString &text)
{
    jlog() << "Fatal error:" << text;
    auto *card = new settings(this, card::FatalConfig);
    card->setFatalError(text);
    card->move(positionCenter(card->width(), card->height()));
    card->exec();
    AppExit(true);
}

// Makes sure the named file is in the cache and returns whether it is. The name is checked before
// it becomes part of a local path or an address, and the address is judged before any request goes
// out.
bool MainWindow::downloadFile(QString url, QString filepath, QString filename)
{
    const cachefilename::Kind kind = kindOf(url);
    if (!cachefilename::isAllowed(filename, kind)) {
        jwarn() << (kind == cachefilename::Kind::Icon
                        ? "Refusing a file name that is not a plain image file name:"
                        : "Refusing a file name that is not a plain sound file name:")
                << filename;
        return false;
    }
    const QString localPath = filepath + filename;
    // A name already in the cache costs no request and no wait, so rebuilding with unchanged
    // groups goes straight through.
    if (fileExists(localPath))
        return true;
    const QString address = url + filename;
    switch (mediasource::judge(QUrl(address), Deployment::allowHttpMedia())) {
    case mediasource::Verdict::Https: break;
    case mediasource::Verdict::AllowedHttp:
        jlog() << "Fetching media over plain http, as allow_http_media allows:" << address;
        break;
    case mediasource::Verdict::Refused:
        jwarn() << "Refusing media from an address that is not https:" << address;
        return false;
    }
    // Raises the busy count that the setLoadIcon(false) below lowers. No return may be put between
    // the two, or the indicator would keep running.
    setLoadIcon(true);
    auto *downloader = new FileDownloader(QUrl(address), this, control->timings().downloadTimeout,
                                          MediaMaxBytes);
    jlog() << "Downloading file from" << address;
    // A download may be finished as soon as it is constructed, and its signal would then have gone
    // out before the wait could see it.
    if (!downloader->isFinished())
        waiter::waitFor(downloader, &FileDownloader::downloaded, -1);
    const QByteArray data = downloader->downloadedData();
    downloader->deleteLater();
    const bool written = !data.isNull() && writeCacheFile(localPath, data);
    setLoadIcon(false);
    return written;
}
