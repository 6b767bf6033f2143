/*
 * Carries one update from the offer to a written swap script as a chain of steps, in which the
 * first false ends the run. A false step has either emitted failed() or found the updater deleted;
 * unpack() has to tell these apart, because a mounted volume must still be unmounted after a
 * failure. Commands, transfers and the comparison wait in nested event loops, and progress() and
 * failed() run slots, so a QPointer guards the use of members afterwards. The steps share the
 * offer, the local paths and the working folder, which has to exist before image and script paths
 * are asked for.
 */
#include "update/updater.h"
#include "core/deployment.h"
#include "core/log.h"
#include "core/supportlog.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "update/bundletree.h"
#include "update/signaturecheck.h"
#include "update/startedmarker.h"
#include "update/systemcommand.h"
#include "update/updatesteps.h"
#include "update/webfileprobe.h"
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

namespace {

// Writes the file afresh in one piece: a new file renamed over the old
// name, so a partial write or a link planted at that name never stands.
bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A short write stops the chain before commit(), and QSaveFile then discards its temporary
    // file, so whatever stood at the path stays unchanged.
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

std::function<void(Updater &)> Updater::made;

Updater::Updater(const updatedata &update, const QString &bundle, const QString &appFile,
                 const QString &tempDir, QObject *parent)
    : QObject(parent)
    , publicKey(Deployment::updatePublicKey())
    , logFile(SupportLog::defaultFolder() + QLatin1Char('/') + SupportLog::fileName())
    , runningVersion(svar::appVersion)
    , offer(update)
    , bundlePath(bundle)
    , appFileName(appFile)
    , tempDirectory(tempDir)
{
    // This comes after the initializers, so values set by the hook replace the defaults.
    if (made)
        made(*this);
}

// Destroying the folder member deletes the working folder and its content while auto-remove is on,
// which cleans up after a failed or abandoned run.
Updater::~Updater() = default;

QString Updater::workingFolder() const
{
    // The trailing slash is needed because the path helpers join folder and file name without
    // adding one.
    return folder ? folder->path() + QLatin1Char('/') : QString();
}

QString Updater::imageFile() const
{
    // The name is the decoded last part of the address: App%201.dmg is saved as "App 1.dmg".
    return folder ? updatesteps::imageFilePath(workingFolder(), QUrl(offer.macurl)) : QString();
}

QString Updater::scriptFile() const
{
    return folder ? updatesteps::scriptFilePath(workingFolder()) : QString();
}

QString Updater::newBundle() const
{
    // This path lies beside the installed bundle and needs no working folder, so it has a value
    // even before makeWorkingFolder().
    return updatesteps::newBundlePath(bundlePath, offer.currentclientversion);
}

bool Updater::run()
{
    if (!report(12, QStringLiteral("Downloading")))
        return false;
    jlog() << "Downloading update from" << offer.macurl;
    // The offer is checked first because its version and file name go into paths and commands from
    // here on.
    if (!offerUsable() || !makeWorkingFolder())
        return false;
    QPointer<Updater> self(this);
    const bool found = webFileExists(QUrl(offer.macurl), probeTimeoutMs);
    if (!self)
        return false;
    if (!found)
        return fail("File not found on server", QStringLiteral("Download error"));
    QByteArray data;
    // The order matters: fetch() fills the bytes that the next two steps check, unpack() mounts
    // the image only after both accepted it, and the script is written last, when the new bundle
    // is in place.
    if (!fetch(&data) || !saveAndVerify(data) || !checkSignature(data) || !unpack()
        || !writeScript())
        return false;
    // Auto-remove is still on here, so an updater deleted by this progress slot takes its working
    // folder with it.
    if (!report(100, QString()))
        return false;
    // From here on the script owns the folder.
    folder->setAutoRemove(false);
    emit finished(scriptFile());
    return true;
}

bool Updater::report(int amount, const QString &text)
{
    // A directly connected slot may delete the updater, so the answer comes from the guard and not
    // from a member.
    QPointer<Updater> self(this);
    emit progress(amount, text);
    return !self.isNull();
}

bool Updater::fail(const char *logLine, const QString &detail)
{
    jlog() << logLine;
    emit failed(detail);
    // Nothing of the object is touched after the signal, since a slot may have deleted it.
    return false;
}

// The server's version and file name become parts of paths and command
// lines, and the local paths stand in double quotes there. Nothing is
// fetched but over https.
bool Updater::offerUsable()
{
    // Joining the three paths lets one search cover them all. Command lines have no escape for a
    // double quote, so one inside a path would end its argument early.
    const QString local = bundlePath + appFileName + tempDirectory;
    // The file name is tested decoded, in the form used on disk: a%22b.dmg becomes a"b.dmg and is
    // refused. An address ending in a slash has an empty file name and is refused as well.
    if (!updatesteps::usableName(offer.currentclientversion)
        || !updatesteps::usableName(QUrl(offer.macurl).fileName(QUrl::FullyDecoded))
        || local.contains(QLatin1Char('"')))
        return fail("Update offer names no usable file or version",
                    QStringLiteral("Download error"));
    if (!updatesteps::isHttps(QUrl(offer.macurl)))
        return fail("Update address is not https", QStringLiteral("Download error"));
    return true;
}

bool Updater::makeWorkingFolder()
{
    // QTemporaryDir replaces the XXXXXX with random characters. The prefix is appended directly,
    // so tempDirectory must end in a slash.
    folder = std::make_unique<QTemporaryDir>(tempDirectory
                                             + QStringLiteral("jorvessen-update-XXXXXX"));
    if (!folder->isValid()) {
        // The path getters test only the pointer, so a folder that could not be made must not stay
        // in it.
        folder.reset();
        return fail("Update working folder could not be made", QStringLiteral("Filesystem error"));
    }
    jlog() << "Update working folder" << workingFolder();
    return true;
}

// The bytes of one address, or null bytes when none came; false when the
// updater went away meanwhile.
bool Updater::download(const QUrl &url, QByteArray *data)
{
    QPointer<Updater> self(this);
    // The downloader is a child of the updater and dies with it; its destroyed() signal then ends
    // the wait below.
    QPointer<FileDownloader> downloader = new FileDownloader(url, this, transferTimeoutMs);
    // A downloader that has finished already is not waited for, as its signal may have passed
    // before the connection.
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
    return true;
}

bool Updater::fetch(QByteArray *data)
{
    // Progress 24 is reported before the result is looked at, so it appears even when no bytes
    // came. Only null data fails here; an empty but non-null answer goes on to the hash check.
    if (!download(QUrl(offer.macurl), data) || !report(24, QStringLiteral("Finishing")))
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

// With the publisher's key named, the image counts only with its detached
// signature, fetched from beside it.
bool Updater::checkSignature(const QByteArray &data)
{
    if (publicKey.isEmpty()) {
        jlog() << "Update is not signed: only its SHA-1 hash is checked";
        return true;
    }
    const QUrl url = updatesteps::signatureUrl(QUrl(offer.macurl));
    QByteArray signature;
    if (!download(url, &signature))
        return false;
    if (signature.isNull())
        return fail("Update signature could not be downloaded",
                    QStringLiteral("Could not verify file"));
    writeWhole(imageFile() + QStringLiteral(".sig"), signature);
    // Only Valid reaches the success line; the other two results return through fail().
    switch (signaturecheck::verify(publicKey, data, signature)) {
    case signaturecheck::Result::Valid: break;
    case signaturecheck::Result::UnusableKey:
        return fail("Update public key is not a usable Ed25519 key",
                    QStringLiteral("Could not verify file"));
    case signaturecheck::Result::Invalid:
        return fail("Update signature does not match", QStringLiteral("Could not verify file"));
    }
    jlog() << "Update signature verified";
    return true;
}

bool Updater::unpack()
{
    if (!report(36, QStringLiteral("Unpacking")))
        return false;
    QPointer<Updater> self(this);
    // The mount is judged by its output alone, not by its exit status: an empty output gives an
    // empty volume name, which usableName() refuses below.
    const QByteArray mounted
        = runSystemCommand(platform.mountCommand(imageFile()), commandTimeoutMs);
    if (!self)
        return false;
    logOutput(mounted);
    const QString volume = updatesteps::volumeName(mounted);
    if (!updatesteps::usableName(volume))
        return fail("ERROR: Bad file download. Cannot continue with update",
                    QStringLiteral("Cant Unpack"));
    const QString volumePath = platform.volumePath(volume);
    // The signature is checked on the mounted bundle, so a refused one is never copied.
    const bool copied = checkCodeSignature(updatesteps::copySource(volumePath, appFileName))
                        && copyOut(volumePath);
    // A false result can also mean that the updater is gone, so this test must come before the
    // unmount, which uses members. If it still exists, failed() has already been emitted.
    if (!self)
        return false;
    if (!copied) {
        unmount(volumePath);
        return false;
    }
    return report(96, QStringLiteral("Completing")) && unmount(volumePath);
}

// Where bundles carry a code signature, the new one must be validly signed
// by the same team as the running one.
bool Updater::checkCodeSignature(const QString &source)
{
    // An empty command means there is nothing to check here, and the team comparison is skipped
    // too.
    const QString check = platform.signatureCheckCommand(source);
    if (check.isEmpty())
        return true;
    QPointer<Updater> self(this);
    const bool valid = runCommand(check, commandTimeoutMs).succeeded;
    if (!self)
        return false;
    if (!valid)
        return fail("Code signature of the new version is not valid",
                    QStringLiteral("Could not verify file"));
    QString theirs;
    QString ours;
    // A false from teamOf() means only that the updater was deleted; a missing team comes back as
    // empty text and is handled below.
    if (!teamOf(source, &theirs) || !teamOf(bundlePath, &ours))
        return false;
    jlog() << "Team of the new version" << theirs << "of the running one" << ours;
    // Two bundles without a team would compare equal, so an empty identifier is refused by itself.
    if (theirs.isEmpty() || theirs != ours)
        return fail("New version is not signed by the same team",
                    QStringLiteral("Could not verify file"));
    return true;
}

bool Updater::teamOf(const QString &bundle, QString *team)
{
    QPointer<Updater> self(this);
    // The exit status is not used. Both streams are searched, joined by a line break so that the
    // last line of one cannot run into the first of the other.
    const CommandResult info = runCommand(platform.signatureInfoCommand(bundle), commandTimeoutMs);
    if (!self)
        return false;
    // The description goes to standard error.
    *team = UpdatePlatform::teamIdentifier(info.errors + '\n' + info.output);
    return true;
}

// Copies the bundle out of the mounted volume and checks the copy against
// it, file by file. A failed or differing copy is removed again.
bool Updater::copyOut(const QString &volumePath)
{
    if (!report(60, QStringLiteral("Copying")) || !removeLeftover())
        return false;
    const QString source = updatesteps::copySource(volumePath, appFileName);
    QPointer<Updater> self(this);
    // The tool's name goes into the line as it is, so a copyProgram containing a space is split
    // there unless it brings its own quotes.
    const CommandResult copied = runCommand(copyProgram + QStringLiteral(" -R ") + argument(source)
                                                + QLatin1Char(' ') + argument(newBundle()),
                                            commandTimeoutMs);
    if (!self)
        return false;
    logOutput(copied.output);
    if (!copied.succeeded)
        return discardCopy("New version could not be copied");
    QString difference;
    if (!compareCopy(source, &difference))
        return false;
    if (!difference.isEmpty()) {
        jlog() << "Copy differs from the image:" << difference;
        return discardCopy("New version was not copied whole");
    }
    // The comparison only shows that both trees agree. An image whose bundle lacks its executable
    // would pass it, and is caught here.
    const QFileInfo executable(UpdatePlatform::executablePath(newBundle(), appFileName));
    if (!executable.isFile() || !executable.isExecutable())
        return discardCopy("New version was not copied");
    return true;
}

// A copy left by an earlier run is removed (a copy onto an existing folder
// would land inside it); a link standing there is refused, not followed.
bool Updater::removeLeftover()
{
    const QFileInfo leftover(newBundle());
    // Links are tested first because exists() follows them: a link to a missing target would count
    // as absent.
    if (leftover.isSymLink())
        return fail("Earlier copy is a symbolic link", QStringLiteral("Filesystem error"));
    if (!leftover.exists())
        return true;
    jlog() << "Removing an earlier copy" << newBundle();
    if (leftover.isDir())
        QDir(newBundle()).removeRecursively();
    else
        QFile::remove(newBundle());
    // The path is looked up again instead of trusting the removal's result, which covers the
    // folder and the file case alike.
    if (QFileInfo::exists(newBundle()))
        return fail("Earlier copy could not be removed", QStringLiteral("Filesystem error"));
    return true;
}

// Reads both trees on a thread of their own, so the event loop (and with it
// the alerts) goes on meanwhile; false when the updater went away.
bool Updater::compareCopy(const QString &source, QString *difference)
{
    const QString copy = newBundle();
    QString found;
    // The thread gets its own copies of the paths and never uses the updater, which may be deleted
    // meanwhile. The result is written to a local of this function, so the function must not
    // return while the thread runs.
    const std::unique_ptr<QThread> worker(QThread::create([source, copy, &found]() {
        found = BundleTree::read(source).firstDifference(BundleTree::read(copy));
    }));
    QPointer<Updater> self(this);
    waiter::Wait wait;
    // The signal is connected before the start, so that a thread which ends quickly is not missed.
    wait.on(worker.get(), &QThread::finished);
    worker->start();
    wait.run(-1);
    // This blocks until the thread has really ended, also after finished() arrived; destroying a
    // running QThread would abort the program. It comes before the guard's test so that both ways
    // out are covered.
    worker->wait();
    if (!self)
        return false;
    *difference = found;
    return true;
}

bool Updater::discardCopy(const char *logLine)
{
    // The copy is removed before fail(), because newBundle() reads members and a slot of failed()
    // may delete the updater.
    QDir(newBundle()).removeRecursively();
    return fail(logLine, QStringLiteral("Filesystem error"));
}

bool Updater::unmount(const QString &volumePath)
{
    // The result says only whether the updater still exists. What the unmount command wrote is
    // logged, and its failure does not fail the update.
    QPointer<Updater> self(this);
    const QByteArray unmounted
        = runSystemCommand(platform.unmountCommand(volumePath), commandTimeoutMs);
    if (!self)
        return false;
    logOutput(unmounted);
    return true;
}

bool Updater::writeScript()
{
    jlog() << "Saving shell script to file" << scriptFile();
    SwapScript script;
    script.bundle = bundlePath;
    script.fresh = newBundle();
    // The copy is named after the offered version, the bundle set aside after the running one: for
    // App.app going from 5.0 to 5.1 these are App.app_5.1.new and App.app_5.0.old.
    script.aside = updatesteps::asideBundlePath(bundlePath, runningVersion);
    script.appFileName = appFileName;
    script.folder = workingFolder();
    script.scriptFile = scriptFile();
    script.startedFile = workingFolder() + QStringLiteral("started");
    script.logFile = logFile;
    // Both relaunch lines name the installed path, since the new version takes that place before
    // it starts. Only the new one is given the argument built from the started file.
    script.startOld = platform.relaunchLine(bundlePath, appFileName);
    script.startNew = platform.relaunchLine(bundlePath, appFileName,
                                            startedmarker::argument(script.startedFile));
    script.exitWaitSeconds = oldClientExitSeconds;
    script.startWaitSeconds = newClientStartSeconds;
    // The text contains paths, so it is encoded the way Qt encodes file names for the system.
    if (!writeWhole(scriptFile(), QFile::encodeName(script.text())))
        return fail("Shell script could not be saved", QStringLiteral("Filesystem error"));
    return true;
}
