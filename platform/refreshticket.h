#pragma once
#include <QString>

// The refresh ticket of the automatic login ("u_rt"). It lives in the
// credential store, never among the plain preferences; a plain entry left
// there by an older client is still read once and then moved, or dropped
// when the store already holds a ticket. These functions are the only ones
// that hand the ticket between the store and the web API client.
namespace refreshticket {

QString load();
// Stores the ticket; an empty ticket removes it.
void save(const QString &ticket);
// Gives the stored ticket to the web API client for an automatic login;
// false when none is stored.
bool useStored();
// Keeps the web API client's current ticket for the next automatic login.
void rememberCurrent();

} // namespace refreshticket
