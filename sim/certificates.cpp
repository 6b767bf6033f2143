/*
 * Makes sure that a state folder holds a certificate authority and a localhost server certificate
 * signed by it, each with its private key, as four PEM files. Existing files are kept if they can
 * all be read; otherwise the whole set is made anew. They are replaced together because the server
 * certificate verifies only against the authority that signed it.
 */
#include "certificates.h"
#include <QDir>
#include <QFile>
#include <cstdio>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// The result is null when generation fails, which create tests before using either key.
Key newKey()
{
    return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

// The value is in OpenSSL's configuration syntax, where a leading "critical," marks the extension
// as critical. Both certificates go into the context because key identifiers are worked out from
// them.
bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // Adding stores a copy in the certificate, so this one is freed whether or not that worked.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key`, signed by `issuerKey` (itself when issuer is null).
Cert makeCert(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey, bool isCa)
{
    Cert cert(X509_new(), &X509_free);
    // The field counts from zero, so 2 means version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit, such as 0xff to 0x7f, keeps the encoded serial within 16 bytes; DER
    // would otherwise put a zero byte in front to keep it positive.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour in the past tolerates a peer whose clock is slightly behind. The end lies
    // 3650 days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Jorvessen Sim"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // A self-signed certificate is its own issuer. Its subject name must be complete by now, since
    // the next line copies it.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // This needs the public key set above. It is added to the authority too, because the server
    // certificate's authority key identifier is taken from it.
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (isCa) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE")
             && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE")
             && addExtension(cert.get(), signer, NID_key_usage,
                             "critical,digitalSignature,keyEncipherment")
             && addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth")
             && addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")
             && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers everything set before it.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
        return Cert(nullptr, &X509_free);
    return cert;
}

bool writePem(const QString &path, const std::function<int(FILE *)> &write, bool secret)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    const bool ok = write(file) == 1;
    std::fclose(file);
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Set explicitly because a file that already existed keeps its old mode when rewritten, and
    // because certificates, unlike keys, are meant to be readable by others.
    QFile::setPermissions(path,
                          secret ? owner : owner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return ok;
}

} // namespace

bool Certificates::ensure(const QString &stateDir, QString *error)
{
    const QDir dir(stateDir);
    caCert = dir.filePath("ca.crt");
    caKey = dir.filePath("ca.key");
    serverCert = dir.filePath("server.crt");
    serverKey = dir.filePath("server.key");
    return usable() || create(error);
}

bool Certificates::usable() const
{
    // One file that is missing or does not parse as its type is enough to have all four made
    // again.
    for (const QString &path : {caCert, caKey, serverCert, serverKey}) {
        FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
        if (!file)
            return false;
        const bool isKey = path.endsWith(".key");
        // The pointer holds either type, so the same flag must choose the matching free function
        // below.
        void *item = isKey
                         ? static_cast<void *>(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr))
                         : static_cast<void *>(PEM_read_X509(file, nullptr, nullptr, nullptr));
        std::fclose(file);
        if (!item)
            return false;
        if (isKey)
            EVP_PKEY_free(static_cast<EVP_PKEY *>(item));
        else
            X509_free(static_cast<X509 *>(item));
    }
    return true;
}

bool Certificates::create(QString *error)
{
    Key caPrivate = newKey();
    Key serverPrivate = newKey();
    if (!caPrivate || !serverPrivate) {
        *error = QStringLiteral("cannot generate keys");
        return false;
    }
    Cert ca = makeCert(caPrivate.get(), "Jorvessen Sim CA", nullptr, caPrivate.get(), true);
    // Without an authority no server certificate is attempted, so one null test covers both
    // failures.
    Cert server = ca ? makeCert(serverPrivate.get(), "localhost", ca.get(), caPrivate.get(), false)
                     : Cert(nullptr, &X509_free);
    if (!server) {
        *error = QStringLiteral("cannot sign certificates");
        return false;
    }
    // Private keys are born readable by their owner only.
    const mode_t previousMask = umask(077);
    // The chain stops at the first file that fails.
    const bool ok
        = writePem(
              caKey,
              [&](FILE *f) {
                  // No cipher and no passphrase are given, so the key is stored unencrypted and
                  // can be read back without a prompt.
                  return PEM_write_PrivateKey(f, caPrivate.get(), nullptr, nullptr, 0, nullptr,
                                              nullptr);
              },
              true)
          && writePem(
              serverKey,
              [&](FILE *f) {
                  return PEM_write_PrivateKey(f, serverPrivate.get(), nullptr, nullptr, 0, nullptr,
                                              nullptr);
              },
              true)
          && writePem(
              caCert, [&](FILE *f) { return PEM_write_X509(f, ca.get()); }, false)
          && writePem(
              serverCert, [&](FILE *f) { return PEM_write_X509(f, server.get()); }, false);
    // The mask belongs to the whole process, so it is restored before the result is looked at, on
    // success and failure alike.
    umask(previousMask);
    if (!ok)
        *error = QStringLiteral("cannot write certificate files in the state folder");
    return ok;
}
