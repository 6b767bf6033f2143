/*
 * Runs the client as a child process with its bundle, home, configuration and runtime folder all
 * under one temporary folder. A successful makeBundle() has to come before start(), because it
 * sets the path that start() launches. Both output streams arrive in one process buffer, which
 * output() and takeOutput() each drain.
 */
#include "clientprocess.h"
#include "simserver.h"
#include <QDateTime>
#include <QDir>
#include <QFile>

ClientProcess::ClientProcess()
{
    process.setProcessChannelMode(QProcess::MergedChannels);
}

ClientProcess::~ClientProcess()
{
    stop();
}

void ClientProcess::stop()
{
    // The destructor comes through here before the members go, so the child is killed and waited
    // for, up to five seconds, before its folder is removed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool ClientProcess::makeBundle(const SimServer &sim, const QVariantMap &presets)
{
    const QString contents = dir.path() + "/Jorvessen.app/Contents";
    executable = contents + "/MacOS/Jorvessen";
    const QString defaults = contents + "/Resources/jconfig.ini";
    // QFile::copy does not overwrite, so a second call on the same object returns false.
    if (!QDir().mkpath(contents + "/MacOS") || !QDir().mkpath(contents + "/Resources")
        || !QFile::copy(QStringLiteral(JV_APP_BIN), executable)
        || !sim.writeDefaultsFile(defaults, presets))
        return false;
    QFile file(defaults);
    // Setting the time needs an open file, and ReadWrite keeps the contents that WriteOnly would
    // truncate.
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                               QFileDevice::FileModificationTime);
}

bool ClientProcess::start(const QStringList &arguments)
{
    const QString root = dir.path();
    QDir().mkpath(root + "/config");
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root);
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    environment.insert("XDG_RUNTIME_DIR", root + "/run");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Inserted last, so a value from setEnvironment() replaces one set above, even HOME.
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.start(executable, arguments);
    return process.waitForStarted(10000);
}

void ClientProcess::writeInput(const QByteArray &data)
{
    process.write(data);
    process.closeWriteChannel();
}

QString ClientProcess::output()
{
    // Text already taken by takeOutput() is missing here.
    seen += QString::fromUtf8(process.readAll());
    return seen;
}

QString ClientProcess::takeOutput()
{
    return QString::fromUtf8(process.readAll());
}

QString ClientProcess::settingsFile() const
{
    return dir.path() + "/config/Jorvessen_Client/jconfig.ini";
}

QString ClientProcess::alertFile() const
{
    return dir.path() + "/config/alerts.txt";
}
