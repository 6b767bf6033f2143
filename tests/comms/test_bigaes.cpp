// BigAES: known answers for the block cipher and CBC, the wrapper's padding,
// chunking and failure rules, and a randomised cross-check against OpenSSL.
#include "comms/BigAES.h"

#include <QtTest>

#include <openssl/evp.h>

#include <cstring>
#include <random>

namespace {

// All three CBC key sizes share this IV and the four-block plaintext, and each ciphertext belongs
// to the key with the same number in its name. Tests that chain through the IV must work on a
// copy, since the CBC calls write the next chaining value into it.
const QByteArray sp800Key128 = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray sp800Key192
    = QByteArray::fromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
const QByteArray sp800Key256
    = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray sp800Iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray sp800Plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a"
                                                  "ae2d8a571e03ac9c9eb76fac45af8e51"
                                                  "30c81c46a35ce411e5fbc1191a0a52ef"
                                                  "f69f2445df4f9b17ad2b417be66c3710");
const QByteArray sp800Cipher128 = QByteArray::fromHex("7649abac8119b246cee98e9b12e9197d"
                                                      "5086cb9b507219ee95db113a917678b2"
                                                      "73bed6b8e3c1743b7116e69e22229516"
                                                      "3ff1caa1681fac09120eca307586e1a7");
const QByteArray sp800Cipher192 = QByteArray::fromHex("4f021db243bc633d7178183a9fa071e8"
                                                      "b4d9ada9ad7dedf4e5e738763f69145a"
                                                      "571b242012fb7ae07fa9baac3df102e0"
                                                      "08b0e27988598881d920a9e64f5615cd");
const QByteArray sp800Cipher256 = QByteArray::fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd6"
                                                      "9cfc4e967edb808d679f777bc6702c7d"
                                                      "39f23369a9d9bacfa530e26304231461"
                                                      "b2eb05e2c39be9fcda6c19078c6a9d1b");

// Chosen for const arrays. It reads through constData(), which never detaches, so the pointer
// stays valid only while the array lives and is not modified.
const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// Chosen for non-const arrays. data() first detaches from any array that shares the same storage,
// so a primitive writing through this pointer cannot reach, say, sp800Iv through a local copy of
// it.
unsigned char *bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

// Every call advances rng, so the order in which a test draws its plaintext, key and IV is part of
// its test data. Swapping two draws changes all values that follow.
QByteArray randomBytes(std::mt19937 &rng, int length)
{
    // The standard does not allow char as the type of this distribution, so it draws ints in
    // 0..255 and the loop narrows them.
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray out(length, Qt::Uninitialized);
    for (char &c : out)
        c = static_cast<char>(byte(rng));
    return out;
}

// Raw CBC with the primitives, no padding: shows what the wrapper produced.
QByteArray rawCbc(bool encrypt, const QByteArray &in, const QByteArray &key, const QByteArray &iv)
{
    // Returns an empty array when the key length or the data length is refused, so callers compare
    // sizes or contents to notice a failure. The input must already be whole blocks.
    BigAES::aes_context ctx;
    if (BigAES::aes_set_key(bytes(key), key.size() * 8, &ctx) != 0)
        return {};
    // The primitives overwrite the IV they are given with the last ciphertext block. Working on a
    // copy lets the caller start the next chain from the same IV.
    QByteArray chain = iv;
    QByteArray out(in.size(), Qt::Uninitialized);
    const auto length = static_cast<unsigned long>(in.size());
    const int rc = encrypt
                       ? BigAES::aes_cbc_encrypt(bytes(in), bytes(out), length, bytes(chain), &ctx)
                       : BigAES::aes_cbc_decrypt(bytes(in), bytes(out), length, bytes(chain), &ctx);
    return rc == 0 ? out : QByteArray();
}

// Any length other than 16 or 24 ends up at AES-256, which reads 32 key bytes, so callers must
// pass exactly 16, 24 or 32.
const EVP_CIPHER *opensslCipher(int keyBytes)
{
    switch (keyBytes) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    default: return EVP_aes_256_cbc();
    }
}

// One OpenSSL CBC chain over the whole of `in`; empty on any OpenSSL error.
QByteArray opensslCbc(bool encrypt, const QByteArray &in, const QByteArray &key,
                      const QByteArray &iv, bool padding)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Padding can add up to one whole block: 16 input bytes become 32. The spare 16 bytes cover
    // that, and the final resize cuts off what was not used.
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int head = 0;
    int tail = 0;
    // The && chain stops at the first failing step, and it also fixes the order: head is set by
    // the update before the final call uses it as an offset. With padding off, the final call
    // fails if the input was not whole blocks.
    const bool ok = ctx
                    && EVP_CipherInit_ex(ctx, opensslCipher(key.size()), nullptr, bytes(key),
                                         bytes(iv), encrypt ? 1 : 0)
                           == 1
                    && EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1
                    && EVP_CipherUpdate(ctx, bytes(out), &head, bytes(in), in.size()) == 1
                    && EVP_CipherFinal_ex(ctx, bytes(out) + head, &tail) == 1;
    // Runs on success and failure alike; OpenSSL accepts a null context here, so a failed
    // allocation needs no branch of its own.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return {};
    // For 17 padded bytes the update writes 16 and the final call 16, so the 33-byte buffer
    // shrinks to 32.
    out.resize(head + tail);
    return out;
}

// The wire layout built from OpenSSL alone: every whole chunk of the plaintext
// is an independent unpadded chain from the IV, and the rest (possibly
// nothing) a padded chain from the IV.
QByteArray opensslChunked(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
{
    QByteArray out;
    int offset = 0;
    // The comparison must be >= so that a last chunk that is exactly full is also encrypted
    // without padding. With > it would reach the padded call below, and the padding block would
    // chain on from that chunk instead of starting from the IV.
    for (; plain.size() - offset >= BigAES::ChunkSize; offset += BigAES::ChunkSize)
        out += opensslCbc(true, plain.mid(offset, BigAES::ChunkSize), key, iv, false);
    // Runs even when nothing is left. 500000 bytes are one whole chunk, so this call gets an empty
    // input and adds a lone 16-byte padding block, 500016 bytes in all.
    out += opensslCbc(true, plain.mid(offset), key, iv, true);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. The class has no fields: every test builds its own context, key and IV,
// so tests can be run singly or reordered.
class TestBigAES : public QObject
{
    Q_OBJECT

private slots:
    void blockCipherMatchesFips197_data();
    void blockCipherMatchesFips197();
    void setKeyRejectsOtherBitLengths_data();
    void setKeyRejectsOtherBitLengths();
    void blockOperationsNeedAKey();
    void cbcMatchesSp800_38a_data();
    void cbcMatchesSp800_38a();
    void cbcRejectsPartialBlocks_data();
    void cbcRejectsPartialBlocks();

    void encryptPadsToNextBlock_data();
    void encryptPadsToNextBlock();
    void callerDataIsNotChanged();
    void badKeyOrIvIsRefused_data();
    void badKeyOrIvIsRefused();
    void emptyInputIsRefused_data();
    void emptyInputIsRefused();
    void decryptRejectsPartialBlocks_data();
    void decryptRejectsPartialBlocks();
    void decryptRemovesOnlyTrailingRun_data();
    void decryptRemovesOnlyTrailingRun();
    void largeInputIsChainedPerChunk();
    void twoArgumentFormsCarryTheIv();
    void twoArgumentDecryptRefusesShortInput_data();
    void twoArgumentDecryptRefusesShortInput();

    void hexStringToByte_data();
    void hexStringToByte();
    void byteArrayConversionsKeepZeros();

    void matchesOpenSslOnRandomInput();
    void matchesOpenSslAcrossChunks_data();
    void matchesOpenSslAcrossChunks();
    void matchesOwnPrimitivesAcrossChunks_data();
    void matchesOwnPrimitivesAcrossChunks();
};

// ---------------------------------------------------------------------------
// Block cipher and CBC primitives

void TestBigAES::blockCipherMatchesFips197_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QByteArray>("cipher");

    // The round count follows from the key length as the number of 32-bit key words plus six: 4 +
    // 6 = 10, 6 + 6 = 12 and 8 + 6 = 14.
    QTest::newRow("AES-128") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f") << 10
                             << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    QTest::newRow("AES-192") << QByteArray::fromHex(
        "000102030405060708090a0b0c0d0e0f1011121314151617")
                             << 12 << QByteArray::fromHex("dda97ca4864cdfe06eaf70a0ec0d7191");
    QTest::newRow("AES-256") << QByteArray::fromHex(
        "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
                             << 14 << QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089");
}

void TestBigAES::blockCipherMatchesFips197()
{
    QFETCH(QByteArray, key);
    QFETCH(int, rounds);
    QFETCH(QByteArray, cipher);
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");

    BigAES::aes_context ctx;
    QCOMPARE(BigAES::aes_set_key(bytes(key), key.size() * 8, &ctx), 0);
    QCOMPARE(int(ctx.rounds), rounds);
    // AES key expansion begins with the key itself, so the first key.size() bytes of the schedule
    // must equal it. This also pins the byte order in which the schedule is kept in memory.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(ctx.keySchedule), key.size()), key);

    QByteArray out(16, '\0');
    QCOMPARE(BigAES::aes_encrypt(bytes(plain), bytes(out), &ctx), 0);
    QCOMPARE(out, cipher);
    // out still holds the ciphertext at this point, so a decrypt that reported success but wrote
    // nothing would fail the next comparison.
    QCOMPARE(BigAES::aes_decrypt(bytes(cipher), bytes(out), &ctx), 0);
    QCOMPARE(out, plain);

    // in and out may be the same buffer
    QByteArray block = plain;
    // block is not const, so both arguments use the detaching overload and end up at the same
    // storage whichever is evaluated first. The detach also keeps plain intact for the comparison
    // at the end.
    QCOMPARE(BigAES::aes_encrypt(bytes(block), bytes(block), &ctx), 0);
    QCOMPARE(block, cipher);
    QCOMPARE(BigAES::aes_decrypt(bytes(block), bytes(block), &ctx), 0);
    QCOMPARE(block, plain);
}

void TestBigAES::setKeyRejectsOtherBitLengths_data()
{
    QTest::addColumn<int>("bits");
    // Covers the direct neighbours of 128 and 256, whole-byte lengths that are not AES key sizes,
    // zero and a negative value.
    for (int bits : {0, 64, 127, 129, 160, 255, 257, 384, 512, -128})
        QTest::newRow(qPrintable(QString::number(bits))) << bits;
}

void TestBigAES::setKeyRejectsOtherBitLengths()
{
    QFETCH(int, bits);
    // 64 bytes are 512 bits, as much as the largest row asks for, so the buffer covers every
    // length passed in.
    const QByteArray key(64, 'k');
    BigAES::aes_context ctx;
    // A valid key goes in first, so that the rejected call has a working schedule to disable; a
    // fresh context could not show this.
    QCOMPARE(BigAES::aes_set_key(bytes(key), 256, &ctx), 0);

    // A rejected key must also disable the key that was set before.
    QCOMPARE(BigAES::aes_set_key(bytes(key), bits, &ctx), 255);
    // Zero rounds marks a context without a usable key. The single-block calls report that as 255
    // and the CBC calls as 1, and both codes are pinned below.
    QCOMPARE(int(ctx.rounds), 0);
    unsigned char block[16] = {};
    unsigned char iv[16] = {};
    QCOMPARE(BigAES::aes_encrypt(block, block, &ctx), 255);
    QCOMPARE(BigAES::aes_decrypt(block, block, &ctx), 255);
    QCOMPARE(BigAES::aes_cbc_encrypt(block, block, 16, iv, &ctx), 1);
    QCOMPARE(BigAES::aes_cbc_decrypt(block, block, 16, iv, &ctx), 1);
}

void TestBigAES::blockOperationsNeedAKey()
{
    // A const object without an initialiser compiles only if its type initialises its own members.
    // The test thus relies on a new context starting out as one without a key, not with leftover
    // memory.
    const BigAES::aes_context fresh;
    unsigned char block[16] = {};
    unsigned char iv[16] = {};
    QCOMPARE(BigAES::aes_encrypt(block, block, &fresh), 255);
    QCOMPARE(BigAES::aes_decrypt(block, block, &fresh), 255);
    QCOMPARE(BigAES::aes_cbc_encrypt(block, block, 16, iv, &fresh), 1);
    QCOMPARE(BigAES::aes_cbc_decrypt(block, block, 16, iv, &fresh), 1);
}

void TestBigAES::cbcMatchesSp800_38a_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    // Encrypt and decrypt rows use the same vectors with input and output swapped, so one test
    // body serves both directions.
    QTest::newRow("F.2.1 CBC-AES128.Encrypt")
        << true << sp800Key128 << sp800Plain << sp800Cipher128;
    QTest::newRow("F.2.2 CBC-AES128.Decrypt")
        << false << sp800Key128 << sp800Cipher128 << sp800Plain;
    QTest::newRow("F.2.3 CBC-AES192.Encrypt")
        << true << sp800Key192 << sp800Plain << sp800Cipher192;
    QTest::newRow("F.2.4 CBC-AES192.Decrypt")
        << false << sp800Key192 << sp800Cipher192 << sp800Plain;
    QTest::newRow("F.2.5 CBC-AES256.Encrypt")
        << true << sp800Key256 << sp800Plain << sp800Cipher256;
    QTest::newRow("F.2.6 CBC-AES256.Decrypt")
        << false << sp800Key256 << sp800Cipher256 << sp800Plain;
}

void TestBigAES::cbcMatchesSp800_38a()
{
    QFETCH(bool, encrypt);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    // The next chaining value is a ciphertext block in both directions: the output when
    // encrypting, the input when decrypting.
    const QByteArray &cipher = encrypt ? output : input;
    auto cbc = encrypt ? &BigAES::aes_cbc_encrypt : &BigAES::aes_cbc_decrypt;

    BigAES::aes_context ctx;
    QCOMPARE(BigAES::aes_set_key(bytes(key), key.size() * 8, &ctx), 0);

    // All four blocks in one call; the IV ends as the last ciphertext block.
    QByteArray iv = sp800Iv;
    QByteArray out(input.size(), '\0');
    QCOMPARE(cbc(bytes(input), bytes(out), 64, bytes(iv), &ctx), 0);
    QCOMPARE(out, output);
    QCOMPARE(iv, cipher.right(16));

    // Two calls continue the chain through the updated IV.
    iv = sp800Iv;
    // Clearing the buffer keeps the result of the first pass from satisfying the final comparison.
    out.fill('\0');
    QCOMPARE(cbc(bytes(input), bytes(out), 32, bytes(iv), &ctx), 0);
    // 32 bytes are blocks 0 and 1, so the IV must now be ciphertext block 1, bytes 16 to 31. The
    // following call passes this IV on without resetting it.
    QCOMPARE(iv, cipher.mid(16, 16));
    QCOMPARE(cbc(bytes(input) + 32, bytes(out) + 32, 32, bytes(iv), &ctx), 0);
    QCOMPARE(out, output);

    // In place.
    iv = sp800Iv;
    QByteArray inPlace = input;
    // Decryption is the harder case here: each ciphertext block is also the chaining value for the
    // next one, so it has to be kept before the plaintext overwrites it.
    QCOMPARE(cbc(bytes(inPlace), bytes(inPlace), 64, bytes(iv), &ctx), 0);
    QCOMPARE(inPlace, output);
}

void TestBigAES::cbcRejectsPartialBlocks_data()
{
    QTest::addColumn<int>("length");
    // None of these is a multiple of 16, and all stay below the 64 bytes of the vectors and the
    // output buffer.
    for (int length : {1, 15, 17, 33, 63})
        QTest::newRow(qPrintable(QString::number(length))) << length;
}

void TestBigAES::cbcRejectsPartialBlocks()
{
    QFETCH(int, length);
    BigAES::aes_context ctx;
    QCOMPARE(BigAES::aes_set_key(bytes(sp800Key128), 128, &ctx), 0);
    QByteArray out(64, '\0');
    QByteArray iv = sp800Iv;
    const auto n = static_cast<unsigned long>(length);
    QCOMPARE(BigAES::aes_cbc_encrypt(bytes(sp800Plain), bytes(out), n, bytes(iv), &ctx), 1);
    QCOMPARE(BigAES::aes_cbc_decrypt(bytes(sp800Cipher128), bytes(out), n, bytes(iv), &ctx), 1);
}

// ---------------------------------------------------------------------------
// Encrypt and Decrypt

void TestBigAES::encryptPadsToNextBlock_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("paddedLength");

    // The padding length is 16 - length % 16, so it is never zero: 1 byte gains 15, 31 bytes gain
    // 1, and 16 bytes gain 16. The rows also spread the three key sizes over the lengths.
    QTest::newRow("1 byte gains fifteen 15s") << 1 << 32 << 16;
    QTest::newRow("15 bytes") << 15 << 16 << 16;
    QTest::newRow("16 bytes gain a whole block") << 16 << 24 << 32;
    QTest::newRow("17 bytes") << 17 << 32 << 32;
    QTest::newRow("31 bytes") << 31 << 16 << 32;
    QTest::newRow("32 bytes, 32-byte key") << 32 << 32 << 48;
    QTest::newRow("33 bytes") << 33 << 24 << 48;
}

void TestBigAES::encryptPadsToNextBlock()
{
    QFETCH(int, length);
    QFETCH(int, keyLength);
    QFETCH(int, paddedLength);
    // Gives every row its own repeatable seed; 17 bytes with a 32-byte key give 17 * 131 + 32 =
    // 2259.
    std::mt19937 rng {uint(length * 131 + keyLength)};
    const QByteArray plain = randomBytes(rng, length);
    const QByteArray key = randomBytes(rng, keyLength);
    const QByteArray iv = randomBytes(rng, 16);

    const QByteArray cipher = BigAES::Encrypt(plain, key, iv);
    QCOMPARE(cipher.size(), paddedLength);

    const int pad = paddedLength - length;
    // Decrypting without removing the padding makes the padding bytes themselves visible: 17 bytes
    // must be followed by fifteen bytes of value 15. One chain is enough because these inputs are
    // far shorter than a chunk.
    QCOMPARE(rawCbc(false, cipher, key, iv), plain + QByteArray(pad, char(pad)));
    QCOMPARE(BigAES::Decrypt(cipher, key, iv), plain);
}

void TestBigAES::callerDataIsNotChanged()
{
    const QByteArray plain("seventeen bytes!!");
    const QByteArray key(32, 'K');
    const QByteArray iv(16, 'V');
    // Building the copies from pointer and size forces separate storage. A plain QByteArray copy
    // would share its bytes with the original, and a write through a raw pointer would change both
    // and go unnoticed.
    const QByteArray plainCopy(plain.constData(), plain.size());
    const QByteArray keyCopy(key.constData(), key.size());
    const QByteArray ivCopy(iv.constData(), iv.size());

    const QByteArray cipher = BigAES::Encrypt(plain, key, iv);
    const QByteArray cipherCopy(cipher.constData(), cipher.size());
    QCOMPARE(BigAES::Decrypt(cipher, key, iv), plainCopy);

    QCOMPARE(plain, plainCopy);
    QCOMPARE(key, keyCopy);
    QCOMPARE(iv, ivCopy);
    QCOMPARE(cipher, cipherCopy);
}

void TestBigAES::badKeyOrIvIsRefused_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("ivLength");
    QTest::addColumn<QString>("line");

    const QString encKey = "BigAES::Encrypt(): INVALID KEYSIZE";
    const QString encIv = "BigAES::Encrypt(): INVALID IVSIZE";
    const QString decKey = "BigAES::Decrypt(): INVALID KEYSIZE";
    const QString decIv = "BigAES::Decrypt(): INVALID IVSIZE";
    QTest::newRow("encrypt, 20-byte key") << true << 20 << 16 << encKey;
    QTest::newRow("encrypt, no key") << true << 0 << 16 << encKey;
    QTest::newRow("encrypt, 15-byte key") << true << 15 << 16 << encKey;
    QTest::newRow("encrypt, 33-byte key") << true << 33 << 16 << encKey;
    QTest::newRow("encrypt, 15-byte IV") << true << 32 << 15 << encIv;
    QTest::newRow("encrypt, 17-byte IV") << true << 16 << 17 << encIv;
    QTest::newRow("encrypt, no IV") << true << 24 << 0 << encIv;
    // Pins the order of the checks: with both arguments wrong, only the key size is reported.
    QTest::newRow("encrypt, both bad: key first") << true << 20 << 15 << encKey;
    QTest::newRow("decrypt, 20-byte key") << false << 20 << 16 << decKey;
    QTest::newRow("decrypt, 15-byte IV") << false << 32 << 15 << decIv;
}

void TestBigAES::badKeyOrIvIsRefused()
{
    QFETCH(bool, encrypt);
    QFETCH(int, keyLength);
    QFETCH(int, ivLength);
    QFETCH(QString, line);
    // Two whole blocks, so that neither the empty-input check nor Decrypt's block-size check can
    // be the reason for the refusal.
    const QByteArray input(32, 'x');
    const QByteArray key(keyLength, 'k');
    const QByteArray iv(ivLength, 'v');

    // Must come before the call. Qt Test fails the test if the announced message does not appear,
    // so this checks the log line and not just silences it.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
    const QByteArray out
        = encrypt ? BigAES::Encrypt(input, key, iv) : BigAES::Decrypt(input, key, iv);
    QVERIFY(out.isEmpty());
}

void TestBigAES::emptyInputIsRefused_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("line");
    QTest::newRow("Encrypt(input, key, iv)")
        << 0 << "BigAES::Encrypt(...): cannot encrypt empty input";
    QTest::newRow("Decrypt(input, key, iv)")
        << 1 << "BigAES::Decrypt(...): cannot decrypt empty input";
    // The text tells the forms apart: two dots for the forms without an IV argument, three dots
    // for those with one.
    QTest::newRow("Encrypt(input, key)") << 2 << "BigAES::Encrypt(..): cannot encrypt empty input";
    QTest::newRow("Decrypt(input, key)") << 3 << "BigAES::Decrypt(..): cannot decrypt empty input";
}

void TestBigAES::emptyInputIsRefused()
{
    QFETCH(int, form);
    QFETCH(QString, line);
    const QByteArray key(32, 'k');
    const QByteArray iv(16, 'v');

    QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
    // Starts non-empty, so the final check passes only if the call really returned an empty array.
    QByteArray out("not touched");
    switch (form) {
    case 0: out = BigAES::Encrypt(QByteArray(), key, iv); break;
    case 1: out = BigAES::Decrypt(QByteArray(), key, iv); break;
    case 2: out = BigAES::Encrypt(QByteArray(), key); break;
    default: out = BigAES::Decrypt(QByteArray(), key); break;
    }
    QVERIFY(out.isEmpty());
}

void TestBigAES::decryptRejectsPartialBlocks_data()
{
    QTest::addColumn<int>("length");
    // The last row is one whole chunk plus one byte. Decrypt must refuse it outright and not hand
    // back the chunk that could have been decrypted.
    for (int length : {1, 15, 17, 47, 500001})
        QTest::newRow(qPrintable(QString::number(length))) << length;
}

void TestBigAES::decryptRejectsPartialBlocks()
{
    QFETCH(int, length);
    const QByteArray key(16, 'k');
    const QByteArray iv(16, 'v');
    // Encrypting the same number of bytes always gives a longer ciphertext, so cutting it back to
    // length is possible in every row: 17 bytes give 32, of which 17 are kept.
    const QByteArray cipher = BigAES::Encrypt(QByteArray(length, 'p'), key, iv);

    // A ciphertext cut short (or grown) by a byte is not a whole number of blocks.
    const QByteArray truncated = cipher.left(length);
    QTest::ignoreMessage(
        QtDebugMsg, qPrintable(QString("BigAES::Decrypt(): INVALID INPUT SIZE %1").arg(length)));
    QVERIFY(BigAES::Decrypt(truncated, key, iv).isEmpty());
}

void TestBigAES::decryptRemovesOnlyTrailingRun_data()
{
    // The last byte n sets how many bytes may go at most, and removal stops early at the first
    // byte that differs from n. The rows ending in 0x00, 0x80 and 0xff expect nothing to be
    // removed.
    QTest::addColumn<QByteArray>("plain"); // raw CBC plaintext, whole blocks
    QTest::addColumn<QByteArray>("expected");

    const QByteArray a15(15, 'A');
    const QByteArray a14(14, 'A');
    const QByteArray a12(12, 'A');
    const QByteArray a16(16, 'A');
    // The last byte is appended as a char, which keeps a zero byte; as a string literal it would
    // end at once and add nothing.
    QTest::newRow("last byte 0x00") << a16 + a15 + '\x00' << a16 + a15 + '\x00';
    QTest::newRow("last byte 0x80") << a16 + a15 + '\x80' << a16 + a15 + '\x80';
    QTest::newRow("last byte 0xff") << a16 + a15 + '\xff' << a16 + a15 + '\xff';
    QTest::newRow("four 4s") << a16 + a12 + QByteArray(4, '\x04') << a16 + a12;
    QTest::newRow("last byte 4, only two 4s") << a16 + a14 + QByteArray(2, '\x04') << a16 + a14;
    // The last byte allows four removals, but only three 04 bytes stand at the end, so the 01
    // before them stays.
    QTest::newRow("last byte 4, 01 04 04 04")
        << a16 + a12 + QByteArray::fromHex("01040404") << a16 + a12 + '\x01';
    QTest::newRow("six 5s lose five")
        << a16 + QByteArray(10, 'A') + QByteArray(6, '\x05') << a16 + QByteArray(10, 'A') + '\x05';
    QTest::newRow("whole block of 16s") << a16 + QByteArray(16, '\x10') << a16;
    QTest::newRow("two blocks of 16s lose one") << QByteArray(32, '\x10') << QByteArray(16, '\x10');
    // The run may be shorter than its value says: 17 removals are allowed but only 16 bytes exist,
    // so removal ends at the start of the data.
    QTest::newRow("17s longer than the data") << QByteArray(16, '\x11') << QByteArray();
}

void TestBigAES::decryptRemovesOnlyTrailingRun()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, expected);
    const QByteArray key(32, 'k');
    const QByteArray iv(16, 'v');
    // Encrypt would add correct padding of its own, so the odd endings can only be produced with
    // the raw primitives. The size check after it catches the empty array returned on failure.
    const QByteArray cipher = rawCbc(true, plain, key, iv);
    QCOMPARE(cipher.size(), plain.size());
    QCOMPARE(BigAES::Decrypt(cipher, key, iv), expected);
}

void TestBigAES::largeInputIsChainedPerChunk()
{
    std::mt19937 rng(1000000);
    QByteArray plain = randomBytes(rng, 1000000);
    plain.replace(BigAES::ChunkSize, 16, plain.left(16)); // both chunks begin alike
    const QByteArray key = randomBytes(rng, 32);
    const QByteArray iv = randomBytes(rng, 16);

    const QByteArray cipher = BigAES::Encrypt(plain, key, iv);
    QCOMPARE(cipher.size(), 1000016);
    // Equal plaintext blocks give equal ciphertext only when the chaining value is equal too, so
    // this shows that the second chunk starts again from the IV. The next check rules out that the
    // chunks are simply identical.
    QCOMPARE(cipher.mid(BigAES::ChunkSize, 16), cipher.left(16));
    QVERIFY(cipher.mid(BigAES::ChunkSize + 16, 16) != cipher.mid(16, 16));

    // The third chain is the padding block alone, started from the IV.
    QCOMPARE(cipher.right(16), rawCbc(true, QByteArray(16, '\x10'), key, iv));
    QCOMPARE(BigAES::Decrypt(cipher, key, iv), plain);
}

void TestBigAES::twoArgumentFormsCarryTheIv()
{
    const QByteArray plain("{\"type\":\"connect\"}");
    const QByteArray key(32, 'k');

    const QByteArray first = BigAES::Encrypt(plain, key);
    const QByteArray second = BigAES::Encrypt(plain, key);
    // The 18 bytes of plaintext are padded to 32, and the 16-byte IV stands in front of them.
    QCOMPARE(first.size(), 16 + 32);
    QCOMPARE(second.size(), 16 + 32);
    QVERIFY(first != second);
    QVERIFY(first.left(16) != second.left(16));

    QCOMPARE(BigAES::Decrypt(first, key), plain);
    QCOMPARE(BigAES::Decrypt(second, key), plain);
    // The two-argument output is the IV followed by exactly what the three-argument form produces,
    // so either form can read or rebuild the other's data.
    QCOMPARE(BigAES::Decrypt(first.mid(16), key, first.left(16)), plain);
    QCOMPARE(first.mid(16), BigAES::Encrypt(plain, key, first.left(16)));

    // A refused key must give an empty result, not an IV with nothing behind it. The message is
    // the one of the three-argument form.
    QTest::ignoreMessage(QtDebugMsg, "BigAES::Encrypt(): INVALID KEYSIZE");
    QVERIFY(BigAES::Encrypt(plain, QByteArray(20, 'k')).isEmpty());
}

void TestBigAES::twoArgumentDecryptRefusesShortInput_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("line");
    // Input that is not empty but has at most 16 bytes passes the two-argument form's own check.
    // Nothing remains once the IV is taken off, so the message comes from the three-argument form.
    // With 20 bytes, 4 remain, and that is the size reported.
    QTest::newRow("shorter than an IV") << 10 << "BigAES::Decrypt(...): cannot decrypt empty input";
    QTest::newRow("IV alone") << 16 << "BigAES::Decrypt(...): cannot decrypt empty input";
    QTest::newRow("IV and a partial block") << 20 << "BigAES::Decrypt(): INVALID INPUT SIZE 4";
}

void TestBigAES::twoArgumentDecryptRefusesShortInput()
{
    QFETCH(int, length);
    QFETCH(QString, line);
    QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
    QVERIFY(BigAES::Decrypt(QByteArray(length, 'c'), QByteArray(32, 'k')).isEmpty());
}

// ---------------------------------------------------------------------------
// Conversions

void TestBigAES::hexStringToByte_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QString() << QByteArray();
    // The explicit length is needed because the bytes start with a zero, where a plain literal
    // would end.
    QTest::newRow("mixed case") << "00ff10Ab" << QByteArray("\x00\xff\x10\xab", 4);
    QTest::newRow("128-bit key") << "4a6f72766573736e426f6f744b657930"
                                 << QByteArray("JorvessnBootKey0");
}

void TestBigAES::hexStringToByte()
{
    QFETCH(QString, hex);
    QFETCH(QByteArray, expected);
    QCOMPARE(BigAES::HexStringToByte(hex), expected);
}

void TestBigAES::byteArrayConversionsKeepZeros()
{
    const QByteArray source("\x00\x01\x00\xff\x00", 5);
    unsigned char buffer[8];
    // The fill value marks untouched memory. Comparing six bytes after copying five shows that the
    // conversion writes exactly source.size() bytes and adds no terminator.
    std::memset(buffer, 0xaa, sizeof buffer);
    BigAES::QByteArrayToUCharArray(source, buffer);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 6), source + '\xaa');

    QCOMPARE(BigAES::UCharArrayToQByteArray(buffer, 5), source);
    QCOMPARE(BigAES::UCharArrayToQByteArray(buffer, 0), QByteArray());
    // A negative length must give an empty array, just like zero.
    QCOMPARE(BigAES::UCharArrayToQByteArray(buffer, -1), QByteArray());
}

// ---------------------------------------------------------------------------
// Cross-check against OpenSSL

void TestBigAES::matchesOpenSslOnRandomInput()
{
    std::mt19937 rng(20240917);
    std::uniform_int_distribution<int> keyPick(0, 2);
    std::uniform_int_distribution<int> smallLength(0, 100);
    std::uniform_int_distribution<int> largeLength(101, 1200000);
    const int keySizes[] = {16, 24, 32};

    for (int i = 0; i < 1000; ++i) {
        // One case in a hundred is large, ten in all, which reaches past the chunk limit without
        // making the run slow. The small range includes 0 on purpose.
        const int length = i % 100 == 99 ? largeLength(rng) : smallLength(rng);
        const QByteArray key = randomBytes(rng, keySizes[keyPick(rng)]);
        const QByteArray iv = randomBytes(rng, 16);
        const QByteArray plain = randomBytes(rng, length);
        // The loop has no data rows to name a failure, so this text identifies the failing case.
        const QString where
            = QString("case %1: key %2 bytes, length %3").arg(i).arg(key.size()).arg(length);

        // Handled apart because the OpenSSL helper turns empty input into a lone padding block,
        // while Encrypt refuses it. The message has to be announced again for each such case, as
        // one announcement covers one message.
        if (length == 0) {
            QTest::ignoreMessage(QtDebugMsg, "BigAES::Encrypt(...): cannot encrypt empty input");
            QVERIFY2(BigAES::Encrypt(plain, key, iv).isEmpty(), qPrintable(where));
            continue;
        }
        const QByteArray expected = opensslChunked(plain, key, iv);
        QVERIFY2(BigAES::Encrypt(plain, key, iv) == expected, qPrintable(where));
        QVERIFY2(BigAES::Decrypt(expected, key, iv) == plain, qPrintable(where));
    }
}

void TestBigAES::matchesOpenSslAcrossChunks_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("keyLength");
    // With its padding this is 499984 + 16 = 500000 bytes, so everything fits in a single chain.
    QTest::newRow("one block short of a chunk") << 499984 << 16;
    QTest::newRow("one byte short of a chunk") << 499999 << 24;
    QTest::newRow("exactly one chunk") << 500000 << 32;
    QTest::newRow("one byte over a chunk") << 500001 << 16;
    QTest::newRow("1,000,000 bytes") << 1000000 << 32;
    QTest::newRow("two chunks and a block") << 1000016 << 24;
}

void TestBigAES::matchesOpenSslAcrossChunks()
{
    QFETCH(int, length);
    QFETCH(int, keyLength);
    std::mt19937 rng {uint(length)};
    const QByteArray key = randomBytes(rng, keyLength);
    const QByteArray iv = randomBytes(rng, 16);
    const QByteArray plain = randomBytes(rng, length);

    const QByteArray expected = opensslChunked(plain, key, iv);
    // Integer division rounds down before the padding block is added: 499999 gives 31250 blocks,
    // or 500000 bytes, and 500000 gives 31251 blocks, or 500016 bytes.
    QCOMPARE(expected.size(), (length / 16 + 1) * 16);
    const QByteArray cipher = BigAES::Encrypt(plain, key, iv);
    QCOMPARE(cipher.size(), expected.size());
    // Comparing chunk by chunk lets a failure name the offset of the chain that went wrong.
    for (int offset = 0; offset < expected.size(); offset += BigAES::ChunkSize)
        QVERIFY2(cipher.mid(offset, BigAES::ChunkSize) == expected.mid(offset, BigAES::ChunkSize),
                 qPrintable(QString("chunk at %1").arg(offset)));
    QCOMPARE(BigAES::Decrypt(cipher, key, iv), plain);
}

// Encrypt and Decrypt run on OpenSSL; the class's own block code, chunk by
// chunk from the IV, is a second implementation to hold them to, most of all
// where the padding block starts a chunk of its own.
void TestBigAES::matchesOwnPrimitivesAcrossChunks_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("keyLength");
    QTest::newRow("padding ends the first chunk") << 499999 << 16;
    QTest::newRow("padding alone in the second chunk") << 500000 << 24;
    // The padded length is 500016, so the second chunk is a single block of one data byte and
    // fifteen padding bytes.
    QTest::newRow("padding after a byte of the second chunk") << 500001 << 32;
    QTest::newRow("padding ends the second chunk") << 999999 << 24;
    QTest::newRow("padding alone in the third chunk") << 1000000 << 16;
}

void TestBigAES::matchesOwnPrimitivesAcrossChunks()
{
    QFETCH(int, length);
    QFETCH(int, keyLength);
    std::mt19937 rng {uint(length + keyLength)};
    const QByteArray key = randomBytes(rng, keyLength);
    const QByteArray iv = randomBytes(rng, 16);
    const QByteArray plain = randomBytes(rng, length);

    QByteArray padded = plain;
    // The padding is added to the whole message before it is cut, so it counts towards the chunk
    // limits: 1000000 bytes become 1000016 and split into 500000, 500000 and 16.
    BigAES::AddPadding(&padded);
    QByteArray expected;
    for (int offset = 0; offset < padded.size(); offset += BigAES::ChunkSize)
        expected += rawCbc(true, padded.mid(offset, BigAES::ChunkSize), key, iv);
    // rawCbc returns an empty array on error, so a failed chunk shows up here as a size difference
    // before the contents are compared.
    QCOMPARE(expected.size(), padded.size());

    QVERIFY(BigAES::Encrypt(plain, key, iv) == expected);
    QVERIFY(BigAES::Decrypt(expected, key, iv) == plain);
}

// Runs the tests on QCoreApplication, without a GUI. The class is declared in a .cpp file, so its
// moc output has to be included after it.
QTEST_GUILESS_MAIN(TestBigAES)
#include "test_bigaes.moc"
