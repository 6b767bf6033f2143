#pragma once
// The image of an offered update in the form the client unpacks where there
// is no disk-image tool: a tar archive (POSIX ustar, with GNU long names)
// of one folder, the volume, holding an application bundle.
#include <QByteArray>
#include <QString>

class UpdateOfferImage
{
public:
    explicit UpdateOfferImage(const QString &volumeName);

    // Packs the bundle folder (NAME.app) as VOLUME/NAME.app: directories,
    // files with their executable bit, and symbolic links.
    bool addBundle(const QString &bundleDir, QString *error);
    // A bundle APP.app whose executable Contents/MacOS/APP is a shell script
    // that appends its arguments to "started.txt" beside itself and, when
    // `reportsStart`, reports its start as the client does (it creates the
    // file its argument "--update-started=FILE" names); whose
    // Contents/Resources/version.txt holds `version`; and, with `padding`
    // above 0, a file Contents/Resources/padding.bin of that many bytes.
    void addFakeBundle(const QString &appName, const QString &version, bool reportsStart,
                       int padding);
    // The archive, closed with its two empty blocks.
    QByteArray bytes() const;

private:
    void addDirectory(const QString &path);
    void addFile(const QString &path, const QByteArray &data, bool executable);
    void addLink(const QString &path, const QString &target);
    void addEntry(const QString &path, char type, const QByteArray &data, int mode,
                  const QByteArray &link = QByteArray());
    void addHeader(const QByteArray &name, char type, qint64 size, int mode,
                   const QByteArray &link);

    QString volume;
    QByteArray archive;
};
