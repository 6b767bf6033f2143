#pragma once
#include <QString>

// The client's paths, all derived from the executable's location and the
// platform's per-user standard locations.
namespace paths {

// Computes the settings directory and file into svar::uConfigPath and
// svar::configPath. Called once at start-up, before anything reads them.
void init();

// The per-user configuration location, with a trailing separator; created
// when it does not exist yet.
QString cacheDirectory();
// The client's settings directory in it ("Jorvessen_Client/"), with a
// trailing separator.
QString settingsDirectory();
// The platform's per-user temporary location, with a trailing separator.
QString tempDirectory();
// The running executable, or the one set by setExecutable.
QString executable();
// Makes the paths below derive from `path` as if the client ran from there
// (tests install it in a bundle of their own); empty: the running one.
void setExecutable(const QString &path);
// The executable's directory followed by "/../Resources/jconfig.ini".
QString defaultsFile();
// The executable's directory cut before the first ".app", with ".app" again.
QString bundlePath();
// The executable's file name.
QString appName();
// True only when the path exists and is a regular file.
bool fileExists(const QString &path);

} // namespace paths
