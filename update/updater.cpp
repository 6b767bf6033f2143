#include "update/updater.h"
#include "core/log.h"
#include "core/waiter.h"
#include "update/systemcommand.h"
#include "update/updatesteps.h"
#include "update/webfileprobe.h"
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace {

// Writes the file afresh in one piece: a new file renamed over the old
// name, so a partial write or a link planted at that name never stands.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QString argument(const QString &path)
{
    return UpdatePlatform::commandArgument(path);
}

// What a command wrote, for the log.
void logOutput(const QByteArray &output)
{
    const QString text = QString::fromUtf8(output).trimmed();
    if (!text.isEmpty())
        jlog() << text;
}

} // namespace

Updater::Updater(const updatedata &update, const QString &bundle, const QString &appFile,
                 const QString &tempDir, QObject *parent)
    : QObject(parent)
    , offer(update)
    , bundlePath(bundle)
    , appFileName(appFile)
    , tempDirectory(tempDir)
{
}

QString Updater::imageFile() const
{
    return updatesteps::imageFilePath(tempDirectory, QUrl(offer.macurl));
}

QString Updater::newBundle() const
{
    return updatesteps::newBundlePath(bundlePath, offer.currentclientversion);
}

QString Updater::scriptFile() const
{
    return updatesteps::scriptFilePath(tempDirectory);
}

bool Updater::run()
{
    if (!report(12, QStringLiteral("Downloading")))
        return false;
    jlog() << "Downloading update from" << offer.macurl;
    if (!namesUsable())
        return fail("Update offer names no usable file or version",
                    QStringLiteral("Download error"));
    QPointer<Updater> self(this);
    const bool found = webFileExists(QUrl(offer.macurl), probeTimeoutMs);
    if (!self)
        return false;
    if (!found)
        return fail("File not found on server", QStringLiteral("Download error"));
    QByteArray data;
    if (!fetch(&data) || !saveAndVerify(data) || !unpack() || !writeScript())
        return false;
    if (!report(100, QString()))
        return false;
    emit finished(scriptFile());
    return true;
}

bool Updater::report(int amount, const QString &text)
{
    QPointer<Updater> self(this);
    emit progress(amount, text);
    return !self.isNull();
}

bool Updater::fail(const char *logLine, const QString &detail)
{
    jlog() << logLine;
    emit failed(detail);
    return false;
}

// The server's version and file name become parts of paths and command
// lines, and the local paths stand in double quotes there.
bool Updater::namesUsable() const
{
    const QString local = bundlePath + appFileName + tempDirectory;
    return updatesteps::usableName(offer.currentclientversion)
           && updatesteps::usableName(QUrl(offer.macurl).fileName(QUrl::FullyDecoded))
           && !local.contains(QLatin1Char('"'));
}

bool Updater::fetch(QByteArray *data)
{
    QPointer<Updater> self(this);
    QPointer<FileDownloader> downloader
        = new FileDownloader(QUrl(offer.macurl), this, transferTimeoutMs);
    if (!downloader->isFinished()) {
        waiter::Wait wait;
        wait.on(downloader.data(), &FileDownloader::downloaded);
        wait.on(downloader.data(), &QObject::destroyed);
        wait.run(-1);
    }
    if (!self || !downloader)
        return false;
    *data = downloader->downloadedData();
    delete downloader;
    if (!report(24, QStringLiteral("Finishing")))
        return false;
    if (data->isNull())
        return fail("Failed download of update", QStringLiteral("Filesystem error"));
    return true;
}

bool Updater::saveAndVerify(const QByteArray &data)
{
    if (!writeWhole(imageFile(), data))
        return fail("Update image could not be saved", QStringLiteral("Filesystem error"));
    jlog() << "Update image saved to" << imageFile();
    jlog() << "Update hash" << updatesteps::sha1Hex(data) << "expected" << offer.machash;
    if (!updatesteps::hashMatches(data, offer.machash))
        return fail("Hash does not match", QStringLiteral("Could not verify file"));
    return true;
}

bool Updater::unpack()
{
    if (!report(36, QStringLiteral("Unpacking")))
        return false;
    QPointer<Updater> self(this);
    const QByteArray mounted
        = runSystemCommand(platform.mountCommand(imageFile()), commandTimeoutMs);
    if (!self)
        return false;
    logOutput(mounted);
    const QString volume = updatesteps::volumeName(mounted);
    if (!updatesteps::usableName(volume))
        return fail("ERROR: Bad file download. Cannot continue with update",
                    QStringLiteral("Cant Unpack"));
    return copyOut(platform.volumePath(volume));
}

// Copies the bundle out of the mounted volume and unmounts it. A copy that
// did not bring the executable along fails the update.
bool Updater::copyOut(const QString &volumePath)
{
    if (!report(60, QStringLiteral("Copying")))
        return false;
    // A copy onto an existing folder would land inside it.
    if (QFileInfo::exists(newBundle())) {
        jlog() << "Removing an earlier copy" << newBundle();
        QDir(newBundle()).removeRecursively();
    }
    QPointer<Updater> self(this);
    const QByteArray copied = runSystemCommand(
        QStringLiteral("cp -R ") + argument(updatesteps::copySource(volumePath, appFileName))
            + QLatin1Char(' ') + argument(newBundle()),
        commandTimeoutMs);
    if (!self)
        return false;
    logOutput(copied);
    if (!report(96, QStringLiteral("Completing")))
        return false;
    const QByteArray unmounted
        = runSystemCommand(platform.unmountCommand(volumePath), commandTimeoutMs);
    if (!self)
        return false;
    logOutput(unmounted);
    const QFileInfo executable(UpdatePlatform::executablePath(newBundle(), appFileName));
    if (!executable.isFile() || !executable.isExecutable())
        return fail("New version was not copied", QStringLiteral("Filesystem error"));
    return true;
}

bool Updater::writeScript()
{
    jlog() << "Saving shell script to file" << scriptFile();
    const QString text = updatesteps::scriptText(bundlePath, newBundle(), scriptFile(), appFileName,
                                                 platform.relaunchLine(bundlePath, appFileName),
                                                 scriptPauseSeconds);
    if (!writeWhole(scriptFile(), QFile::encodeName(text)))
        return fail("Shell script could not be saved", QStringLiteral("Filesystem error"));
    return true;
}
