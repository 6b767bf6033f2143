/*
 * Copies up to five alerts into fixed slots and keeps, beside what each slot shows, the whole
 * alert in `records` under the same index. populate rewrites every slot on each call, so nothing
 * of an earlier list survives. A detail button emits the record of its own slot, and the close
 * button and Escape both end in on_pushButton_clicked, which schedules the deletion.
 */
#include "alerts/history.h"
#include "alerts/Ui_history.h"
#include "alerts/groupicon.h"
#include "core/alerttime.h"
#include "core/log.h"
#include "core/paths.h"
#include "settings/dialogstyle.h"
#include <QMouseEvent>

history::history(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_history)
    , cacheDir(paths::cacheDirectory())
{
    dialogstyle::makeFloating(this);
    ui->setupUi(this);
    connect(ui->pushButton, &QPushButton::clicked, this, &history::on_pushButton_clicked);
    // The button's place in eventSlots must match the index its handler reads from `records`:
    // eventSlots[0] goes with records[0].
    connect(ui->eventSlots[0].detail, &QPushButton::clicked, this, &history::on_e1_detail_clicked);
    connect(ui->eventSlots[1].detail, &QPushButton::clicked, this, &history::on_e2_detail_clicked);
    connect(ui->eventSlots[2].detail, &QPushButton::clicked, this, &history::on_e3_detail_clicked);
    connect(ui->eventSlots[3].detail, &QPushButton::clicked, this, &history::on_e4_detail_clicked);
    connect(ui->eventSlots[4].detail, &QPushButton::clicked, this, &history::on_e5_detail_clicked);
}

history::~history()
{
    delete ui;
}

void history::populate(QList<alert_info> alerts)
{
    for (const alert_info &alert : alerts)
        jlog() << "History alert" << alert.initid;
    // Two alerts fill slots 0 and 1 and clear 2 to 4; of seven, the last two are not shown.
    for (int i = 0; i < SlotCount; ++i) {
        if (i < alerts.size())
            fillSlot(i, alerts.at(i));
        else
            clearSlot(i);
    }
}

void history::fillSlot(int index, const alert_info &alert)
{
    Ui_history::EventSlot &slot = ui->eventSlots[index];
    slot.type->setText(alert.alertgroupname);
    slot.client->setText(alert.clientname);
    slot.time->setText(reformatTime(alert.time));
    slot.detail->setEnabled(true);
    slot.icon->setPixmap(loadIcon(alert.alertgroupid));
    records[index] = alert;
}

void history::clearSlot(int index)
{
    Ui_history::EventSlot &slot = ui->eventSlots[index];
    for (QLabel *label : {slot.type, slot.client, slot.time})
        label->setText(QStringLiteral("-"));
    // Disabled, so that a click cannot send out the blank record stored below.
    slot.detail->setEnabled(false);
    slot.icon->clear();
    records[index] = alert_info();
}

QPixmap history::loadIcon(QString groupID)
{
    return groupicon::load(groupID, cacheDir);
}

QString history::reformatTime(const QString &time)
{
    return alerttime::display(time);
}

void history::on_e1_detail_clicked()
{
    emit oldAlert(records[0]);
}

void history::on_e2_detail_clicked()
{
    emit oldAlert(records[1]);
}

void history::on_e3_detail_clicked()
{
    emit oldAlert(records[2]);
}

void history::on_e4_detail_clicked()
{
    emit oldAlert(records[3]);
}

void history::on_e5_detail_clicked()
{
    emit oldAlert(records[4]);
}

void history::on_pushButton_clicked()
{
    // Deleted, not only hidden: its destroyed() tells the main window it
    // has gone, and opening it again does not pile up windows.
    hide();
    deleteLater();
}

void history::reject()
{
    // QDialog's own reject does not go through the deletion above, and a window merely hidden
    // still counts as open for HistoryOpener.
    on_pushButton_clicked();
}

void history::mousePressEvent(QMouseEvent *event)
{
    dragPosition = event->pos();
}

void history::mouseMoveEvent(QMouseEvent *event)
{
    // Keeps the grabbed point under the cursor: grabbed at (10, 5) with the cursor now at (210,
    // 105) on the screen, the window moves to (200, 100).
    move(event->globalPos() - dragPosition);
}
