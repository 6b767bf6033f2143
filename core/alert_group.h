#pragma once
#include <QMetaType>
#include <QString>

// One alert button of the bar.
struct alert_group
{
    QString id;
    QString name;
    QString icon;  // file name under the web server's /icons64x64/
    QString audio; // file name under /clientaudio/, may be empty
    bool silent = false;
    bool receiveonly = false;
    QString reserved1;
    QString reserved2;
};
Q_DECLARE_METATYPE(alert_group)
