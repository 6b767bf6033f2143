#pragma once
#include "core/updatedata.h"
#include "platform/updateplatform.h"
#include "update/FileDownloader.h"
#include <QObject>
#include <QString>
#include <QUrl>

// One run of the software update, from the HEAD probe to the swap script:
// probe, download, verify the image's SHA-1, mount it, copy the new bundle
// next to the installed one, unmount, write the script. It reports its
// steps as progress (12 "Downloading", 24 "Finishing", 36 "Unpacking",
// 60 "Copying", 96 "Completing", 100 "") and ends with either failed(text)
// or progress 100 and finished(script file). The installed bundle is never
// touched; only the script swaps it, after the client has quit.
//
// Nothing is mounted before the downloaded data matched the offered hash
// and was saved in full.
class Updater : public QObject
{
    Q_OBJECT
public:
    // Timing constants; tests may shorten them.
    static constexpr int ProbeTimeoutMs = 30000;
    static constexpr int CommandTimeoutMs = 300000;
    static constexpr int ScriptPauseSeconds = 2;
    int probeTimeoutMs = ProbeTimeoutMs;
    int transferTimeoutMs = FileDownloader::TransferTimeoutMs;
    int commandTimeoutMs = CommandTimeoutMs;
    int scriptPauseSeconds = ScriptPauseSeconds;
    // The mount tool and the relaunch line; tests point it elsewhere.
    UpdatePlatform platform;

    // `offer` names the image, its hash and the version; the paths are the
    // running client's (temporary directory with a trailing "/").
    Updater(const updatedata &offer, const QString &bundlePath, const QString &appFileName,
            const QString &tempDirectory, QObject *parent = nullptr);

    // Runs the whole update with nested waits; true when finished() came.
    // Safe to delete the updater from a slot: the run then just stops.
    bool run();

    QString imageFile() const;
    QString newBundle() const;
    QString scriptFile() const;

signals:
    void progress(int amount, QString text);
    void failed(QString detail);
    void finished(QString scriptFile);

private:
    // Each step returns false when the run ends: failed() was raised, or the
    // updater was deleted during a wait (then no member may be touched).
    bool report(int amount, const QString &text);
    bool fail(const char *logLine, const QString &detail);
    bool namesUsable() const;
    bool fetch(QByteArray *data);
    bool saveAndVerify(const QByteArray &data);
    bool unpack();
    bool copyOut(const QString &volumePath);
    bool writeScript();

    updatedata offer;
    QString bundlePath;
    QString appFileName;
    QString tempDirectory;
};
