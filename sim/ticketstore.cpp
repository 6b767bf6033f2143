/*
 * Issues random ticket strings and tells whether a given one is known and still valid. Each ticket
 * is stored in a hash with an absolute expiry time worked out at issue, so a changed lifetime
 * affects later tickets only. Nothing is removed: an expired ticket is still found, just not
 * valid. Every public method runs under the mutex, which is not recursive, so the private `issue`
 * relies on its caller holding it and must not lock again.
 */
#include "ticketstore.h"
#include <QDateTime>
#include <openssl/rand.h>

static QString randomHex(int bytes)
{
    QByteArray raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), bytes);
    // Each byte becomes two hex digits, so 20 bytes give 40 characters.
    return QString::fromLatin1(raw.toHex());
}

TicketStore::TicketStore(qint64 accessLifetimeMs, qint64 refreshLifetimeMs)
    : accessLifetime(accessLifetimeMs)
    , refreshLifetime(refreshLifetimeMs)
{
}

QString TicketStore::issueRefresh(const QString &username, const QString &clientId)
{
    std::lock_guard<std::mutex> lock(mutex);
    return issue(Kind::Refresh, username, clientId, refreshLifetime);
}

QString TicketStore::issueAccess(const QString &username, const QString &clientId)
{
    std::lock_guard<std::mutex> lock(mutex);
    return issue(Kind::Access, username, clientId, accessLifetime);
}

QString TicketStore::issue(Kind kind, const QString &username, const QString &clientId,
                           qint64 lifetimeMs)
{
    const QString ticket
        = (kind == Kind::Refresh ? QStringLiteral("rt-") : QStringLiteral("at-")) + randomHex(20);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A lifetime of 0 means "never" for refresh tickets and "already
    // expired" for access tickets, so tests can get a ticket that fails.
    qint64 expires = 0;
    // A negative lifetime acts like 0 in both branches.
    if (kind == Kind::Access)
        expires = now + qMax<qint64>(lifetimeMs, 0);
    else if (lifetimeMs > 0)
        expires = now + lifetimeMs;
    tickets.insert(ticket, {kind, username, clientId, expires});
    return ticket;
}

TicketStore::Check TicketStore::check(const QString &ticket) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // The default answer, kind None and not valid, is what an unknown ticket gets.
    Check result;
    const auto it = tickets.constFind(ticket);
    if (it == tickets.constEnd())
        return result;
    // Kind and owner are filled in for expired tickets too, so a caller can tell expired from
    // unknown.
    result.kind = it->kind;
    result.username = it->username;
    result.clientId = it->clientId;
    // The comparison is strict, so an access ticket issued with lifetime 0 fails even within the
    // same millisecond.
    result.valid = it->expiresAt == 0 || QDateTime::currentMSecsSinceEpoch() < it->expiresAt;
    return result;
}

void TicketStore::setAccessLifetimeMs(qint64 ms)
{
    std::lock_guard<std::mutex> lock(mutex);
    accessLifetime = ms;
}

void TicketStore::setRefreshLifetimeMs(qint64 ms)
{
    std::lock_guard<std::mutex> lock(mutex);
    refreshLifetime = ms;
}

qint64 TicketStore::accessLifetimeMs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return accessLifetime;
}

qint64 TicketStore::refreshLifetimeMs() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return refreshLifetime;
}

void TicketStore::expireAccessTickets()
{
    expireAll(Kind::Access);
}
void TicketStore::expireRefreshTickets()
{
    expireAll(Kind::Refresh);
}

void TicketStore::expireAll(Kind kind)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A time just gone by, not 0, because 0 would make the tickets valid for ever.
    const qint64 past = QDateTime::currentMSecsSinceEpoch() - 1;
    for (Ticket &t : tickets) {
        if (t.kind == kind)
            t.expiresAt = past;
    }
}
