#pragma once
// Refresh and access tickets issued by the web API. Thread-safe: the API
// listener's worker threads and the control interface share it.
#include <QHash>
#include <QString>
#include <mutex>

class TicketStore
{
public:
    enum class Kind { None, Refresh, Access };
    struct Check
    {
        Kind kind = Kind::None; // what the ticket was issued as, None when unknown
        bool valid = false;     // known and not expired
        QString username;
        QString clientId;
    };

    TicketStore(qint64 accessLifetimeMs, qint64 refreshLifetimeMs);

    QString issueRefresh(const QString &username, const QString &clientId);
    QString issueAccess(const QString &username, const QString &clientId);
    Check check(const QString &ticket) const;

    void setAccessLifetimeMs(qint64 ms);
    void setRefreshLifetimeMs(qint64 ms);
    qint64 accessLifetimeMs() const;
    qint64 refreshLifetimeMs() const;
    void expireAccessTickets();
    void expireRefreshTickets();

private:
    struct Ticket
    {
        Kind kind;
        QString username;
        QString clientId;
        qint64 expiresAt; // ms since epoch; 0 never
    };
    QString issue(Kind kind, const QString &username, const QString &clientId, qint64 lifetimeMs);
    void expireAll(Kind kind);

    mutable std::mutex mutex;
    QHash<QString, Ticket> tickets;
    qint64 accessLifetime;
    qint64 refreshLifetime;
};
