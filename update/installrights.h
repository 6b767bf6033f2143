#pragma once
#include <QString>

// Whether this client may replace its own bundle with a new version. It
// may not where the bundle is not the one it runs from; where the files
// belong to the system, not the user: the Debian package's, or any bundle
// while the client runs as root; or where the user cannot rename the
// bundle and write beside it.
struct InstallRights
{
    enum class Verdict {
        Install,
        // The running executable does not lie in the bundle's Contents/MacOS.
        NotItsBundle,
        // The update comes through the system's package manager.
        PackageManaged,
        NoPermission,
    };

    // The facts as this process finds them.
    InstallRights();
    // The facts the client goes by: this process's, unless a test set others.
    static InstallRights &current();
    bool runningAsRoot;
    // The Debian package's list of its files.
    QString packageFileList;

    Verdict verdict(const QString &bundlePath, const QString &executable) const;

private:
    bool packageOwns(const QString &executable) const;
    static bool writable(const QString &path);
};
