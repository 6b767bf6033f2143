/*
 * Fills an alert from the caller's group, text and time, plus the client and location that svar
 * holds at the moment of the call.
 */
#include "bar/sendalertinfo.h"
#include "core/svar.h"

const QString NoDetailsMessage = QStringLiteral("No additional details were provided.");

alert_info outgoingAlert(const alert_group &group, const QString &message, const QDateTime &now)
{
    alert_info alert;
    alert.clientid = svar::cid;
    alert.clientname = svar::cname;
    // A null message counts as empty too, but one of spaces only does not and goes out unchanged.
    alert.message = message.isEmpty() ? NoDetailsMessage : message;
    alert.locationid = svar::current_location.id;
    alert.locationname = svar::current_location.name;
    alert.alertgroupid = group.id;
    alert.alertgroupname = group.name;
    alert.time = now.toLocalTime().toString(Qt::TextDate);
    return alert;
}
