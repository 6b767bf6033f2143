#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>

// The decisions of the software update that need neither network nor
// processes: names of the files it makes, the check of the image's hash,
// the volume name in a mount line and the text of the swap script.
namespace updatesteps {

// How an offered version stands to the running one, both compared as
// dotted numbers ("5.0.0.10" is newer than "5.0.0.9"; "5.1" and "5.1.0"
// are the same). Unknown when either is not such a number.
enum class VersionOrder { Older, Same, Newer, Unknown };
VersionOrder versionOrder(const QString &offered, const QString &running);
// True when the version may be offered: a newer one, or an older one when
// the administrator allows downgrades.
bool versionOffered(const QString &offered, const QString &running, bool allowDowngrade);

// Bundle path + "_" + version + ".new": where the new bundle is copied.
QString newBundlePath(const QString &bundlePath, const QString &version);
// Temporary directory + the decoded file name part of the URL.
QString imageFilePath(const QString &tempDirectory, const QUrl &url);
// Temporary directory + "JCUP.sh".
QString scriptFilePath(const QString &tempDirectory);
// The bundle inside a mounted volume: volume folder + "/" + app + ".app".
QString copySource(const QString &volumePath, const QString &appFileName);

// True for a text the server sent that may become part of a path and of a
// command line: not empty, not "." or "..", and without a path separator,
// a double quote or a control character.
bool usableName(const QString &name);

// The SHA-1 of the data as 40 upper-case hexadecimal characters.
QString sha1Hex(const QByteArray &data);
// Exact comparison: a hash in lower case never matches.
bool hashMatches(const QByteArray &data, const QString &expected);

// The mount tool's output split at every "/", its last piece with white
// space trimmed and inner runs reduced to one blank; empty (no volume) when
// that piece is "." or "..".
QString volumeName(const QByteArray &mountOutput);

// The swap script: after a pause, and only when the new bundle holds its
// executable, removes the installed bundle and moves the new one into its
// place; then starts whichever bundle is installed (`relaunchLine`) and
// removes itself. An empty first line, then one line per step, the last
// one without a line break.
QString scriptText(const QString &bundlePath, const QString &newBundle, const QString &scriptFile,
                   const QString &appFileName, const QString &relaunchLine, int pauseSeconds);

} // namespace updatesteps
