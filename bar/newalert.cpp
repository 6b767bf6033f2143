// MainWindow: a click on an alert button opens the send-alert dialog, or
// quick-sends the alert of a silent group.
#include "bar/sendalert.h"
#include "bar/sendalertinfo.h"
#include "comms/apicalls.h"
#include "core/log.h"
#include "core/svar.h"
#include "session/MainWindow.h"
#include "settings/hidpi.h"

QPointer<sendalert> newalert;

void MainWindow::newAlert(QString alertgroupid)
{
    if (newAlertOpen)
        return;
    const alert_group *group = nullptr;
    for (const alert_group &g : qAsConst(svar::groups)) {
        if (g.id == alertgroupid) {
            group = &g;
            break;
        }
    }
    if (!group)
        return;
    if (group->silent) {
        quickSend(*group);
        return;
    }
    const QPixmap icon(cacheDir + group->icon);
    if (icon.isNull())
        jlog() << "Unable to load image";
    newAlertOpen = true;
    newalert = new sendalert(this, *group, icon);
    newalert->move(positionRelative(newalert->width(), newalert->height()));
    connect(newalert, &QObject::destroyed, this, &MainWindow::newAlertClosed);
    connect(newalert, &sendalert::RequestSetLoc, this, &MainWindow::setLocation);
    newalert->show();
}

// The second click on an armed silent group sends its alert at once; the
// status dot turns red for one blink, or stays red when it failed.
void MainWindow::quickSend(const alert_group &group)
{
    if (!control->quickSend().click(group.id))
        return;
    jlog() << "Quick send of a silent alert" << group.name;
    const bool sent = svar::api->c_sendAlert(outgoingAlert(group, QString()));
    control->quickSend().sent(sent);
    ui->blinkingDot->setPixmap(hidpi::pixmap(QStringLiteral(":/icons/redDot.png")));
    if (sent)
        return;
    // The red dot stays until the next send goes through, or for a while.
    jwarn() << "Quick send failed: the alert of" << group.name << "was not sent";
    ui->blinkingDot->show();
}

// The dialog's connections go with it.
void MainWindow::newAlertClosed()
{
    newAlertOpen = false;
}

void MainWindow::showNewLocationInDialog()
{
    if (newAlertOpen && newalert)
        newalert->resetLocation();
}

// The bar was rebuilt: the open dialog's group may be gone.
void MainWindow::checkOpenAlertGroup()
{
    if (!newAlertOpen || !newalert)
        return;
    jlog() << "Testing for an invalid alert group being sent";
    const QString id = newalert->getGroupID();
    for (const alert_group &g : qAsConst(svar::groups)) {
        jlog() << "Testing group" << g.name;
        if (g.id == id) {
            jlog() << "Group found";
            return;
        }
    }
    newalert->invalidAlertGroup();
}
