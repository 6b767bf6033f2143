/*
 * Runs the openssl command three times in the state folder: for a self-signed CA, for a server key
 * with its signing request, and for the CA's signature on that request. The names the server
 * answers under come from an extension file written first. The steps hand their results on as
 * files in that folder, so they use relative names and need this order.
 */
#include "simcertificates.h"
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

bool openssl(const QStringList &arguments, const QString &workDir, QString *error)
{
    QProcess run;
    run.setWorkingDirectory(workDir);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("openssl"), arguments);
    // False too when the program cannot be started or still runs after 30 seconds, so a missing
    // openssl command ends here as well.
    if (!run.waitForFinished(30000) || run.exitStatus() != QProcess::NormalExit
        || run.exitCode() != 0) {
        *error
            = QStringLiteral("openssl %1: %2 %3")
                  .arg(arguments.first(), run.errorString(), QString::fromLocal8Bit(run.readAll()));
        return false;
    }
    return true;
}

// -nodes leaves the keys without a passphrase, so no command stops to ask for one.
const QStringList ecKey {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};

} // namespace

bool writeSimCertificates(const QString &stateDir, const QString &hostName, QString *error)
{
    if (!QDir().mkpath(stateDir)) {
        *error = QStringLiteral("cannot make ") + stateDir;
        return false;
    }
    QFile extensions(QDir(stateDir).filePath("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write(QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:%1\n"
                                           "basicConstraints=critical,CA:FALSE\n"
                                           "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                           "extendedKeyUsage=serverAuth\n")
                                .arg(hostName)
                                .toUtf8())
               < 0) {
        *error = QStringLiteral("cannot write ") + extensions.fileName();
        return false;
    }
    // Closing flushes the text to disk before the third command reads it through -extfile.
    extensions.close();
    // The && chain stops at the first failure, so `error` keeps the reason of the step that
    // failed.
    return openssl(QStringList {"req", "-x509"} + ecKey
                       + QStringList {"-keyout", "ca.key", "-out", "ca.crt", "-days", "3650",
                                      "-subj", "/CN=Test CA", "-addext",
                                      "basicConstraints=critical,CA:TRUE", "-addext",
                                      "keyUsage=critical,keyCertSign,cRLSign"},
                   stateDir, error)
           && openssl(QStringList {"req"} + ecKey
                          + QStringList {"-keyout", "server.key", "-out", "server.csr", "-subj",
                                         "/CN=" + hostName},
                      stateDir, error)
           && openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                       "-set_serial", "2", "-out", "server.crt", "-days", "3650", "-extfile",
                       "server.ext"},
                      stateDir, error);
}
