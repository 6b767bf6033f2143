#pragma once
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The small notice opened from "About" in the tray menu: the client's
// version and the file its support log is written to, which a user can
// select and copy for the help desk. Deletes itself when closed (the close
// button or Escape).
class about : public QDialog
{
    Q_OBJECT
public:
    about(QWidget *parent, const QString &logFile);

private:
    void placePath();
    QLabel *label(const char *name, const QRect &geometry, const QFont &font, const QString &text);

    QFrame *frame;
    QLabel *lblTitle;
    QLabel *lblVersion;
    QLabel *lblLogCaption;
    QLabel *lblLogFile;
    QPushButton *btnClose;
};
