#include "core/tlsconfig.h"
#include "core/deployment.h"
#include "core/log.h"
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

} // namespace

// A configuration that loads the system roots on demand stops doing so once
// a CA is added, so the system store is then added explicitly first.
QSslConfiguration configuration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    const QString caFile = Deployment::caFile();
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

} // namespace tlsconfig
