#pragma once
#include "core/location.h"
#include "core/site.h"
#include <QString>

// The stored form of a chosen location (keys stat_loc_guid and u_remloc):
// site id, site name, location id and location name joined by "~".
namespace locationtext {

QString encode(const site &s, const location &l);
// Fills the ids and names (and the location's site id); false when the
// text has fewer than four fields.
bool decode(const QString &text, site &s, location &l);
int fieldCount(const QString &text);

} // namespace locationtext
