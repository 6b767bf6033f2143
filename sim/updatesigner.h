#pragma once
// The publisher's Ed25519 key the demo signs its update images with, made at
// first start and kept owner-only in the state folder ("update-signing.key",
// the 32-byte private key in base64), so a demo's client keeps trusting the
// same key from one start to the next; and a second, foreign key, made
// afresh at every start, for signatures the client must refuse.
// Thread-safe once ensured.
#include <QByteArray>
#include <QString>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

class UpdateSigner
{
public:
    UpdateSigner();
    ~UpdateSigner();
    UpdateSigner(const UpdateSigner &) = delete;
    UpdateSigner &operator=(const UpdateSigner &) = delete;

    // False with a reason when the key can neither be read nor made.
    bool ensure(const QString &stateDir, QString *error);

    // The public key as the client's defaults name it: 32 bytes in base64.
    QString publicKey() const;
    // A detached signature (64 bytes) over `data`, by the demo's key or by
    // the foreign one.
    QByteArray sign(const QByteArray &data) const;
    QByteArray signForeign(const QByteArray &data) const;

private:
    struct KeyFree
    {
        void operator()(EVP_PKEY *key) const;
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

    static Key generate();
    static Key fromPrivate(const QByteArray &raw);
    static QByteArray signWith(EVP_PKEY *key, const QByteArray &data);
    bool read(const QString &path);

    Key key;
    Key foreign;
};
