#pragma once
// The software update the organisation offers: the two system record fields
// ("AutoUpdateClient", "currentclientversion"), the update record ("macurl",
// "machash") and optionally the image itself, served by the organisation's
// web server under /files/NAME with its publisher's signature beside it
// (/files/NAME.sig), with faults that break it on purpose. Thread-safe.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <mutex>

class UpdateSigner;

class UpdateOffer
{
public:
    struct State
    {
        bool autoUpdate = false;
        QString version;
        QString macurl;
        QString machash;
        QString fileName;
        QByteArray file;
        // "" or one of faultNames().
        QString fault;
    };

    // What the web server answers for a request of /files/NAME.
    struct Answer
    {
        int status = 404;
        QByteArray body;
        QString location; // for a redirect
    };

    // `signer` signs every image served; it outlives the offer.
    UpdateOffer(const State &initial, const UpdateSigner *signer);

    // Applies a control request; `filesBase` is "https://127.0.0.1:PORT/files/".
    bool configure(const QJsonObject &json, const QString &filesBase, QString *error);
    void reset();
    State state() const;
    // The offer as the control interface shows it.
    QJsonObject describe() const;
    Answer answer(const QString &name, bool head, const QString &filesBase) const;

    static const QStringList &faultNames();

private:
    static bool makeFile(const QJsonObject &json, State *next, QString *error);
    static QString advertisedHash(const State &offer);
    static QByteArray servedFile(const State &offer);
    QByteArray signature(const State &offer) const;

    const UpdateSigner *signer;
    mutable std::mutex mutex;
    State initial;
    State current;
};
