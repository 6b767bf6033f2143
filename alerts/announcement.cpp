/*
 * Names and describes the popup first and sends the alert event last, so a listener reading the
 * popup finds both texts set.
 */
#include "alerts/announcement.h"
#include <QAccessible>
#include <QWidget>

namespace announcement {

Sink sink = [](QAccessibleEvent *event) { QAccessible::updateAccessibility(event); };

void alert(QWidget *popup, const alert_info &alert)
{
    popup->setAccessibleName(alert.alertgroupname);
    popup->setAccessibleDescription(alert.message);
    QAccessibleEvent event(popup, QAccessible::Alert);
    sink(&event);
}

} // namespace announcement
