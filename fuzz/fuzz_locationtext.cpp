// The stored location text (site id, site name, location id and location
// name joined by "~"): any text decodes without harm, a text of four or more
// fields gives back its first four when encoded again, and four fields
// without a "~" of their own come back from their text unchanged.
//
// The input is the stored text; when it holds a line break, the part after
// it is four fields for the round trip, one a line.
#include "core/locationtext.h"
#include "fuzzsupport.h"
#include <QStringList>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(fuzzsupport::bytes(data, size));
    const QString stored = input.section(QLatin1Char('\n'), 0, 0);
    site s;
    location l;
    const bool read = locationtext::decode(stored, s, l);
    fuzzsupport::check(read == (locationtext::fieldCount(stored) >= 4),
                       "a stored location is read with fewer than four fields");
    if (read) {
        fuzzsupport::check(l.siteid == s.id, "a stored location names another site");
        fuzzsupport::check(locationtext::encode(s, l) == stored.section(QLatin1Char('~'), 0, 3),
                           "a stored location changes when written again");
    }

    const QStringList fields = input.section(QLatin1Char('\n'), 1).split(QLatin1Char('\n'));
    if (fields.size() != 4 || input.section(QLatin1Char('\n'), 1).contains(QLatin1Char('~')))
        return 0;
    const site chosenSite {fields[0], fields[1], QString()};
    const location chosenLocation {fields[2], fields[3], fields[0]};
    site back;
    location backLocation;
    fuzzsupport::check(
        locationtext::decode(locationtext::encode(chosenSite, chosenLocation), back, backLocation)
            && back.id == chosenSite.id && back.name == chosenSite.name
            && backLocation.id == chosenLocation.id && backLocation.name == chosenLocation.name
            && backLocation.siteid == chosenSite.id,
        "a chosen location does not come back from its stored text");
    return 0;
}
