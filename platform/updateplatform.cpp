/*
 * Builds the command lines and paths that a self-update needs, and reads the team out of a
 * signature description; nothing is run here. One of two sets of methods is compiled, for macOS or
 * for other systems, while the helpers at the end serve both. Two quoting rules are in use and
 * must not be swapped: commandArgument for the command runner, scriptArgument for lines of the
 * shell script.
 */
#include "platform/updateplatform.h"
#include "core/paths.h"
#include <QFileInfo>

#if defined(Q_OS_MACOS)

UpdatePlatform::UpdatePlatform()
    : volumesRoot(QStringLiteral("/Volumes/"))
{
}

QString UpdatePlatform::mountCommand(const QString &imageFile) const
{
    return QStringLiteral("hdiutil mount ") + commandArgument(imageFile);
}

QString UpdatePlatform::unmountCommand(const QString &volumePath) const
{
    return QStringLiteral("hdiutil unmount ") + commandArgument(volumePath);
}

// The file name is not needed here, as open finds the executable from the bundle. What follows
// --args is handed to the started program, so "n" and the extra argument must come after it.
QString UpdatePlatform::relaunchLine(const QString &bundlePath, const QString &,
                                     const QString &extraArgument) const
{
    return QStringLiteral("open -a ") + scriptArgument(bundlePath) + QStringLiteral(" --args n")
           + (extraArgument.isEmpty() ? QString()
                                      : QLatin1Char(' ') + scriptArgument(extraArgument));
}

QString UpdatePlatform::signatureCheckCommand(const QString &bundlePath) const
{
    return QStringLiteral("codesign --verify --deep --strict ") + commandArgument(bundlePath);
}

QString UpdatePlatform::signatureInfoCommand(const QString &bundlePath) const
{
    return QStringLiteral("codesign -dv --verbose=2 ") + commandArgument(bundlePath);
}

#else

// The unpacked volumes live in the user's own configuration folder, out of
// reach of other users, and the tool is the copy shipped with this bundle.
UpdatePlatform::UpdatePlatform()
    : volumesRoot(paths::cacheDirectory() + QStringLiteral("Jorvessen_Client/Volumes/"))
    , volumeTool(QFileInfo(paths::executable()).absolutePath()
                 + QStringLiteral("/jorvessen-volume"))
{
}

// The script gets three arguments: the word mount, the image and the folder to unpack into.
// Starting it through sh means that it needs no execute permission.
QString UpdatePlatform::mountCommand(const QString &imageFile) const
{
    return QStringLiteral("sh ") + commandArgument(volumeTool) + QStringLiteral(" mount ")
           + commandArgument(imageFile) + QLatin1Char(' ') + commandArgument(volumesRoot);
}

QString UpdatePlatform::unmountCommand(const QString &volumePath) const
{
    return QStringLiteral("sh ") + commandArgument(volumeTool) + QStringLiteral(" unmount ")
           + commandArgument(volumePath);
}

// The closing "&" puts the program in the background, so the script goes on without waiting for it
// to end. For bundle /a/B.app, file B and no extra argument the line is
// "/a/B.app/Contents/MacOS/B" n &
QString UpdatePlatform::relaunchLine(const QString &bundlePath, const QString &appFileName,
                                     const QString &extraArgument) const
{
    return scriptArgument(executablePath(bundlePath, appFileName)) + QStringLiteral(" n")
           + (extraArgument.isEmpty() ? QString()
                                      : QLatin1Char(' ') + scriptArgument(extraArgument))
           + QStringLiteral(" &");
}

// Bundles here carry no code signature: the image's own signature is all.
QString UpdatePlatform::signatureCheckCommand(const QString &) const
{
    return QString();
}

QString UpdatePlatform::signatureInfoCommand(const QString &) const
{
    return QString();
}

#endif

// The first line that starts with the key decides. "TeamIdentifier=AB12" gives AB12, while "not
// set", which codesign prints for a signature without a team, gives an empty string like a missing
// line does.
QString UpdatePlatform::teamIdentifier(const QByteArray &signatureInfo)
{
    static const QByteArray key = "TeamIdentifier=";
    for (const QByteArray &line : signatureInfo.split('\n')) {
        if (line.startsWith(key)) {
            const QString team = QString::fromUtf8(line.mid(key.size()).trimmed());
            return team == QLatin1String("not set") ? QString() : team;
        }
    }
    return QString();
}

QString UpdatePlatform::volumePath(const QString &volumeName) const
{
    // No separator is added, so this relies on volumesRoot ending in "/".
    return volumesRoot + volumeName;
}

QString UpdatePlatform::commandArgument(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// Works in a single pass over the original text, so a backslash added here is not escaped again:
// a$b becomes "a\$b". Single quotes and spaces need nothing inside double quotes.
QString UpdatePlatform::scriptArgument(const QString &path)
{
    QString word = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$')
            || c == QLatin1Char('`'))
            word += QLatin1Char('\\');
        word += c;
    }
    return word + QLatin1Char('"');
}

QString UpdatePlatform::executablePath(const QString &bundlePath, const QString &appFileName)
{
    return bundlePath + QStringLiteral("/Contents/MacOS/") + appFileName;
}
