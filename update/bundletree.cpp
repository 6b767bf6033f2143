/*
 * Takes a snapshot of a folder tree and compares two of them. read() walks the folder, fills each
 * entry's content through linkTarget() or hashFile(), and sorts the entries by path; at the first
 * entry it cannot read it sets the problem text and returns early. firstDifference() steps through
 * two sorted lists side by side, so it depends on that order.
 */
#include "update/bundletree.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

// How much of a file is hashed at a time.
static constexpr int ReadBlock = 256 * 1024;

bool BundleTree::Entry::operator==(const Entry &other) const
{
    // Folders and links keep the default size and executable flag, so folders match by path and
    // kind alone, and links also by target.
    return path == other.path && kind == other.kind && size == other.size
           && executable == other.executable && content == other.content;
}

BundleTree BundleTree::read(const QString &root)
{
    BundleTree tree;
    const QFileInfo top(root);
    // isDir() also holds for a link to a folder, hence the second test.
    if (!top.isDir() || top.isSymLink()) {
        tree.problem = QStringLiteral("not a folder: ") + root;
        return tree;
    }
    const QDir base(root);
    // Without Hidden and System, dot files and broken links would be left out of both trees, and a
    // difference in them would go unnoticed.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        Entry entry;
        entry.path = base.relativeFilePath(path);
        // Must come before isDir(), which answers for the link's target: a link to a folder would
        // be taken for a folder.
        if (info.isSymLink()) {
            entry.kind = 'l';
            if (!linkTarget(path, &entry.content)) {
                tree.problem = QStringLiteral("cannot read ") + entry.path;
                return tree;
            }
        } else if (info.isDir()) {
            entry.kind = 'd';
        } else {
            entry.kind = 'f';
            entry.size = info.size();
            // Only the owner's bit counts: 0755 against 0644 is a difference, 0755 against 0700 is
            // not.
            entry.executable = info.permission(QFileDevice::ExeOwner);
            if (!hashFile(path, &entry.content)) {
                tree.problem = QStringLiteral("cannot read ") + entry.path;
                return tree;
            }
        }
        tree.entries.append(entry);
    }
    // The iterator promises no order.
    std::sort(tree.entries.begin(), tree.entries.end(),
              [](const Entry &a, const Entry &b) { return a.path < b.path; });
    return tree;
}

// The target as the link holds it: Qt gives only the resolved path, which
// differs between a bundle and its copy.
bool BundleTree::linkTarget(const QString &path, QByteArray *target)
{
    QByteArray buffer(PATH_MAX, '\0');
    // readlink() adds no end mark and cuts a long target without an error. A length equal to the
    // buffer's may therefore be a cut one and is refused: with a PATH_MAX of 4096, 4095 bytes pass
    // and 4096 do not.
    const ssize_t length
        = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0 || length >= buffer.size())
        return false;
    *target = buffer.left(int(length));
    return true;
}

// OpenSSL's SHA-256 uses the processor's hash instructions where it has
// them, many times faster than a portable one over a whole bundle.
bool BundleTree::hashFile(const QString &path, QByteArray *digest)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return false;
    QByteArray block(ReadBlock, Qt::Uninitialized);
    qint64 read = 0;
    // Both the end (0) and a read error (-1) leave the loop, so the sign is checked afterwards. An
    // empty file skips the loop and gets the digest of no bytes.
    while ((read = file.read(block.data(), block.size())) > 0) {
        if (EVP_DigestUpdate(context.get(), block.constData(), size_t(read)) != 1)
            return false;
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (read < 0 || EVP_DigestFinal_ex(context.get(), hash, &length) != 1)
        return false;
    *digest = QByteArray(reinterpret_cast<const char *>(hash), int(length));
    return true;
}

QString BundleTree::firstDifference(const BundleTree &copy) const
{
    if (!readable())
        return error();
    if (!copy.readable())
        return copy.error();
    int i = 0;
    int j = 0;
    // The smaller path is the one the other tree lacks. With a, b, d in the source and a, c in the
    // copy, a matches, then b sorts before c: "missing: b". A list that has run out is tested
    // before its index is used.
    while (i < entries.size() || j < copy.entries.size()) {
        if (j == copy.entries.size()
            || (i < entries.size() && entries.at(i).path < copy.entries.at(j).path))
            return QStringLiteral("missing: ") + entries.at(i).path;
        if (i == entries.size() || copy.entries.at(j).path < entries.at(i).path)
            return QStringLiteral("not in the source: ") + copy.entries.at(j).path;
        if (!(entries.at(i) == copy.entries.at(j)))
            return QStringLiteral("differs: ") + entries.at(i).path;
        ++i;
        ++j;
    }
    return QString();
}
