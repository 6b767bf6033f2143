#include "core/alerttime.h"
#include <QLocale>

namespace alerttime {

QDateTime parse(const QString &time)
{
    const QDateTime iso = QDateTime::fromString(time, Qt::ISODate);
    if (iso.isValid())
        return iso;
    return QDateTime::fromString(time.simplified(), Qt::TextDate);
}

QString display(const QString &time)
{
    const QDateTime when = parse(time);
    if (!when.isValid())
        return QString();
    // The C locale: "AM" and "PM" whatever the user's language.
    return QLocale::c().toString(when.toLocalTime(), QStringLiteral("MM/dd/yy hh:mm AP"));
}

} // namespace alerttime
