#pragma once
#include <QMetaType>
#include <QString>

// A location inside a site.
struct location
{
    QString id;
    QString name;
    QString siteid;
};
Q_DECLARE_METATYPE(location)
