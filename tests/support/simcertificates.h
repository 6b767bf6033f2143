#pragma once
#include <QString>

// Writes a CA and a server certificate into a state folder for the
// reference server (ca.crt, ca.key, server.crt, server.key), so that it
// answers also under `hostName`: the server certificate names localhost,
// 127.0.0.1 and `hostName`. Made with the openssl command; false with the
// reason in `error` when that fails.
bool writeSimCertificates(const QString &stateDir, const QString &hostName, QString *error);
