/*
 * Encrypts and decrypts byte arrays with AES-CBC, and also carries a plain C++ AES built from the
 * round steps at the end. The array calls check their sizes, split off or strip the padding and
 * pass whole blocks to runChunks(), which drives OpenSSL through cbcWalk() and restarts the chain
 * from the IV at each ChunkSize boundary. The primitives work on raw pointers instead:
 * aes_set_key() must fill a context first, then the block and CBC functions read it. The two paths
 * share constants but no key state.
 */
#include "comms/BigAES.h"

#include "core/log.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <QUuid>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Only a cast: the pointer is into the array's own buffer, so it is good only while that array
// lives unchanged.
const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// Fetched once for the process: looked up afresh on every initialisation, as
// the EVP_aes_*_cbc() handles are, the cipher costs more to find than a
// kilobyte costs to encrypt. A failed fetch stays null and fails every call.
const EVP_CIPHER *cbcCipher(int keyBytes)
{
    // The first call fetches all three ciphers, whichever size it asks for. Initialisation of
    // function statics is thread-safe in C++, so concurrent first calls still fetch once.
    static EVP_CIPHER *const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    static EVP_CIPHER *const aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr);
    static EVP_CIPHER *const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    switch (keyBytes) {
    case 16: return aes128;
    case 24: return aes192;
    // Any other size lands here too, so callers must have passed validKeySize() first.
    default: return aes256;
    }
}

// Carries a context set up with key and iv over `data`, which lies at
// `offset` of the whole stream: the chain starts again from iv wherever a
// later chunk starts, and runs on from the previous call anywhere else.
bool cbcWalk(EVP_CIPHER_CTX *ctx, const unsigned char *iv, int offset, const QByteArray &data,
             unsigned char *out)
{
    for (int done = 0; done < data.size();) {
        const int position = offset + done;
        // Position 0 is skipped because the context already holds the IV from its set-up. Null
        // cipher and key with -1 for the direction keep those as they are and reload only the IV.
        if (position > 0 && position % BigAES::ChunkSize == 0
            && EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) != 1)
            return false;
        // Never crosses a chunk boundary. For 1200000 bytes from offset 0 the pieces are 500000,
        // 500000 and 200000, and a 16-byte tail at offset 1200000 then continues the third chunk.
        const int piece
            = std::min(data.size() - done, BigAES::ChunkSize - position % BigAES::ChunkSize);
        int written = 0;
        // With padding off and whole blocks going in, each update gives back as many bytes as it
        // took; a different count would leave a gap in out, so it is treated as failure.
        if (EVP_CipherUpdate(ctx, out + done, &written, bytes(data) + done, piece) != 1
            || written != piece)
            return false;
        done += piece;
    }
    return true;
}

// FIPS-197 S-box and its inverse, sixteen to a row.
// clang-format off
const unsigned char sbox[256] = {
0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

const unsigned char inv_sbox[256] = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb,
    0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb,
    0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e,
    0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25,
    0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92,
    0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84,
    0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06,
    0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b,
    0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73,
    0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e,
    0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b,
    0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4,
    0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f,
    0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef,
    0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61,
    0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d,
};
// clang-format on

// Multiplication by x (that is, by 2) in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
inline unsigned char times2(unsigned char a)
{
    // The shift is done in int, and the cast drops bit 8. 0x57 gives 0xae; 0xae has its top bit
    // set, so 0x15c ^ 0x1b = 0x147 becomes 0x47.
    return static_cast<unsigned char>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

// 3 is x + 1, and addition in this field is XOR: times3(0x57) = 0xae ^ 0x57 = 0xf9.
inline unsigned char times3(unsigned char a)
{
    return static_cast<unsigned char>(times2(a) ^ a);
}

// MixColumns on one column a0..a3, written to m[0..3].
inline void mixColumn(unsigned char a0, unsigned char a1, unsigned char a2, unsigned char a3,
                      unsigned char *m)
{
    // Each row uses the factors 2, 3, 1, 1, moved one place to the right per row. Four equal bytes
    // come out unchanged, since 2 ^ 3 ^ 1 ^ 1 = 1, which makes a quick check. The inputs are
    // passed by value, so m may be the column they came from.
    m[0] = static_cast<unsigned char>(times2(a0) ^ times3(a1) ^ a2 ^ a3);
    m[1] = static_cast<unsigned char>(a0 ^ times2(a1) ^ times3(a2) ^ a3);
    m[2] = static_cast<unsigned char>(a0 ^ a1 ^ times2(a2) ^ times3(a3));
    m[3] = static_cast<unsigned char>(times3(a0) ^ a1 ^ a2 ^ times2(a3));
}

// The count is the key length in 32-bit words plus 6, so 4 words give 10 rounds. 0 means an
// unsupported size and is also what aes_set_key() stores to mark a context as unset.
int roundsForKeyBits(int keyBits)
{
    switch (keyBits) {
    case 128: return 10;
    case 192: return 12;
    case 256: return 14;
    default: return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Byte-array operations

QByteArray BigAES::Encrypt(QByteArray input, QByteArray key, QByteArray iv)
{
    // Empty input is refused, so an empty result means failure: a successful call returns at least
    // one block because of the padding.
    if (input.isEmpty()) {
        jlog() << "BigAES::Encrypt(...): cannot encrypt empty input";
        return {};
    }
    if (!validKeySize(key.size())) {
        jlog() << "BigAES::Encrypt(): INVALID KEYSIZE";
        return {};
    }
    if (iv.size() != IvSize) {
        jlog() << "BigAES::Encrypt(): INVALID IVSIZE";
        return {};
    }
    // The padding goes into a block of its own making, so the input's whole
    // blocks are read where they are instead of being copied to be padded.
    const int whole = input.size() - input.size() % BlockSize;
    // For 20 input bytes whole is 16, and last takes the other 4 and is padded to 16, 32 bytes in
    // all. For 32 input bytes last starts empty and becomes a full block of padding.
    QByteArray last = input.mid(whole);
    AddPadding(&last);
    // fromRawData() does not copy; it is sound here because input is this function's own parameter
    // and outlives the call.
    return runChunks(QByteArray::fromRawData(input.constData(), whole), last, key, iv,
                     Direction::Encrypt);
}

QByteArray BigAES::Decrypt(QByteArray input, QByteArray key, QByteArray iv)
{
    if (input.isEmpty()) {
        jlog() << "BigAES::Decrypt(...): cannot decrypt empty input";
        return {};
    }
    if (!validKeySize(key.size())) {
        jlog() << "BigAES::Decrypt(): INVALID KEYSIZE";
        return {};
    }
    if (iv.size() != IvSize) {
        jlog() << "BigAES::Decrypt(): INVALID IVSIZE";
        return {};
    }
    // CBC output is whole blocks, and runChunks() relies on that, as it neither pads nor finishes
    // a partial block.
    if (input.size() % BlockSize != 0) {
        jlog() << "BigAES::Decrypt(): INVALID INPUT SIZE" << input.size();
        return {};
    }
    QByteArray plain = runChunks(input, QByteArray(), key, iv, Direction::Decrypt);
    // A failed runChunks() returns an empty array, which RemovePadding() leaves alone, so the
    // failure reaches the caller as empty.
    RemovePadding(&plain);
    return plain;
}

QByteArray BigAES::Encrypt(QByteArray input, QByteArray key)
{
    if (input.isEmpty()) {
        jlog() << "BigAES::Encrypt(..): cannot encrypt empty input";
        return {};
    }
    // The RFC 4122 form of a UUID is 16 raw bytes, just the IvSize that the three-argument
    // Encrypt() demands.
    const QByteArray iv = QUuid::createUuid().toRfc4122();
    const QByteArray cipher = Encrypt(input, key, iv);
    // Without this test a failure would return the bare IV, which a caller could not tell from a
    // result.
    if (cipher.isEmpty())
        return {};
    return iv + cipher;
}

QByteArray BigAES::Decrypt(QByteArray input, QByteArray key)
{
    if (input.isEmpty()) {
        jlog() << "BigAES::Decrypt(..): cannot decrypt empty input";
        return {};
    }
    // Input of 16 bytes or fewer leaves nothing after the IV, so the three-argument call refuses
    // it as empty before it looks at the IV's size.
    return Decrypt(input.mid(IvSize), key, input.left(IvSize));
}

QByteArray BigAES::HexStringToByte(QString hex)
{
    // fromHex() takes upper and lower case and skips characters that are not hex digits, so
    // "0a:1B" gives two bytes.
    return QByteArray::fromHex(hex.toLatin1());
}

void BigAES::AddPadding(QByteArray *data)
{
    if (!data)
        return;
    // The result is 1 to 16, never 0: a length that is already a multiple of 16 gets a whole extra
    // block. That way the last byte of padded data is a pad count. For 20 bytes, 12 bytes of value
    // 12 are added.
    const int pad = BlockSize - data->size() % BlockSize;
    data->append(QByteArray(pad, static_cast<char>(pad)));
}

void BigAES::RemovePadding(QByteArray *data)
{
    if (!data || data->isEmpty())
        return;
    // The last byte says how many bytes to drop, and the loop also wants each dropped byte to have
    // that value: data ending in 03 03 03 loses three, data ending in 07 03 loses one. A last byte
    // of 0, or one from 0x80 up, which is negative as signed char, removes nothing.
    const auto pad = static_cast<signed char>(data->at(data->size() - 1));
    for (int i = 0;
         i < pad && !data->isEmpty() && data->at(data->size() - 1) == static_cast<char>(pad); ++i)
        data->chop(1);
}

// Copies src.size() bytes and adds no terminating zero; dest must have room for them, as its size
// is not known here.
void BigAES::QByteArrayToUCharArray(QByteArray src, unsigned char *dest)
{
    if (dest && !src.isEmpty())
        std::memcpy(dest, src.constData(), static_cast<size_t>(src.size()));
}

QByteArray BigAES::UCharArrayToQByteArray(unsigned char *src, int length)
{
    // A negative length would make QByteArray look for a terminating zero.
    if (!src || length <= 0)
        return {};
    // This constructor copies, so src may be freed or reused afterwards.
    return QByteArray(reinterpret_cast<const char *>(src), length);
}

// Counts bytes, whereas aes_set_key() takes bits: 32 here is 256 there.
bool BigAES::validKeySize(int bytes)
{
    return bytes == 16 || bytes == 24 || bytes == 32;
}

// Runs CBC over head followed by tail, in ChunkSize pieces each chained from
// iv, through OpenSSL (which uses the processor's AES instructions where
// there are any). The caller has checked the key and IV sizes and that head
// and tail are whole numbers of blocks.
QByteArray BigAES::runChunks(const QByteArray &head, const QByteArray &tail, const QByteArray &key,
                             const QByteArray &iv, Direction direction)
{
    const CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // Each step runs only if the one before it succeeded, beginning with the context itself.
    // Padding is turned off because the callers handle it; left on, OpenSSL would hold back the
    // last block when decrypting and cbcWalk() would see a short count.
    const bool ready = ctx
                       && EVP_CipherInit_ex(ctx.get(), cbcCipher(key.size()), nullptr, bytes(key),
                                            bytes(iv), direction == Direction::Encrypt ? 1 : 0)
                              == 1
                       && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
    // Unpadded CBC keeps the length, so the size is known beforehand. The bytes can stay
    // uninitialised because out is returned only after both walks have written their part.
    QByteArray out(head.size() + tail.size(), Qt::Uninitialized);
    auto *dest = reinterpret_cast<unsigned char *>(out.data());
    // The tail is given head.size() as its offset, so the chain carries on from head. If head is
    // exactly 500000 bytes, the tail is at a chunk boundary and starts again from iv.
    if (!ready || !cbcWalk(ctx.get(), bytes(iv), 0, head, dest)
        || !cbcWalk(ctx.get(), bytes(iv), head.size(), tail, dest + head.size())) {
        // OpenSSL keeps errors in a per-thread queue; entries left there could be taken for the
        // failure of a later, unrelated OpenSSL call.
        ERR_clear_error();
        jlog() << "BigAES: block cipher failed";
        return {};
    }
    return out;
}

// ---------------------------------------------------------------------------
// Block cipher and CBC primitives

int BigAES::aes_set_key(const unsigned char *key, int keyBits, aes_context *ctx)
{
    if (!ctx)
        return AesFailure;
    const int rounds = roundsForKeyBits(keyBits);
    if (rounds == 0 || !key) {
        // Marks the context unset, so that a caller who ignores the result cannot go on with a key
        // from an earlier call: usable() rejects 0 rounds.
        ctx->rounds = 0;
        return AesFailure;
    }
    const int keyWords = keyBits / 32;
    // One round key of four words for the start and one per round: 44, 52 or 60 words. The
    // largest, 60 * 4 = 240 bytes, fills KeyScheduleSize exactly.
    const int totalWords = 4 * (rounds + 1);
    unsigned char *w = ctx->keySchedule;
    std::memcpy(w, key, static_cast<size_t>(keyWords * 4));
    unsigned char rcon = 0x01;
    for (int i = keyWords; i < totalWords; ++i) {
        const unsigned char *prev = w + 4 * (i - 1);
        // A copy, because the word before is part of the finished schedule and must not change.
        unsigned char t[4] = {prev[0], prev[1], prev[2], prev[3]};
        if (i % keyWords == 0) {
            // RotWord, SubWord, then the round constant
            const unsigned char first = t[0];
            // t[0] is overwritten here, which is why its old value was put in first for use as
            // t[3]. The constant goes into this byte only.
            t[0] = static_cast<unsigned char>(sbox[t[1]] ^ rcon);
            t[1] = sbox[t[2]];
            t[2] = sbox[t[3]];
            t[3] = sbox[first];
            // Doubling in the field, not in plain integers: a 128-bit key needs ten constants, and
            // after 0x80 the last two are 0x1b and 0x36.
            rcon = times2(rcon);
        } else if (keyWords > 6 && i % keyWords == 4) {
            // Reached only with 8-word keys, at words 12, 20 and so on: the bytes are substituted
            // without rotation or round constant.
            for (unsigned char &b : t)
                b = sbox[b];
        }
        // Each new word is the word keyWords places back XORed with t, so the loop must run
        // upwards. With a 4-word key, word 4 is made from words 0 and 3.
        const unsigned char *back = w + 4 * (i - keyWords);
        for (int j = 0; j < 4; ++j)
            w[4 * i + j] = static_cast<unsigned char>(back[j] ^ t[j]);
    }
    ctx->rounds = static_cast<unsigned char>(rounds);
    return AesSuccess;
}

// Bounds the round-key reads: with 14 rounds the last key ends at byte 16 * 14 + 15 = 239, the end
// of the schedule. It also catches a context that is new or whose key was refused.
bool BigAES::usable(const aes_context *ctx)
{
    return ctx && (ctx->rounds == 10 || ctx->rounds == 12 || ctx->rounds == 14);
}

int BigAES::aes_encrypt(const unsigned char *in, unsigned char *out, const aes_context *ctx)
{
    if (!usable(ctx) || !in || !out)
        return AesFailure;
    const unsigned char *ks = ctx->keySchedule;
    unsigned char state[BlockSize];
    // The work is done on a local state and out is written only at the end, so in and out may be
    // the same block; aes_cbc_encrypt() depends on that.
    copy_and_key(state, in, ks);
    for (int round = 1; round < ctx->rounds; ++round) {
        mix_sub_columns(state);
        add_round_key(state, ks + BlockSize * round);
    }
    // The last round leaves out MixColumns, so it cannot be folded into the loop. With 10 rounds
    // the loop uses keys 1 to 9 and this step key 10.
    shift_sub_rows(state);
    copy_and_key(out, state, ks + BlockSize * ctx->rounds);
    return AesSuccess;
}

int BigAES::aes_decrypt(const unsigned char *in, unsigned char *out, const aes_context *ctx)
{
    if (!usable(ctx) || !in || !out)
        return AesFailure;
    const unsigned char *ks = ctx->keySchedule;
    unsigned char state[BlockSize];
    // Undoes aes_encrypt() from the end: the last round key comes off first, then the last round's
    // shift and substitution, which had no column mixing.
    copy_and_key(state, in, ks + BlockSize * ctx->rounds);
    inv_shift_sub_rows(state);
    for (int round = ctx->rounds - 1; round > 0; --round) {
        // The key must come off before the columns are unmixed, the reverse of the encryption
        // round. Swapping the two would need a differently prepared key schedule.
        add_round_key(state, ks + BlockSize * round);
        inv_mix_sub_columns(state);
    }
    copy_and_key(out, state, ks);
    return AesSuccess;
}

// iv is both input and output: it ends up holding the last ciphertext block, so a further call
// with the same buffer continues the chain. Nothing restarts at ChunkSize here; to match
// Encrypt(), a caller passes one chunk at a time, each with a fresh copy of the IV. Length 0
// succeeds and leaves iv alone.
int BigAES::aes_cbc_encrypt(const unsigned char *in, unsigned char *out, unsigned long length,
                            unsigned char *iv, const aes_context *ctx)
{
    if (length % BlockSize != 0 || !iv || !usable(ctx) || (length > 0 && (!in || !out)))
        return CbcFailure;
    for (unsigned long offset = 0; offset < length; offset += BlockSize) {
        // iv serves as the working block: it takes in the plaintext, is encrypted in place and is
        // then both the output and the next block's chain value.
        xor_block(iv, in + offset);
        if (aes_encrypt(iv, iv, ctx) != AesSuccess)
            return CbcFailure;
        std::memcpy(out + offset, iv, BlockSize);
    }
    return CbcSuccess;
}

int BigAES::aes_cbc_decrypt(const unsigned char *in, unsigned char *out, unsigned long length,
                            unsigned char *iv, const aes_context *ctx)
{
    if (length % BlockSize != 0 || !iv || !usable(ctx) || (length > 0 && (!in || !out)))
        return CbcFailure;
    for (unsigned long offset = 0; offset < length; offset += BlockSize) {
        unsigned char cipherBlock[BlockSize];
        // Decrypting in place overwrites this block, but it is still needed afterwards as the
        // chain value for the next one.
        std::memcpy(cipherBlock, in + offset, BlockSize); // in and out may overlap
        if (aes_decrypt(cipherBlock, out + offset, ctx) != AesSuccess)
            return CbcFailure;
        // iv still holds the previous ciphertext block here, or the caller's IV for the first; it
        // may be replaced only after this XOR.
        xor_block(out + offset, iv);
        std::memcpy(iv, cipherBlock, BlockSize);
    }
    return CbcSuccess;
}

// ---------------------------------------------------------------------------
// Round steps. The state is 16 bytes in column order: byte 4 * c + r holds
// row r of column c, as the block is laid out on input.

void BigAES::xor_block(unsigned char *dest, const unsigned char *src)
{
    for (int i = 0; i < BlockSize; ++i)
        dest[i] ^= src[i];
}

// Adds the round key while moving the block, which saves a separate copy at the start and end of a
// cipher run. dest may equal src, as each byte depends only on its own position.
void BigAES::copy_and_key(unsigned char *dest, const unsigned char *src,
                          const unsigned char *roundKey)
{
    for (int i = 0; i < BlockSize; ++i)
        dest[i] = static_cast<unsigned char>(src[i] ^ roundKey[i]);
}

void BigAES::add_round_key(unsigned char *state, const unsigned char *roundKey)
{
    xor_block(state, roundKey);
}

// SubBytes and ShiftRows (row r rotates left by r).
void BigAES::shift_sub_rows(unsigned char *s)
{
    s[0] = sbox[s[0]];
    s[4] = sbox[s[4]];
    s[8] = sbox[s[8]];
    s[12] = sbox[s[12]];

    // Row 1 is bytes 1, 5, 9 and 13. Each write uses the next byte before that one is overwritten,
    // so only the first needs saving.
    unsigned char t = s[1];
    s[1] = sbox[s[5]];
    s[5] = sbox[s[9]];
    s[9] = sbox[s[13]];
    s[13] = sbox[t];

    // A shift by two is two swaps, 2 with 10 and 6 with 14, so the inverse step uses the same
    // pairs.
    t = s[2];
    s[2] = sbox[s[10]];
    s[10] = sbox[t];
    t = s[6];
    s[6] = sbox[s[14]];
    s[14] = sbox[t];

    // Left by three is the same as right by one, so this row is walked from byte 15 downwards.
    t = s[15];
    s[15] = sbox[s[11]];
    s[11] = sbox[s[7]];
    s[7] = sbox[s[3]];
    s[3] = sbox[t];
}

// InvShiftRows (row r rotates right by r) and InvSubBytes.
void BigAES::inv_shift_sub_rows(unsigned char *s)
{
    s[0] = inv_sbox[s[0]];
    s[4] = inv_sbox[s[4]];
    s[8] = inv_sbox[s[8]];
    s[12] = inv_sbox[s[12]];

    // The mirror of the encryption step: row 1 now moves right by one and starts from byte 13,
    // while row 3 below moves left by one from byte 3.
    unsigned char t = s[13];
    s[13] = inv_sbox[s[9]];
    s[9] = inv_sbox[s[5]];
    s[5] = inv_sbox[s[1]];
    s[1] = inv_sbox[t];

    t = s[2];
    s[2] = inv_sbox[s[10]];
    s[10] = inv_sbox[t];
    t = s[6];
    s[6] = inv_sbox[s[14]];
    s[14] = inv_sbox[t];

    t = s[3];
    s[3] = inv_sbox[s[7]];
    s[7] = inv_sbox[s[11]];
    s[11] = inv_sbox[s[15]];
    s[15] = inv_sbox[t];
}

// SubBytes, ShiftRows and MixColumns of one full round.
void BigAES::mix_sub_columns(unsigned char *s)
{
    unsigned char t[BlockSize];
    // The rows are gathered from four different columns, so a copy is needed: writing column 0
    // into s would destroy bytes that later columns still read.
    std::memcpy(t, s, BlockSize);
    for (int c = 0; c < 4; ++c) {
        // ShiftRows is done by the indexes: row r of column c comes from column c + r, wrapping
        // round. For c = 3 the bytes read are 12, 1, 6 and 11.
        mixColumn(sbox[t[4 * c]], sbox[t[(4 * (c + 1) + 1) % BlockSize]],
                  sbox[t[(4 * (c + 2) + 2) % BlockSize]], sbox[t[(4 * (c + 3) + 3) % BlockSize]],
                  s + 4 * c);
    }
}

// InvMixColumns, then InvShiftRows and InvSubBytes.
void BigAES::inv_mix_sub_columns(unsigned char *s)
{
    unsigned char t[BlockSize];
    std::memcpy(t, s, BlockSize);
    for (int c = 0; c < 4; ++c) {
        // InvMixColumns = MixColumns after folding in 4 * (b0 ^ b2) and 4 * (b1 ^ b3).
        const unsigned char *b = t + 4 * c;
        // The folding gives the inverse factors from the forward ones. For b0 in row 0, b0 ^ u
        // contributes 2 * 5 = 0x0a and b2 ^ u another 4, together 0x0e as InvMixColumns requires.
        const auto u = times2(times2(static_cast<unsigned char>(b[0] ^ b[2])));
        const auto v = times2(times2(static_cast<unsigned char>(b[1] ^ b[3])));
        unsigned char m[4];
        mixColumn(static_cast<unsigned char>(b[0] ^ u), static_cast<unsigned char>(b[1] ^ v),
                  static_cast<unsigned char>(b[2] ^ u), static_cast<unsigned char>(b[3] ^ v), m);
        // Places row r of column c in column c + r, which shifts right by r. For c = 3 the targets
        // are bytes 12, 1, 6 and 11, the same ones mix_sub_columns() reads for that column.
        for (int r = 0; r < 4; ++r)
            s[4 * ((c + r) % 4) + r] = inv_sbox[m[r]];
    }
}
