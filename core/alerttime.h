#pragma once
#include <QDateTime>
#include <QString>

// The time of an alert as its text arrives: ISO 8601 in the server's lists
// of active alerts, Qt's text date ("Thu Mar 7 14:05:00 2019", local time)
// where a client posted it, as this one does.
namespace alerttime {

// The moment the text names; invalid when it is in neither form.
QDateTime parse(const QString &time);
// "MM/dd/yy hh:mm AP" in local time; empty when the text names no moment.
QString display(const QString &time);

} // namespace alerttime
