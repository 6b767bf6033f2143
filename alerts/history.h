#pragma once
#include "core/alert_info.h"
#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QString>

class Ui_history;
class QMouseEvent;

// The "Active Alerts" window: the first five alerts of the list it is given,
// one per slot, each with its group's icon and name, the sender, the time
// and a button that shows the alert again. The window only changes through
// populate; it can be dragged anywhere and is deleted when closed, which
// destroyed() announces.
class history : public QDialog
{
    Q_OBJECT
public:
    static constexpr int SlotCount = 5;

    explicit history(QWidget *parent);
    ~history() override;

    // "MM/dd/yy hh:mm AP" in local time of an alert's time text; empty when
    // it names no moment.
    static QString reformatTime(const QString &time);

signals:
    // A detail button was pressed: the slot's alert, to be shown again.
    void oldAlert(alert_info oldalert);

public slots:
    void populate(QList<alert_info> alerts);

private slots:
    QPixmap loadIcon(QString groupID);
    void on_e1_detail_clicked();
    void on_e2_detail_clicked();
    void on_e3_detail_clicked();
    void on_e4_detail_clicked();
    void on_e5_detail_clicked();
    void on_pushButton_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Escape goes the way of the close button.
    void reject() override;

private:
    void fillSlot(int index, const alert_info &alert);
    void clearSlot(int index);

    Ui_history *ui;
    QPoint dragPosition;
    QString cacheDir;
    // The alert shown in each slot, for its detail button.
    alert_info records[SlotCount];
};
