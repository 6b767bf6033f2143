#pragma once
#include <QDialog>
#include <QString>

class Ui_error_popup;

// The notice that the connection to the server is lost, with its reason.
// One lives for the whole process (errorPopup); the main window sets the
// reason, shows and hides it; DISMISS only takes the window down.
class error_popup : public QDialog
{
    Q_OBJECT
public:
    error_popup(QWidget *parent, QString reason);
    ~error_popup() override;

public slots:
    void setReason(QString reason);
    void on_pushButton_clicked();

private:
    Ui_error_popup *ui;
};

// The process's one error popup, created by the main window at start-up.
extern error_popup *errorPopup;
