/*
 * Verifies a detached Ed25519 signature through OpenSSL. verify() makes the key with publicKey(),
 * then checks the signature's length, then the signature itself, so an unusable key is reported
 * even when the signature is bad too. A failing OpenSSL call during verification gives Invalid.
 */
#include "update/signaturecheck.h"
#include <memory>
#include <openssl/evp.h>

namespace signaturecheck {

namespace {

constexpr int KeyBytes = 32;
constexpr int SignatureBytes = 64;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Key publicKey(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The decoded size is what counts, since 31 and 32 bytes both make 44 characters of padded
    // base64. The deleter is a function pointer and must be given even with a null key.
    if (!decoded || decoded.decoded.size() != KeyBytes)
        return Key(nullptr, &EVP_PKEY_free);
    return Key(EVP_PKEY_new_raw_public_key(
                   EVP_PKEY_ED25519, nullptr,
                   reinterpret_cast<const unsigned char *>(decoded.decoded.constData()), KeyBytes),
               &EVP_PKEY_free);
}

} // namespace

Result verify(const QString &publicKeyBase64, const QByteArray &data, const QByteArray &signature)
{
    const Key key = publicKey(publicKeyBase64);
    if (!key)
        return Result::UnusableKey;
    if (signature.size() != SignatureBytes)
        return Result::Invalid;
    // EVP_DigestVerify() may return a negative value on errors, which a plain truth test would
    // take for valid; hence the comparisons with 1.
    const Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes the message itself: no digest is named, and the whole
    // message goes in one call.
    const bool valid
        = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
          && EVP_DigestVerify(
                 context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                 size_t(signature.size()),
                 reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
                 == 1;
    return valid ? Result::Valid : Result::Invalid;
}

} // namespace signaturecheck
