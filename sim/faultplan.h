#pragma once
// Scripted misbehaviour of the HTTP listeners, set through the control
// interface: the next N requests matching a path answer with a status, an
// empty or malformed body, or late, and may cut the client-handler links as
// they arrive. Thread-safe.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

class FaultPlan
{
public:
    struct Fault
    {
        QString server = QStringLiteral("api"); // "api", "web" or "chat"
        // Path relative to the listener's root without the query
        // ("token/refresh", "icons64x64/fire.png"); "*" matches every
        // request, a trailing "*" a prefix, "data" every API request
        // except the two ticket requests.
        QString path;
        int remaining = 1;
        // "status" (empty body with `status`), "empty" (200, empty body),
        // "malformed" (200, a broken literal), "body" (`status` with `body`),
        // "delay" (the normal answer, late).
        QString mode = QStringLiteral("status");
        int status = 401;
        QByteArray body;
        int delayMs = 0;
        // Every client-handler connection is dropped as the request arrives,
        // before it is answered.
        bool dropLinks = false;
    };

    // Parses a control request; false with a reason when it is invalid.
    static bool fromJson(const QJsonObject &json, Fault *fault, QString *error);

    void add(const Fault &fault);
    // The first matching fault, with one use taken off; nothing when none matches.
    std::optional<Fault> take(const QString &server, const QString &path, bool dataRequest);
    QJsonArray toJson() const;
    void clear();

private:
    static bool matches(const Fault &fault, const QString &server, const QString &path,
                        bool dataRequest);

    mutable std::mutex mutex;
    QList<Fault> faults;
};
