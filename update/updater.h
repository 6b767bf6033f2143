#pragma once
#include "core/updatedata.h"
#include "platform/updateplatform.h"
#include "update/FileDownloader.h"
#include "update/swapscript.h"
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>

// One run of the software update, from the HEAD probe to the swap script:
// probe, download, verify the image (its SHA-1 against the offer, and its
// Ed25519 signature when the administrator named the publisher's key),
// mount it, copy the new bundle next to the installed one and check the
// copy against the image, unmount, write the script. It reports its steps
// as progress (12 "Downloading", 24 "Finishing", 36 "Unpacking",
// 60 "Copying", 96 "Completing", 100 "") and ends with either failed(text)
// or progress 100 and finished(script file). The installed bundle is never
// touched; only the script swaps it, after the client has quit, and puts it
// back when the new version does not start (see SwapScript).
//
// Only an https address is used. Nothing is mounted before the downloaded
// image matched its hash and signature. The image, its signature and the
// script live in a working folder of the user's own, made afresh for each
// run; a failed run removes it, the script removes it after a finished one.
class Updater : public QObject
{
    Q_OBJECT
public:
    // Timing constants; tests may shorten them.
    static constexpr int ProbeTimeoutMs = 30000;
    static constexpr int CommandTimeoutMs = 300000;
    int probeTimeoutMs = ProbeTimeoutMs;
    int transferTimeoutMs = FileDownloader::TransferTimeoutMs;
    int commandTimeoutMs = CommandTimeoutMs;
    int oldClientExitSeconds = SwapScript::ExitWaitSeconds;
    int newClientStartSeconds = SwapScript::StartWaitSeconds;
    // The mount tool and the relaunch line; tests point it elsewhere.
    UpdatePlatform platform;
    // The copying tool (run with "-R SOURCE TARGET").
    QString copyProgram = QStringLiteral("cp");
    // The publisher's key from the administrator's defaults; empty: the
    // image's SHA-1 alone is checked.
    QString publicKey;
    // Where the script writes its steps: the support log.
    QString logFile;
    // The running version, which names the installed bundle set aside.
    QString runningVersion;

    // Called with every updater made, at the end of its construction (tests
    // shorten its timings and point its tools elsewhere).
    static std::function<void(Updater &)> made;

    // `offer` names the image, its hash and the version; the paths are the
    // running client's (temporary directory with a trailing "/").
    Updater(const updatedata &offer, const QString &bundlePath, const QString &appFileName,
            const QString &tempDirectory, QObject *parent = nullptr);
    ~Updater() override;

    // Runs the whole update with nested waits; true when finished() came.
    // Safe to delete the updater from a slot: the run then just stops.
    bool run();

    // The files of the run; empty before it has made its working folder.
    QString workingFolder() const;
    QString imageFile() const;
    QString scriptFile() const;
    QString newBundle() const;

signals:
    void progress(int amount, QString text);
    void failed(QString detail);
    void finished(QString scriptFile);

private:
    // Each step returns false when the run ends: failed() was raised, or the
    // updater was deleted during a wait (then no member may be touched).
    bool report(int amount, const QString &text);
    bool fail(const char *logLine, const QString &detail);
    bool offerUsable();
    bool makeWorkingFolder();
    bool download(const QUrl &url, QByteArray *data);
    bool fetch(QByteArray *data);
    bool saveAndVerify(const QByteArray &data);
    bool checkSignature(const QByteArray &data);
    bool unpack();
    bool checkCodeSignature(const QString &source);
    bool teamOf(const QString &bundle, QString *team);
    bool copyOut(const QString &volumePath);
    bool removeLeftover();
    bool compareCopy(const QString &source, QString *difference);
    bool discardCopy(const char *logLine);
    bool unmount(const QString &volumePath);
    bool writeScript();

    updatedata offer;
    QString bundlePath;
    QString appFileName;
    QString tempDirectory;
    std::unique_ptr<QTemporaryDir> folder;
};
