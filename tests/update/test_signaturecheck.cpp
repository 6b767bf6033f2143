/*
 * Checks verify() with real Ed25519 keys made afresh for each run, so no key pair is stored here.
 * initTestCase() makes two of them, and verify_data(), which Qt Test calls later, derives its rows
 * from them: good signatures, damaged ones, altered data and key texts that cannot be used. The
 * expected results keep a bad key apart from a bad signature.
 */
#include "update/signaturecheck.h"
#include <QtTest>
#include <memory>
#include <openssl/evp.h>

using Result = signaturecheck::Result;
Q_DECLARE_METATYPE(signaturecheck::Result)

// The image's signature against the publisher's key: only a signature by
// that key over exactly these bytes counts.
class SignatureCheckTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void verify_data();
    void verify();

private:
    using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    static Key newKey();
    static QString publicKey(EVP_PKEY *key);
    static QByteArray sign(EVP_PKEY *key, const QByteArray &data);

    // The deleter is a function pointer, so even an empty Key has to be given it; the assignment
    // in initTestCase() moves key and deleter together.
    Key publisher {nullptr, &EVP_PKEY_free};
    Key stranger {nullptr, &EVP_PKEY_free};
};

SignatureCheckTest::Key SignatureCheckTest::newKey()
{
    EVP_PKEY *made = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &made);
    EVP_PKEY_CTX_free(ctx);
    return Key(made, &EVP_PKEY_free);
}

// The key as verify() takes it: the 32 raw bytes in base64. The length goes in as the room
// available.
QString SignatureCheckTest::publicKey(EVP_PKEY *key)
{
    QByteArray raw(32, '\0');
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &length);
    return QString::fromLatin1(raw.toBase64());
}

// Ed25519 takes the whole message in one call and has no separate digest, hence the null digest
// and the one-shot EVP_DigestSign(). A signature is 64 bytes.
QByteArray SignatureCheckTest::sign(EVP_PKEY *key, const QByteArray &data)
{
    QByteArray signature(64, '\0');
    size_t length = 64;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
    EVP_MD_CTX_free(ctx);
    return signature;
}

void SignatureCheckTest::initTestCase()
{
    publisher = newKey();
    stranger = newKey();
    // A key generation that failed leaves a null pointer and is caught here, before the table uses
    // it.
    QVERIFY(publisher && stranger);
}

void SignatureCheckTest::verify_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<Result>("result");

    const QByteArray image = "the image, whole";
    const QString key = publicKey(publisher.get());
    const QByteArray good = sign(publisher.get(), image);
    QByteArray flipped = good;
    // Changes a single bit and keeps the length at 64, so only the signature check itself can
    // refuse it.
    flipped[10] = char(flipped.at(10) ^ 0x20);

    QTest::newRow("valid") << key << image << good << Result::Valid;
    QTest::newRow("key with blanks around it") << " " + key + "\n"
                                               << image << good << Result::Valid;
    QTest::newRow("one bit of the signature") << key << image << flipped << Result::Invalid;
    QTest::newRow("other data") << key << image + "!" << good << Result::Invalid;
    QTest::newRow("cut data") << key << image.left(5) << good << Result::Invalid;
    QTest::newRow("foreign key") << key << image << sign(stranger.get(), image) << Result::Invalid;
    QTest::newRow("no signature") << key << image << QByteArray() << Result::Invalid;
    QTest::newRow("signature cut short") << key << image << good.left(63) << Result::Invalid;
    // The right signature in the wrong form: its 88 characters of base64 are not decoded for the
    // caller.
    QTest::newRow("signature as text") << key << image << good.toBase64() << Result::Invalid;
    QTest::newRow("key not base64") << "not a key!" << image << good << Result::UnusableKey;
    // Readable base64, but 31 bytes where a key has 32, so the length has to be checked after
    // decoding.
    QTest::newRow("key too short") << QString::fromLatin1(QByteArray(31, 'k').toBase64()) << image
                                   << good << Result::UnusableKey;
}

void SignatureCheckTest::verify()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, signature);
    QFETCH(Result, result);
    QCOMPARE(signaturecheck::verify(key, data, signature), result);
}

QTEST_GUILESS_MAIN(SignatureCheckTest)
#include "test_signaturecheck.moc"
