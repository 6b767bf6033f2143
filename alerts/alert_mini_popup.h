#pragma once
#include "core/alert_info.h"
#include <QWidget>

class Ui_alert_mini_popup;
class QKeyEvent;
class QMouseEvent;
class QShowEvent;

// The compact notice of an alert beside the bar: names the sender and,
// when clicked, hands its alert back to be shown in full. The same class
// serves as a plain message notice (messageOnly), whose click announces
// destroyed().
class alert_mini_popup : public QWidget
{
    Q_OBJECT
public:
    alert_mini_popup(QWidget *parent, alert_info info);
    ~alert_mini_popup() override;

    bool isMessageOnly() const { return MessageOnly; }

signals:
    void MiniAlertClosed(alert_info info, bool mini);

public slots:
    void messageOnly(QString message);

protected:
    // Any button, anywhere: the popup does its job once and goes.
    void mousePressEvent(QMouseEvent *event) override;
    // Return, Enter or Space: as a click.
    void keyPressEvent(QKeyEvent *event) override;
    // The first show of an alert notice announces it to a screen reader.
    void showEvent(QShowEvent *event) override;

private:
    void act();

    Ui_alert_mini_popup *ui;
    alert_info info;
    bool MessageOnly = false;
    bool clicked = false;
    bool announced = false;
};
