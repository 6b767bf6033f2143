#pragma once
#include <QDialog>

// Placeholder of the settings dialog until its cards land.
class settings : public QDialog
{
    Q_OBJECT
public:
    settings(QWidget *parent, int card);
    void removeLoggedInOptions() {}
signals:
    void RequestExit(bool failure);
};
