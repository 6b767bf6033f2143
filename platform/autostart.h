#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

// Starts the client when its user logs in to the desktop, and brings it back
// when it crashes or is killed; a deliberate exit (status 0) stays an exit.
//
// On Linux the desktop starts it through an XDG autostart entry
// "jorvessen.desktop" in the user's autostart folder ($XDG_CONFIG_HOME/
// autostart, ~/.config/autostart when that is unset). Where the user has a
// systemd user manager, the entry starts the user service
// "jorvessen.service" ($XDG_CONFIG_HOME/systemd/user), which restarts the
// client after a failure; elsewhere the entry starts the client itself. On
// macOS a launch agent "com.jorvessen.jclient.plist" in the user's
// ~/Library/LaunchAgents starts it and keeps it alive. All of them belong to
// the user: the client runs without the rights to write the system-wide
// folders, and the switch that asks for them lives in each user's settings
// file, seeded from the machine's defaults.
class AutoStart
{
public:
    // The entries start `program`, an absolute path to the executable.
    explicit AutoStart(const QString &program);

    // Where this platform's entry lives for the running user.
    static QString entryFile();
    // Where the Linux user service lives.
    static QString unitFile();
    // Whether the user has a systemd user manager: its socket lies in the
    // user's runtime folder ($XDG_RUNTIME_DIR/systemd/private).
    static bool hasUserManager();
    bool isInstalled() const;

    // Writes the entries or removes them; an entry that is already as asked
    // is left alone, so only a change is logged. False, with a warning, when
    // an entry cannot be written or removed, or the program's path cannot
    // be written into one.
    bool set(bool enabled) const;

    // The entry texts for `program`; empty when the path holds a line break
    // or another control character, which none of the formats can carry,
    // and the service's also when it holds a quote or a backslash, which the
    // service manager refuses in an executable's path (the desktop then
    // starts the program itself). The desktop entry starts the program, or
    // with `throughService` the user service.
    static QByteArray desktopEntry(const QString &program, bool throughService = false);
    static QByteArray serviceUnit(const QString &program);
    static QByteArray launchAgent(const QString &program);

    // Tells the user manager that the service's file changed. A test's seam.
    static std::function<void()> reloadUserManager;

private:
    bool write() const;
    bool remove() const;

    QString program;
};
