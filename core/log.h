#pragma once
// One way to log for the whole client: Qt's debug stream, without quotes
// around texts, values separated by blanks. Never pass a secret to these.
#include <QDebug>

inline QDebug jlog()
{
    return qDebug().noquote();
}
inline QDebug jwarn()
{
    return qWarning().noquote();
}
