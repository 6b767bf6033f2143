#pragma once
// AES in CBC mode on byte arrays, with PKCS#7-style padding.
//
// The class is stateless: every call works on its own buffers and its own
// expanded key, so instances are free to construct and to share. Failures are
// returned, never thrown: Encrypt and Decrypt answer an empty array (after
// one debug line), the block primitives a non-zero result code.
//
// Input longer than ChunkSize is processed chunk by chunk, and every chunk is
// chained afresh from the caller's IV; the padding lives in the last chunk
// only. The client-handler protocol depends on this exact layout.
//
// Encrypt and Decrypt run the CBC walk through OpenSSL, which picks the
// processor's AES instructions at run time. The block and CBC primitives
// below are the class's own portable FIPS-197 code; they share no state with
// the OpenSSL path, and the tests hold the two to each other.
#include <QByteArray>
#include <QString>

class BigAES
{
public:
    static constexpr int BlockSize = 16;
    static constexpr int IvSize = 16;
    static constexpr int ChunkSize = 500000;    // a multiple of BlockSize
    static constexpr int KeyScheduleSize = 240; // 15 round keys of 16 bytes
    static constexpr int MaxRounds = 14;

    static constexpr int AesSuccess = 0; // aes_set_key, aes_encrypt, aes_decrypt
    static constexpr int AesFailure = 255;
    static constexpr int CbcSuccess = 0; // aes_cbc_encrypt, aes_cbc_decrypt
    static constexpr int CbcFailure = 1;

    // One expanded key; serves encryption and decryption alike. A round
    // count of 0 means that no valid key has been set.
    struct aes_context
    {
        unsigned char keySchedule[KeyScheduleSize] = {};
        unsigned char rounds = 0;
    };

    BigAES() = default;

    static QByteArray Encrypt(QByteArray input, QByteArray key, QByteArray iv);
    static QByteArray Decrypt(QByteArray input, QByteArray key, QByteArray iv);
    // A fresh random IV followed by the ciphertext made with it.
    static QByteArray Encrypt(QByteArray input, QByteArray key);
    // Expects the IV (first IvSize bytes) followed by the ciphertext.
    static QByteArray Decrypt(QByteArray input, QByteArray key);

    static QByteArray HexStringToByte(QString hex);
    static void AddPadding(QByteArray *data);
    static void RemovePadding(QByteArray *data);
    static void QByteArrayToUCharArray(QByteArray src, unsigned char *dest);
    static QByteArray UCharArrayToQByteArray(unsigned char *src, int length);

    static int aes_set_key(const unsigned char *key, int keyBits, aes_context *ctx);
    static int aes_encrypt(const unsigned char *in, unsigned char *out, const aes_context *ctx);
    static int aes_decrypt(const unsigned char *in, unsigned char *out, const aes_context *ctx);
    static int aes_cbc_encrypt(const unsigned char *in, unsigned char *out, unsigned long length,
                               unsigned char *iv, const aes_context *ctx);
    static int aes_cbc_decrypt(const unsigned char *in, unsigned char *out, unsigned long length,
                               unsigned char *iv, const aes_context *ctx);

private:
    enum class Direction { Encrypt, Decrypt };

    static bool validKeySize(int bytes);
    static bool usable(const aes_context *ctx);
    static QByteArray runChunks(const QByteArray &head, const QByteArray &tail,
                                const QByteArray &key, const QByteArray &iv, Direction direction);

    static void xor_block(unsigned char *dest, const unsigned char *src);
    static void copy_and_key(unsigned char *dest, const unsigned char *src,
                             const unsigned char *roundKey);
    static void add_round_key(unsigned char *state, const unsigned char *roundKey);
    static void shift_sub_rows(unsigned char *state);
    static void inv_shift_sub_rows(unsigned char *state);
    static void mix_sub_columns(unsigned char *state);
    static void inv_mix_sub_columns(unsigned char *state);
};
