#pragma once
#include <QLabel>

class QWidget;

// The mini popup's form: who sent the alert, and how to open it.
class Ui_alert_mini_popup
{
public:
    QLabel *messageFromLabel = nullptr;
    QLabel *clientName = nullptr;
    QLabel *label_2 = nullptr;

    void setupUi(QWidget *popup);
};
