#pragma once
#include <QString>

// Folders and files that only the user running the client may reach: owned
// by that user, with no access at all for the group or others. Where another
// local user could reach them, he could read what the client keeps there (a
// deployment's keys, the support log) or stand in for the client's own
// sockets.
namespace privatepath {

// True when `path` is a folder of this user that nobody else may enter,
// read or write.
bool isPrivateFolder(const QString &path);

// True when `path` lies right in a folder that others may write to (the
// shared temporary folder): anyone could have made it there first.
bool inSharedFolder(const QString &path);

// Makes `path` such a folder: creates it (and its parents) when missing and
// narrows the access of a folder of this user's own. False, with a log line,
// when it is not a folder, belongs to another user, or cannot be narrowed.
bool ensureFolder(const QString &path);

// Leaves the file at `path` readable and writable by its owner alone
// (0600). False, with a log line, when that cannot be done.
bool narrowFile(const QString &path);

} // namespace privatepath
