#pragma once
#include <QString>

// Update information of the system record.
struct updatedata
{
    bool autoUpdate = false;
    bool updateAvailable = false;
    QString macurl;
    QString machash;
    QString currentclientversion;
    bool promptShown = false;
    bool promptPending = false;
};
