/*
 * Shows a small frameless notice and turns the first mouse press, Return, Enter or Space into a
 * single signal to its listeners. Both kinds of input run through act(), which emits
 * MiniAlertClosed, or destroyed() after messageOnly, then closes the popup and schedules its
 * deletion.
 */
#include "alerts/alert_mini_popup.h"
#include "alerts/Ui_alert_mini_popup.h"
#include "alerts/announcement.h"
#include "core/log.h"
#include <QKeyEvent>

alert_mini_popup::alert_mini_popup(QWidget *parent, alert_info alert)
    : QWidget(parent)
    , ui(new Ui_alert_mini_popup)
    , info(alert)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ui->setupUi(this);
    setFocusPolicy(Qt::StrongFocus);
    ui->clientName->setText(info.clientname);
}

alert_mini_popup::~alert_mini_popup()
{
    delete ui;
}

void alert_mini_popup::messageOnly(QString message)
{
    MessageOnly = true;
    ui->messageFromLabel->setText(message);
    ui->clientName->hide();
}

void alert_mini_popup::mousePressEvent(QMouseEvent *)
{
    act();
}

void alert_mini_popup::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: act(); break;
    default: QWidget::keyPressEvent(event); break;
    }
}

void alert_mini_popup::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // messageOnly has to be called before the first show; otherwise the notice is announced as an
    // alert.
    if (MessageOnly || announced)
        return;
    announced = true;
    announcement::alert(this, info);
}

void alert_mini_popup::act()
{
    // deleteLater frees the popup only once control is back in the event loop, so a second press
    // can still arrive before that.
    if (clicked)
        return;
    clicked = true;
    if (MessageOnly) {
        emit destroyed();
        // The listeners have had their one notice; the object's real end
        // must not announce it a second time.
        disconnect(this, &QObject::destroyed, nullptr, nullptr);
    } else {
        jlog() << "Mini alert closed!";
        emit MiniAlertClosed(info, false);
    }
    close();
    deleteLater();
}
