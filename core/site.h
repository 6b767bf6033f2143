#pragma once
#include <QMetaType>
#include <QString>

// A site of the organisation and the client handler that serves it.
struct site
{
    QString id;
    QString name;
    QString jclih; // host, a colon and the port
};
Q_DECLARE_METATYPE(site)
