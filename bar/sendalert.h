#pragma once
#include "core/alert_group.h"
#include <QDialog>
#include <QPixmap>
#include <QString>

class Ui_sendalert;
class QLabel;
class QTextCursor;

// The dialog in which a user raises an alert of one group: an optional
// message of at most 115 characters, the current location with a button to
// change it, SEND, and then whether the alert went through. Each opening
// makes a new dialog; closing it deletes it, and its destroyed() tells the
// opener.
class sendalert : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MaxMessageLength = 115;
    // The largest pixel sizes of the title and of the location line; both
    // shrink until their text fits.
    static constexpr int TitlePixelSize = 30;
    static constexpr int LocationPixelSize = 14;

    // The pages of the form's stack.
    enum Page { PrepSend, Sending, AlertReceived, AlertError, AlertNotValid };

    sendalert(QWidget *parent, alert_group group, QPixmap icon);
    ~sendalert() override;

    QString getGroupID() const;
    QString detailText() const;

signals:
    // The user asks to change the location.
    void RequestSetLoc();

public slots:
    void send();
    void on_btnSend_clicked();
    void setReceived();
    void setFailed();
    void dismiss();
    void invalidAlertGroup();
    void resetLocation();
    void on_txtDetails_cursorPositionChanged();

protected:
    // Escape and the window's close end the dialog as its close buttons do.
    void reject() override;

private:
    bool showsSuccess() const;
    void connectWidgets();
    void trimMessage();
    // Removes at least `count` characters up to `position`, as many as there are.
    static void removeBefore(QTextCursor &cursor, int position, int count);

    Ui_sendalert *ui;
    alert_group group;
};
