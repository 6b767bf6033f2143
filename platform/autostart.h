#pragma once
#include <QByteArray>
#include <QString>

// Starts the client when its user logs in to the desktop: on Linux an XDG
// autostart entry "jorvessen.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, ~/.config/autostart when that is unset), on
// macOS a launch agent "com.jorvessen.jclient.plist" in the user's
// ~/Library/LaunchAgents. Both belong to the user: the client runs without
// the rights to write the system-wide folders, and the switch that asks for
// the entry lives in each user's settings file, seeded from the machine's
// defaults.
class AutoStart
{
public:
    // The entry starts `program`, an absolute path to the executable.
    explicit AutoStart(const QString &program);

    // Where this platform's entry lives for the running user.
    static QString entryFile();
    bool isInstalled() const;

    // Writes the entry or removes it; an entry that is already as asked is
    // left alone, so only a change is logged. False, with a warning, when
    // the entry cannot be written or removed, or the program's path cannot
    // be written into one.
    bool set(bool enabled) const;

    // The entry texts for `program`; empty when the path holds a line break
    // or another control character, which neither format can carry.
    static QByteArray desktopEntry(const QString &program);
    static QByteArray launchAgent(const QString &program);

private:
    QByteArray entryText() const;
    bool write() const;
    bool remove() const;

    QString program;
};
