#pragma once
#include <QMetaType>
#include <QString>

// One alert, copied by value.
struct alert_info
{
    QString alertid;
    QString initid; // identity of this alert instance
    int messagetype = 0;
    QString clientid;
    QString clientname;
    QString message;
    QString confbridge;
    QString reserved;
    QString sitename;
    QString locationid;
    QString locationname;
    QString alertgroupid;
    QString alertgroupname;
    bool chat = false;
    QString time; // as received
};
Q_DECLARE_METATYPE(alert_info)
