#pragma once
#include "core/alert_info.h"
#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QString>

class Ui_alert_popup;
class QMouseEvent;
class QTimer;

// The full presentation of one alert: the group's icon and name, who raised
// it where and when with which message, a frame in the group's colour that
// can flash, and the chat area for alerts that carry a chat. The creator
// moves and shows it; dismiss() announces destroyed() and takes the window
// down for good.
class alert_popup : public QDialog
{
    Q_OBJECT
public:
    static constexpr int FlashIntervalMs = 500;
    static constexpr int HeightWithoutChat = 230;

    // `old`: the alert is replayed from the offline-alert file (shown as
    // having happened earlier, never flashing). `noFlash`: a live alert that
    // must not flash.
    alert_popup(QWidget *parent, alert_info alert, QPixmap icon, bool old, bool noFlash);
    ~alert_popup() override;

    int flashInterval() const;
    // Takes effect at once on a flashing popup; never starts the flashing.
    void setFlashInterval(int ms);
    bool isFlashing() const;

    // The alert's text as HTML; every field the server gave is escaped.
    static QString alertText(const alert_info &alert);
    // #RRGGBB of the icon's pixel at (8, half its height); "#000000" when
    // the icon has no such pixel.
    static QString colourOf(const QPixmap &icon);

public slots:
    void dismiss();
    void on_dismissButton_clicked();
    void finishDismiss();
    void lightBackground(bool state);
    void flasherTimerTick();
    void tryStopFlashing();
    void on_AlertBox_cursorPositionChanged();
    void closeChat();
    void endPubnub();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // A press on any part of the popup stops the flashing, also where a
    // child widget takes the press for itself.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Escape goes the way of the close button, so the popup's end is
    // announced like every other.
    void reject() override;

private:
    void fitTitle();
    void hideChatArea();

    Ui_alert_popup *ui;
    alert_info alert;
    QTimer *flasher = nullptr;
    bool lit = false;
    bool ready = false;
    bool dismissed = false;
    QString alertColour;
    QPoint dragOffset;
    QString conversation;
    bool chatDisposed = false;
};
