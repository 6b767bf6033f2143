#pragma once
#include <QString>

// The platform side of the self-update: the tool that mounts a downloaded
// image and unmounts it again, where a mounted image's volume appears, and
// the script line that starts an installed bundle with the switch "n", and
// the check of a new bundle's code signature.
//
// On macOS these are the system's own tools: hdiutil mounts the disk image
// under /Volumes/, open starts the bundle, codesign checks the signature. Elsewhere an update image
// is a tar archive of one folder, the volume, holding the bundle; the script "jorvessen-volume",
// shipped next to the executable, unpacks it into the volumes folder and prints a mount line of the
// same shape as hdiutil's, and the bundle's executable is started directly.
//
// Every command comes back as one command line for the update's command
// runner, with each path in double quotes.
struct UpdatePlatform
{
    // This platform's tools and folders, for the running bundle.
    UpdatePlatform();

    // Where mounted volumes appear, with a trailing "/".
    QString volumesRoot;
    // The unpacking script (not used on macOS).
    QString volumeTool;

    QString mountCommand(const QString &imageFile) const;
    // The folder of a mounted volume, from the name the mount line gave.
    QString volumePath(const QString &volumeName) const;
    QString unmountCommand(const QString &volumePath) const;
    // One line of the update script that starts the bundle with "n" and
    // `extraArgument` (when not empty) and returns at once.
    QString relaunchLine(const QString &bundlePath, const QString &appFileName,
                         const QString &extraArgument = QString()) const;

    // The command that verifies a bundle's code signature, whole and
    // strictly (exit status 0 when valid), and the one that describes it;
    // empty where bundles carry no code signature.
    QString signatureCheckCommand(const QString &bundlePath) const;
    QString signatureInfoCommand(const QString &bundlePath) const;
    // The team identifier in the description; empty when it names none.
    static QString teamIdentifier(const QByteArray &signatureInfo);

    // A path as one argument of a command line: in double quotes. The
    // command runner has no escapes, so the path itself must hold no quote.
    static QString commandArgument(const QString &path);
    // A path as one word of a shell script line: in double quotes, with the
    // characters the shell still reads there ("\ " $ `) escaped.
    static QString scriptArgument(const QString &path);
    // The executable inside a bundle.
    static QString executablePath(const QString &bundlePath, const QString &appFileName);
};
