/*
 * Builds a tar archive in memory, one member after another. The constructor writes the volume
 * folder, and a bundle is then added under it, either copied from disk or made up. Both ways go
 * through the directory, file and link helpers into `addEntry`, which appends header, data and
 * padding to `archive`. The archive only grows and stays a whole number of 512-byte blocks between
 * members, which is what lets the next header start in the right place.
 */
#include "updateofferimage.h"
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int Block = 512;
// Width in bytes of the header's name field, and of its link target field as well.
constexpr int NameField = 100;

// Writes `value` as zero-padded octal digits and a NUL into the field.
void putOctal(QByteArray &header, int offset, int width, qint64 value)
{
    // Mode 0755 in a field of 8 becomes "0000755" and a NUL. The value must fit in width - 1
    // digits, or the replacement would no longer match the field; the 12-byte size field holds
    // sizes below 8 GiB.
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    header.replace(offset, width, digits + '\0');
}

void putText(QByteArray &header, int offset, const QByteArray &text)
{
    // Replaces as many bytes as it writes, so the header keeps its length. The text must fit its
    // field; the zero fill of the header ends a shorter one.
    header.replace(offset, text.size(), text);
}

void padToBlock(QByteArray &archive)
{
    // 700 bytes get 324 zeros to reach 1024; an exact multiple gets none.
    if (archive.size() % Block)
        archive.append(QByteArray(Block - archive.size() % Block, '\0'));
}

} // namespace

UpdateOfferImage::UpdateOfferImage(const QString &volumeName)
    : volume(volumeName)
{
    // The empty path stands for the volume itself, which has to precede its contents.
    addDirectory(QString());
}

// On failure the members packed so far stay in the archive, so the image is complete only after
// true.
bool UpdateOfferImage::addBundle(const QString &bundleDir, QString *error)
{
    const QFileInfo top(bundleDir);
    if (!top.isDir()) {
        *error = QStringLiteral("bundle_dir is not a folder: %1").arg(bundleDir);
        return false;
    }
    const QString name = top.fileName();
    addDirectory(name);
    // Hidden entries are asked for so that dot files are packed. Without FollowSymlinks the walk
    // does not enter linked folders, so a link cannot lead it in a circle.
    QDirIterator it(bundleDir,
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // For the bundle /tmp/Demo.app, the file /tmp/Demo.app/Contents/a becomes
        // Demo.app/Contents/a.
        const QString inside = name + QLatin1Char('/') + QDir(bundleDir).relativeFilePath(path);
        // Tested before isDir(), which follows links and would turn a link to a folder into a
        // plain directory.
        if (info.isSymLink()) {
            // Stored relative to the link's folder, so the link moves with the bundle.
            const QString target
                = QDir(info.absolutePath()).relativeFilePath(QFile::symLinkTarget(path));
            // Only member names get a long-name entry; a link target has to fit its header field.
            if (QFile::encodeName(target).size() > NameField) {
                *error = QStringLiteral("link target too long: %1").arg(path);
                return false;
            }
            addLink(inside, target);
        } else if (info.isDir()) {
            addDirectory(inside);
        } else {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1").arg(path);
                return false;
            }
            addFile(inside, file.readAll(), info.isExecutable());
        }
    }
    return true;
}

void UpdateOfferImage::addFakeBundle(const QString &appName, const QString &version,
                                     bool reportsStart, int padding)
{
    const QString bundle = appName + QStringLiteral(".app");
    addDirectory(bundle);
    addDirectory(bundle + QStringLiteral("/Contents"));
    addDirectory(bundle + QStringLiteral("/Contents/MacOS"));
    addDirectory(bundle + QStringLiteral("/Contents/Resources"));
    QByteArray script = "#!/bin/sh\n"
                        "# Stands in for the client: notes how it was started.\n"
                        "printf '%s\\n' \"$*\" >>\"$(dirname \"$0\")/started.txt\"\n";
    // The shell's # expansion strips the option name, so --update-started=/tmp/a creates an empty
    // /tmp/a.
    if (reportsStart)
        script += "for arg in \"$@\"; do\n"
                  "    case $arg in --update-started=*) : >\"${arg#--update-started=}\" ;; esac\n"
                  "done\n";
    addFile(bundle + QStringLiteral("/Contents/MacOS/") + appName, script, true);
    addFile(bundle + QStringLiteral("/Contents/Resources/version.txt"), version.toUtf8() + '\n',
            false);
    if (padding > 0)
        addFile(bundle + QStringLiteral("/Contents/Resources/padding.bin"),
                QByteArray(padding, 'x'), false);
}

QByteArray UpdateOfferImage::bytes() const
{
    // The end marker goes on a copy, so members can still be added after a call.
    return archive + QByteArray(2 * Block, '\0');
}

void UpdateOfferImage::addDirectory(const QString &path)
{
    // The type characters are tar's own: 5 for a directory, 0 for a regular file, 2 for a symbolic
    // link.
    addEntry(path.isEmpty() ? volume : volume + QLatin1Char('/') + path, '5', QByteArray(), 0755);
}

void UpdateOfferImage::addFile(const QString &path, const QByteArray &data, bool executable)
{
    addEntry(volume + QLatin1Char('/') + path, '0', data, executable ? 0755 : 0644);
}

void UpdateOfferImage::addLink(const QString &path, const QString &target)
{
    addEntry(volume + QLatin1Char('/') + path, '2', QByteArray(), 0777, QFile::encodeName(target));
}

// One member; a name too long for the header goes first in a GNU long-name
// entry, as tar reads it.
void UpdateOfferImage::addEntry(const QString &path, char type, const QByteArray &data, int mode,
                                const QByteArray &link)
{
    QByteArray name = QFile::encodeName(path);
    // Added before the length test, because the slash counts: a 100-byte directory path becomes
    // 101 and needs the long form.
    if (type == '5')
        name += '/';
    if (name.size() > NameField) {
        // The size counts the closing NUL, so a 120-byte name is announced as 121 bytes and padded
        // to one block. The ordinary header after it carries just the first 100 bytes.
        addHeader("././@LongLink", 'L', name.size() + 1, 0644, QByteArray());
        archive += name + '\0';
        padToBlock(archive);
        name.truncate(NameField);
    }
    addHeader(name, type, data.size(), mode, link);
    archive += data;
    padToBlock(archive);
}

void UpdateOfferImage::addHeader(const QByteArray &name, char type, qint64 size, int mode,
                                 const QByteArray &link)
{
    QByteArray header(Block, '\0');
    putText(header, 0, name);
    putOctal(header, 100, 8, mode);
    putOctal(header, 108, 8, 0);
    putOctal(header, 116, 8, 0);
    putOctal(header, 124, 12, size);
    putOctal(header, 136, 12, QDateTime::currentSecsSinceEpoch());
    header[156] = type;
    putText(header, 157, link);
    // The explicit length keeps the NUL inside the text, and the split literal stops "\0" and "00"
    // from being read as one octal escape.
    putText(header, 257,
            QByteArray("ustar\0"
                       "00",
                       8));
    putText(header, 265, "root");
    putText(header, 297, "root");
    // The checksum counts its own field as eight blanks.
    header.replace(148, 8, QByteArray(8, ' '));
    qint64 sum = 0;
    // Summed as unsigned bytes; where char is signed, bytes above 127 in a name would otherwise be
    // subtracted.
    for (const char c : header)
        sum += static_cast<unsigned char>(c);
    // A sum of 5000 is written as "011610", a NUL and a blank. This comes last, since a later
    // change to the header would make the sum wrong.
    header.replace(148, 8, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' ');
    archive += header;
}
