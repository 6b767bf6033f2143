/*
 * Installs and removes what starts the program at login: a launch agent on macOS, elsewhere a
 * desktop autostart entry and, where a systemd user manager runs, a user unit which that entry
 * starts. set leads to write or remove. write picks the form from the manager's presence and the
 * characters in the path, gets the texts from the static builders and stores them through
 * writeEntry. The builders return an empty text for a path they cannot carry, so write tests the
 * path before it calls them.
 */
#include "platform/autostart.h"
#include "core/log.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString ServiceName = QStringLiteral("jorvessen.service");

// A line break in the path would end its line in the entry and let the rest be read as a key of
// its own, so control characters are refused, as is an empty path.
bool carriable(const QString &path)
{
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return !path.isEmpty();
}

// One argument of an Exec line: in double quotes, with the characters the
// launcher still reads there (" ` $ \) escaped; then, as the line is a
// string value of the entry, every backslash once more and every "%" as
// "%%", so no field code is seen in it.
QString execArgument(const QString &text)
{
    // The order matters: the quoting backslashes must be in place before the doubling, which has
    // to cover them too. A "$" becomes \$ and then \\$, a single backslash ends as four, and "10%"
    // becomes "10%%".
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

// A string value of the entry (the path alone, for TryExec).
QString stringValue(QString text)
{
    // Works on its own copy of the text. "%" stays single here, as field codes are read only in
    // Exec.
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

// A path the service manager takes as an executable: it refuses quotes and
// backslashes in one.
bool unitCarriable(const QString &path)
{
    // Stricter than carriable: a path with a quote can still go into the desktop entry, and write
    // falls back to that. Spaces are fine, since unitArgument puts the path in quotes.
    return carriable(path) && !path.contains(QLatin1Char('"')) && !path.contains(QLatin1Char('\''))
           && !path.contains(QLatin1Char('\\'));
}

// The program as the first word of a unit's ExecStart: in double quotes,
// "%" (a specifier) doubled. The executable's path takes no variables: a
// "$" stands for itself.
QString unitArgument(QString path)
{
    // Nothing is escaped but "%", so the path must have passed unitCarriable first.
    // "/opt/100%/app" comes out as "/opt/100%%/app" within the quotes.
    return QLatin1Char('"') + path.replace(QLatin1Char('%'), QStringLiteral("%%"))
           + QLatin1Char('"');
}

// Unchanged is a success like Written, but only Written calls for a reload of the user manager.
enum class Written { Unchanged, Written, Failed };

Written writeEntry(const QString &path, const QByteArray &text)
{
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text)
        return Written::Unchanged;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure at any
    // step leaves the former entry whole. The folder has to exist before the open, hence mkpath
    // first.
    QSaveFile entry(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !entry.open(QIODevice::WriteOnly)
        || entry.write(text) != text.size() || !entry.commit()) {
        jwarn() << "Cannot write the start-at-login entry" << path << entry.errorString();
        return Written::Failed;
    }
    jlog() << "Start-at-login entry written" << path;
    return Written::Written;
}

bool removeEntry(const QString &path)
{
    // exists follows links and is false for a link whose target is gone, so isSymLink is asked as
    // well to have such a link removed. An entry that is not there counts as removed.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile entry(path);
    if (!entry.remove()) {
        jwarn() << "Cannot remove the start-at-login entry" << path << entry.errorString();
        return false;
    }
    jlog() << "Start-at-login entry removed" << path;
    return true;
}

} // namespace

// The manager works from the units it has loaded, so a changed unit file takes effect only after
// this. It is a variable, so another function can take its place, and the detached start does not
// wait for systemctl.
std::function<void()> AutoStart::reloadUserManager = [] {
    QProcess::startDetached(QStringLiteral("systemctl"),
                            {QStringLiteral("--user"), QStringLiteral("daemon-reload")});
};

AutoStart::AutoStart(const QString &program)
    : program(program)
{
}

QString AutoStart::entryFile()
{
#if defined(Q_OS_MACOS)
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents/com.jorvessen.jclient.plist");
#else
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
           + QStringLiteral("/autostart/jorvessen.desktop");
#endif
}

// The file name must be the ServiceName that desktopEntry passes to "systemctl --user start", or
// the entry would start a unit that does not exist.
QString AutoStart::unitFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
           + QStringLiteral("/systemd/user/") + ServiceName;
}

// Looks for the socket the user manager keeps in the runtime folder, so no command has to be run
// to find out. Without XDG_RUNTIME_DIR the answer is no.
bool AutoStart::hasUserManager()
{
#if defined(Q_OS_MACOS)
    return false;
#else
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/systemd/private"));
#endif
}

// The entry alone decides, with or without the service: the unit has no [Install] section and is
// started through the entry.
bool AutoStart::isInstalled() const
{
    return QFileInfo::exists(entryFile());
}

bool AutoStart::set(bool enabled) const
{
    return enabled ? write() : remove();
}

// With throughService the path appears only in TryExec, and Exec starts the unit by name, so the
// unit must be written first. Both values go into one arg call, which fills the places in a single
// pass: a path that holds "%2" is not filled in again.
QByteArray AutoStart::desktopEntry(const QString &program, bool throughService)
{
    if (!carriable(program))
        return QByteArray();
    // The service's environment is the user manager's: the display of this
    // session goes there first.
    const QString exec
        = throughService
              ? QStringLiteral("sh -c ")
                    + execArgument(QStringLiteral("systemctl --user import-environment DISPLAY "
                                                  "XAUTHORITY WAYLAND_DISPLAY; exec systemctl "
                                                  "--user start ")
                                   + ServiceName)
              : execArgument(program);
    // TryExec: a desktop whose client was uninstalled skips the entry.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Jorvessen\n"
                                        "Comment=Jorvessen Emergency Notification System\n"
                                        "Icon=jorvessen\n"
                                        "TryExec=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(stringValue(program), exec);
    return text.toUtf8();
}

// systemd takes an end by SIGTERM as a clean one, so on-failure alone would not bring the client
// back after it; RestartForceExitStatus does. The "#" lines are part of the file: a change to
// their wording makes writeEntry replace installed units too.
QByteArray AutoStart::serviceUnit(const QString &program)
{
    if (!unitCarriable(program))
        return QByteArray();
    const QString text
        = QStringLiteral(
              "[Unit]\n"
              "Description=Jorvessen Emergency Notification System\n"
              "# Started by the desktop's autostart entry; ends with the graphical session.\n"
              "After=graphical-session.target\n"
              "PartOf=graphical-session.target\n"
              "\n"
              "[Service]\n"
              "ExecStart=%1\n"
              "# A crash or a kill brings the client back; an exit with status 0 does not.\n"
              "# A plain kill counts as one too; a stop through the manager never restarts.\n"
              "Restart=on-failure\n"
              "RestartForceExitStatus=SIGTERM\n"
              "RestartSec=2\n"
              "# A client that starts itself again (Change User, a forced logout) hands\n"
              "# the service over to the new process; what it starts outlives it.\n"
              "NotifyAccess=main\n"
              "KillMode=process\n")
              .arg(unitArgument(program));
    return text.toUtf8();
}

// The path is escaped because it stands inside XML: "A&B" is written as "A&amp;B", without which
// the property list would not parse.
QByteArray AutoStart::launchAgent(const QString &program)
{
    if (!carriable(program))
        return QByteArray();
    // KeepAlive: launchd starts the client again whenever it ends with
    // anything but status 0, a crash or a kill included.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                        "<plist version=\"1.0\">\n"
                                        "<dict>\n"
                                        "\t<key>Label</key>\n"
                                        "\t<string>com.jorvessen.jclient</string>\n"
                                        "\t<key>ProgramArguments</key>\n"
                                        "\t<array>\n"
                                        "\t\t<string>%1</string>\n"
                                        "\t</array>\n"
                                        "\t<key>RunAtLoad</key>\n"
                                        "\t<true/>\n"
                                        "\t<key>KeepAlive</key>\n"
                                        "\t<dict>\n"
                                        "\t\t<key>SuccessfulExit</key>\n"
                                        "\t\t<false/>\n"
                                        "\t</dict>\n"
                                        "\t<key>LimitLoadToSessionType</key>\n"
                                        "\t<string>Aqua</string>\n"
                                        "</dict>\n"
                                        "</plist>\n")
                             .arg(program.toHtmlEscaped());
    return text.toUtf8();
}

bool AutoStart::write() const
{
    // Must come before the builders: writeEntry would store their empty text as a file and report
    // success.
    if (!carriable(program)) {
        jwarn() << "Cannot start this program at login: its path is empty or holds a control "
                   "character";
        return false;
    }
#if defined(Q_OS_MACOS)
    return writeEntry(entryFile(), launchAgent(program)) != Written::Failed;
#else
    const bool service = hasUserManager() && unitCarriable(program);
    // Warns only where a manager runs; without one the plain desktop entry is the normal form.
    if (hasUserManager() && !service)
        jwarn() << "Cannot keep this program running as a user service: its path holds a quote "
                   "or a backslash. The desktop starts it instead";
    // A unit left from an earlier run with the service goes first. If it cannot be removed, the
    // entry is not touched and the call fails.
    if (!service)
        return removeEntry(unitFile())
               && writeEntry(entryFile(), desktopEntry(program)) != Written::Failed;
    // Unit, reload, entry: in this order the entry never comes to name a unit that could not be
    // written. An unchanged unit needs no reload, and a failed one leaves the entry as it was.
    const Written unit = writeEntry(unitFile(), serviceUnit(program));
    if (unit == Written::Written)
        reloadUserManager();
    return unit != Written::Failed
           && writeEntry(entryFile(), desktopEntry(program, true)) != Written::Failed;
#endif
}

bool AutoStart::remove() const
{
    // The result is kept so that the unit's removal is tried even when this one fails; success
    // needs both.
    const bool entry = removeEntry(entryFile());
#if defined(Q_OS_MACOS)
    return entry;
#else
    return removeEntry(unitFile()) && entry;
#endif
}
