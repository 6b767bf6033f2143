#include "core/tlsconfig.h"
#include "core/deployment.h"
#include "core/log.h"
#include <QDateTime>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslSocket>

namespace tlsconfig {

namespace {

// Qt looks the system's roots up on demand where it can (OpenSSL's hashed
// directories on Linux), but not for a configuration a CA was added to: that
// one needs the whole store read, over a tenth of a second of CPU, and put
// into every connection's context. CAs added to the default configurations
// keep the lookup, so the extra CAs go there for as long as it takes to copy
// one, and both defaults are then put back.
QSslConfiguration withExtraCas(const QList<QSslCertificate> &extra)
{
    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
#if QT_CONFIG(dtls)
    const QSslConfiguration plainDtls = QSslConfiguration::defaultDtlsConfiguration();
#endif
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QSslSocket::addDefaultCaCertificates(extra);
    QT_WARNING_POP
    const QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QSslConfiguration::setDefaultConfiguration(plain);
#if QT_CONFIG(dtls)
    QSslConfiguration::setDefaultDtlsConfiguration(plainDtls);
#endif
    return config;
}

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
    return withExtraCas(extra);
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
