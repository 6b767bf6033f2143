#pragma once
// The software update the organisation offers: the two system record fields
// ("AutoUpdateClient", "currentclientversion"), the update record ("macurl",
// "machash") and optionally the disk image itself, served over plain HTTP
// on the control listener (the client probes it with a bare HEAD request).
// Thread-safe.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <mutex>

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
    };

    explicit UpdateOffer(const State &initial);

    // Applies a control request; `filesBase` is "http://127.0.0.1:PORT/files/".
    bool configure(const QJsonObject &json, const QString &filesBase, QString *error);
    void reset();
    State state() const;
    // The offer as the control interface shows it.
    QJsonObject describe() const;
    bool file(const QString &name, QByteArray *bytes) const;

private:
    mutable std::mutex mutex;
    State initial;
    State current;
};
