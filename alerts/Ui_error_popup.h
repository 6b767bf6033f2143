#pragma once
#include <QFrame>
#include <QLabel>
#include <QPushButton>

class QDialog;

// The error popup's form: a framed notice "Connection Lost" with the
// reason and a DISMISS button.
class Ui_error_popup
{
public:
    QFrame *frame = nullptr;
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *lblErrorCode = nullptr;
    QPushButton *pushButton = nullptr;

    void setupUi(QDialog *dialog);

private:
    void placeReason();
};
