#pragma once
// AES-CBC as the client-handler link uses it: padding of 1 to 16 bytes of
// the pad length, and the padded data cut into 500000-byte chunks that are
// each chained afresh from the same IV.
#include <QByteArray>

class AesCbc
{
public:
    static constexpr int chunkSize = 500000;

    // Padded ciphertext, or empty when the input is empty or the key/IV size is wrong.
    static QByteArray encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv);
    // Plaintext still padded, or empty when the length is not a multiple of 16.
    static QByteArray decryptRaw(const QByteArray &cipher, const QByteArray &key,
                                 const QByteArray &iv);
    // Removes well-formed padding (last byte p in 1..16, p bytes of p); false otherwise.
    static bool stripPadding(QByteArray *data);
    // decryptRaw followed by stripPadding; empty on any failure.
    static QByteArray decrypt(const QByteArray &cipher, const QByteArray &key,
                              const QByteArray &iv);

private:
    static QByteArray run(const QByteArray &input, const QByteArray &key, const QByteArray &iv,
                          bool encrypting);
};
