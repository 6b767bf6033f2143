/*
 * Joins a chosen site and location into one text and splits it back by position, so both
 * directions must keep the same field order.
 */
#include "core/locationtext.h"
#include <QStringList>

namespace locationtext {

namespace {
const QChar Separator = QLatin1Char('~');
}

QString encode(const site &s, const location &l)
{
    return QStringList{s.id, s.name, l.id, l.name}.join(Separator);
}

bool decode(const QString &text, site &s, location &l)
{
    const QStringList fields = text.split(Separator);
    // Checked before the first assignment, so a refused text leaves both structures untouched.
    if (fields.size() < 4)
        return false;
    s.id = fields.at(0);
    s.name = fields.at(1);
    l.id = fields.at(2);
    l.name = fields.at(3);
    l.siteid = s.id;
    return true;
}

int fieldCount(const QString &text) { return text.split(Separator).size(); }

} // namespace locationtext
