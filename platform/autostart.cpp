#include "platform/autostart.h"
#include "core/log.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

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
QString execArgument(const QString &path)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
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
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

} // namespace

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

bool AutoStart::isInstalled() const
{
    return QFileInfo::exists(entryFile());
}

bool AutoStart::set(bool enabled) const
{
    return enabled ? write() : remove();
}

QByteArray AutoStart::desktopEntry(const QString &program)
{
    if (!carriable(program))
        return QByteArray();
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
                             .arg(stringValue(program), execArgument(program));
    return text.toUtf8();
}

QByteArray AutoStart::launchAgent(const QString &program)
{
    if (!carriable(program))
        return QByteArray();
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
                                        "\t<key>LimitLoadToSessionType</key>\n"
                                        "\t<string>Aqua</string>\n"
                                        "</dict>\n"
                                        "</plist>\n")
                             .arg(program.toHtmlEscaped());
    return text.toUtf8();
}

QByteArray AutoStart::entryText() const
{
#if defined(Q_OS_MACOS)
    return launchAgent(program);
#else
    return desktopEntry(program);
#endif
}

bool AutoStart::write() const
{
    const QString path = entryFile();
    const QByteArray text = entryText();
    if (text.isEmpty()) {
        jwarn() << "Cannot start this program at login: its path is empty or holds a control "
                   "character";
        return false;
    }
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text)
        return true;
    QSaveFile entry(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !entry.open(QIODevice::WriteOnly)
        || entry.write(text) != text.size() || !entry.commit()) {
        jwarn() << "Cannot write the start-at-login entry" << path << entry.errorString();
        return false;
    }
    jlog() << "Start-at-login entry written" << path;
    return true;
}

bool AutoStart::remove() const
{
    const QString path = entryFile();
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
