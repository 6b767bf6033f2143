/*
 * Encrypts and decrypts with AES-CBC through OpenSSL's EVP interface. Encrypting pads the whole
 * input once and then passes it to run, which both directions share; decrypting goes through run
 * first and strips the padding afterwards. A failure comes back as an empty array without a
 * reason.
 */
#include "aescbc.h"
#include <memory>
#include <openssl/evp.h>

namespace {

// The key length in bytes picks the AES variant. Another length gives null, which run turns into
// an empty result.
const EVP_CIPHER *cipherFor(int keyLength)
{
    switch (keyLength) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
    }
}

} // namespace

QByteArray AesCbc::encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
{
    if (plain.isEmpty())
        return {};
    QByteArray padded = plain;
    // The pad is never zero: 20 bytes get 12 more, and 16 bytes get a whole block of 16, so the
    // last byte can be read as a pad length in either case.
    const int pad = 16 - plain.size() % 16;
    padded.append(QByteArray(pad, char(pad)));
    return run(padded, key, iv, true);
}

QByteArray AesCbc::decryptRaw(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv)
{
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        return {};
    return run(cipher, key, iv, false);
}

bool AesCbc::stripPadding(QByteArray *data)
{
    if (data->isEmpty())
        return false;
    const int pad = static_cast<unsigned char>(data->back());
    // The size test also keeps the loop below from starting at a negative index.
    if (pad < 1 || pad > 16 || pad > data->size())
        return false;
    for (int i = data->size() - pad; i < data->size(); ++i) {
        if (static_cast<unsigned char>(data->at(i)) != pad)
            return false;
    }
    data->chop(pad);
    return true;
}

QByteArray AesCbc::decrypt(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv)
{
    QByteArray plain = decryptRaw(cipher, key, iv);
    if (plain.isEmpty() || !stripPadding(&plain))
        return {};
    return plain;
}

QByteArray AesCbc::run(const QByteArray &input, const QByteArray &key, const QByteArray &iv,
                       bool encrypting)
{
    const EVP_CIPHER *cipher = cipherFor(key.size());
    if (!cipher || iv.size() != 16)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    QByteArray out;
    out.reserve(input.size());
    for (int start = 0; start < input.size(); start += chunkSize) {
        const int length = qMin(chunkSize, input.size() - start);
        const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
        const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
        // Setting key and IV again restarts the chain for this chunk. The chunk size is 31250
        // blocks of 16 bytes, so a cut never splits a block.
        if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypting ? 1 : 0) != 1)
            return {};
        // The input is whole blocks already. With OpenSSL's own padding on, a decrypting update
        // would hold back the last block and fail the length check below.
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        QByteArray chunk(length, '\0');
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(chunk.data()), &written,
                             reinterpret_cast<const unsigned char *>(input.constData() + start),
                             length)
                != 1
            || written != length)
            return {};
        out.append(chunk);
    }
    return out;
}
