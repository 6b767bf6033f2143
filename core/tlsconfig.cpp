#include "core/tlsconfig.h"
#include "core/deployment.h"
#include "core/log.h"
#include <QDateTime>
#include <QFileInfo>
#include <QSslCertificate>

namespace tlsconfig {

namespace {

// The system's trusted roots, read once: reading the store takes a good
// part of a second.
const QList<QSslCertificate> &systemRoots()
{
    static const QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    return roots;
}

// A configuration that loads the system roots on demand stops doing so once
// a CA is added, so the system store is then added explicitly first.
QSslConfiguration build(const QString &caFile)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (caFile.isEmpty())
        return config;
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (extra.isEmpty()) {
        jwarn() << "Extra CA certificates could not be read";
        return config;
    }
    if (config.caCertificates().isEmpty())
        config.addCaCertificates(systemRoots());
    config.addCaCertificates(extra);
    return config;
}

} // namespace

// Built once per CA file (and again only when that file changes), not for
// every request.
QSslConfiguration configuration()
{
    struct Built
    {
        QString caFile;
        QDateTime modified;
        QSslConfiguration config;
        bool valid = false;
    };
    static Built built;
    const QString caFile = Deployment::caFile();
    const QDateTime modified = caFile.isEmpty() ? QDateTime() : QFileInfo(caFile).lastModified();
    if (!built.valid || built.caFile != caFile || built.modified != modified)
        built = {caFile, modified, build(caFile), true};
    return built.config;
}

} // namespace tlsconfig
