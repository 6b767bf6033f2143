#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

// What a folder holds, for checking a copy against its source: every entry
// below it (symbolic links are not followed) with its kind, and for files
// their size, owner-executable bit and SHA-256, for links their target.
class BundleTree
{
public:
    // Reads the whole tree. A folder that is missing or an entry that
    // cannot be read makes the tree unreadable (see error()).
    static BundleTree read(const QString &root);

    bool readable() const { return problem.isEmpty(); }
    QString error() const { return problem; }
    int size() const { return entries.size(); }

    // The first entry in which the two trees differ, as a text for the log
    // ("missing: Contents/MacOS/App"); empty when they hold the same.
    QString firstDifference(const BundleTree &copy) const;

private:
    struct Entry
    {
        QString path;    // relative to the root
        char kind = 'f'; // 'd' folder, 'f' file, 'l' link
        qint64 size = 0;
        bool executable = false;
        QByteArray content; // a file's SHA-256, a link's target
        bool operator==(const Entry &other) const;
    };

    static bool linkTarget(const QString &path, QByteArray *target);
    static bool hashFile(const QString &path, QByteArray *digest);

    QVector<Entry> entries; // by path
    QString problem;
};
