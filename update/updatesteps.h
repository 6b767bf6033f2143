#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>

// The decisions of the software update that need neither network nor
// processes: which versions are offered, which addresses are used, names
// of the files it makes, the check of the image's hash and the volume name
// in a mount line.
namespace updatesteps {

// How an offered version stands to the running one, both compared as
// dotted numbers ("5.0.0.10" is newer than "5.0.0.9"; "5.1" and "5.1.0"
// are the same). Unknown when either is not such a number.
enum class VersionOrder { Older, Same, Newer, Unknown };
VersionOrder versionOrder(const QString &offered, const QString &running);
// True when the version may be offered: a newer one, or an older one when
// the administrator allows downgrades.
bool versionOffered(const QString &offered, const QString &running, bool allowDowngrade);

// True for an https address with a host: the only kind an update is
// fetched from.
bool isHttps(const QUrl &url);
// Where the image's detached signature lies: the same address with ".sig"
// appended to its path (same scheme, host and port).
QUrl signatureUrl(const QUrl &imageUrl);

// Bundle path + "_" + version + ".new": where the new bundle is copied.
QString newBundlePath(const QString &bundlePath, const QString &version);
// Bundle path + "_" + version + ".old": where the installed bundle waits
// until the new one has started.
QString asideBundlePath(const QString &bundlePath, const QString &version);
// The update's working folder + the decoded file name part of the URL.
QString imageFilePath(const QString &folder, const QUrl &url);
// The update's working folder + "JCUP.sh".
QString scriptFilePath(const QString &folder);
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

} // namespace updatesteps
