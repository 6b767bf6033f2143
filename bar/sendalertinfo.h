#pragma once
// The alert a user raises, as the send-alert dialog and the quick send of
// silent groups post it to the web API.
#include "core/alert_group.h"
#include "core/alert_info.h"
#include <QDateTime>
#include <QString>

// The message sent when the user adds none.
extern const QString NoDetailsMessage;

// An alert of `group` from this client at the current location, carrying
// `message` (NoDetailsMessage when empty) and `now` as local date and time
// in Qt's text date format. Every other field stays empty, 0 or false.
alert_info outgoingAlert(const alert_group &group, const QString &message,
                         const QDateTime &now = QDateTime::currentDateTime());
