#pragma once
// The simulator's private CA and its server certificate (SAN DNS:localhost,
// IP:127.0.0.1), made at first start in the state folder and reused after.
#include <QString>

class Certificates
{
public:
    // Creates the files when missing or unreadable; false with a reason on failure.
    bool ensure(const QString &stateDir, QString *error);

    QString caFile() const { return caCert; }
    QString certFile() const { return serverCert; }
    QString keyFile() const { return serverKey; }

private:
    bool usable() const;
    bool create(QString *error);

    QString caCert;
    QString caKey;
    QString serverCert;
    QString serverKey;
};
