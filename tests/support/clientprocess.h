#pragma once
// The real client started as a new user would start it: from a bundle of
// its own (a copy of the built executable and a defaults file) with a home,
// configuration and runtime folder of its own, headless.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

class SimServer;

class ClientProcess
{
public:
    ClientProcess();
    ~ClientProcess();

    // The bundle with a defaults file naming the sim's deployment values and
    // `presets`; the file is dated an hour back, older than anything the
    // client writes. False when a step fails.
    bool makeBundle(const SimServer &sim, const QVariantMap &presets = {});
    bool start(const QStringList &arguments);
    // An environment variable for the next start, on top of the headless set.
    void setEnvironment(const QString &name, const QString &value) { extra.insert(name, value); }
    // Writes `data` to the client's standard input and closes it.
    void writeInput(const QByteArray &data);
    // Everything the client has written so far (standard output and error).
    QString output();
    // What the client has written since the last call, not kept (for runs
    // too long to hold all of it).
    QString takeOutput();
    // Ends the client (it has no orderly end from outside) and waits for it.
    void stop();
    qint64 pid() const { return process.processId(); }
    bool finished() const { return process.state() == QProcess::NotRunning; }
    int exitCode() const { return process.exitCode(); }
    QString home() const { return dir.path(); }
    QString settingsFile() const;
    QString alertFile() const;

private:
    QTemporaryDir dir;
    QString executable;
    QProcess process;
    QProcessEnvironment extra;
    QString seen;
};
