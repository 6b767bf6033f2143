/*
 * Holds two Ed25519 keys and makes detached signatures with either of them. `ensure` has to run
 * first: it makes the foreign key, then loads the stored key or generates and saves a new one.
 * After that the signing methods and `publicKey` only read the keys, and both signing methods
 * share `signWith`.
 */
#include "updatesigner.h"
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <openssl/evp.h>

namespace {

constexpr size_t KeyBytes = 32;
constexpr size_t SignatureBytes = 64;

} // namespace

// Defined here so that the header can do with a forward declaration of the OpenSSL type.
void UpdateSigner::KeyFree::operator()(EVP_PKEY *k) const
{
    EVP_PKEY_free(k);
}

UpdateSigner::UpdateSigner() = default;
UpdateSigner::~UpdateSigner() = default;

UpdateSigner::Key UpdateSigner::generate()
{
    EVP_PKEY *made = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // If any step fails, `made` stays null and the caller gets an empty Key, which it has to test
    // for.
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1)
        EVP_PKEY_keygen(ctx, &made);
    EVP_PKEY_CTX_free(ctx);
    return Key(made);
}

UpdateSigner::Key UpdateSigner::fromPrivate(const QByteArray &raw)
{
    // Also catches a truncated file or text that did not decode to a key.
    if (size_t(raw.size()) != KeyBytes)
        return Key();
    return Key(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(raw.constData()),
        KeyBytes));
}

bool UpdateSigner::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The 32-byte key takes 44 base64 characters and a newline, so 256 bytes are plenty and a huge
    // file is not read whole.
    key = fromPrivate(QByteArray::fromBase64(file.read(256).trimmed()));
    return bool(key);
}

bool UpdateSigner::ensure(const QString &stateDir, QString *error)
{
    foreign = generate();
    const QString path = QDir(stateDir).filePath(QStringLiteral("update-signing.key"));
    // A missing or malformed file falls through to a new key that replaces it, and the public key
    // changes with it.
    if (foreign && read(path))
        return true;
    key = generate();
    unsigned char raw[KeyBytes];
    size_t length = KeyBytes;
    if (!key || !foreign || EVP_PKEY_get_raw_private_key(key.get(), raw, &length) != 1) {
        *error = QStringLiteral("cannot generate the update signing key");
        return false;
    }
    // QSaveFile replaces the old file only at commit(), so a failed write leaves that file as it
    // was.
    QSaveFile file(path);
    const QByteArray text
        = QByteArray(reinterpret_cast<const char *>(raw), int(length)).toBase64() + '\n';
    // Permissions are narrowed to the owner before the key text is written.
    const bool saved = file.open(QIODevice::WriteOnly)
                       && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                       && file.write(text) == text.size() && file.commit();
    if (!saved)
        *error = QStringLiteral("cannot write the update signing key %1").arg(path);
    return saved;
}

QString UpdateSigner::publicKey() const
{
    unsigned char raw[KeyBytes];
    size_t length = KeyBytes;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1)
        return QString();
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(raw), int(length)).toBase64());
}

QByteArray UpdateSigner::signWith(EVP_PKEY *with, const QByteArray &data)
{
    QByteArray signature(int(SignatureBytes), '\0');
    size_t length = SignatureBytes;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named and the data is signed in a single call.
    const bool ok
        = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, with) == 1
          && EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                            reinterpret_cast<const unsigned char *>(data.constData()),
                            size_t(data.size()))
                 == 1;
    EVP_MD_CTX_free(ctx);
    // An empty result means that signing failed.
    return ok ? signature.left(int(length)) : QByteArray();
}

QByteArray UpdateSigner::sign(const QByteArray &data) const
{
    return signWith(key.get(), data);
}

QByteArray UpdateSigner::signForeign(const QByteArray &data) const
{
    return signWith(foreign.get(), data);
}
