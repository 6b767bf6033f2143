#pragma once
#include <QString>

// The refresh ticket of the automatic login ("u_rt"). It lives in the
// credential store, never among the plain preferences; a plain entry left
// there by an older client is still read once and then moved, or dropped
// when the store already holds a ticket.
namespace refreshticket {

QString load();
// Stores the ticket; an empty ticket removes it.
void save(const QString &ticket);

} // namespace refreshticket
