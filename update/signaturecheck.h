#pragma once
#include <QByteArray>
#include <QString>

// The publisher's signature of an update image: a detached Ed25519
// signature (64 bytes, as `openssl pkeyutl -sign -rawin` writes it) over the
// whole image, checked against the public key the administrator's defaults
// name (its 32 bytes in base64).
namespace signaturecheck {

enum class Result {
    Valid,
    // The key is not 32 bytes of base64: nothing can be verified with it.
    UnusableKey,
    // Not 64 bytes, or not made by that key over exactly these bytes.
    Invalid,
};

Result verify(const QString &publicKeyBase64, const QByteArray &data, const QByteArray &signature);

} // namespace signaturecheck
