/*
 * Moves the automatic login's ticket between the credential store, the plain preferences and the
 * web API client. Both useStored and rememberCurrent go through load and save, so each use also
 * clears up a plain entry where it can.
 */
#include "platform/refreshticket.h"
#include "comms/apicalls.h"
#include "core/svar.h"
#include "platform/credentialstore.h"

namespace refreshticket {

QString load()
{
    CredentialStore &store = CredentialStore::instance();
    const QString stored = store.read(uset::refreshticket);
    const bool plainLeft = svar::np_us.contains(uset::refreshticket);
    if (!stored.isEmpty()) {
        // The store's ticket counts; a plain one beside it only lies there
        // in the clear.
        if (plainLeft && store.available())
            svar::np_us.remove(uset::refreshticket);
        return stored;
    }
    if (!plainLeft)
        return stored;
    const QString plain = svar::np_us.text(uset::refreshticket);
    store.write(uset::refreshticket, plain);
    // The plain entry goes only after the write and only if the store is available; otherwise it
    // stays, and the next load can still find it.
    if (store.available())
        svar::np_us.remove(uset::refreshticket);
    return plain;
}

void save(const QString &ticket)
{
    CredentialStore &store = CredentialStore::instance();
    // Removed even when the ticket is empty: a plain entry left behind would be picked up by the
    // next load and bring the old ticket back.
    svar::np_us.remove(uset::refreshticket);
    if (ticket.isEmpty())
        store.remove(uset::refreshticket);
    else
        store.write(uset::refreshticket, ticket);
}

bool useStored()
{
    const QString ticket = load();
    if (ticket.isEmpty())
        return false;
    svar::api->refreshTicket = ticket;
    return true;
}

void rememberCurrent()
{
    save(svar::api->refreshTicket);
}

} // namespace refreshticket
