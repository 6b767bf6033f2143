#include "alerts/Ui_alert_mini_popup.h"
#include <QWidget>

void Ui_alert_mini_popup::setupUi(QWidget *popup)
{
    popup->setObjectName(QStringLiteral("alert_mini_popup"));
    popup->resize(300, 40);
    popup->setWindowTitle(QStringLiteral("Alert"));
    popup->setStyleSheet(QStringLiteral("background-color:rgb(255, 225, 6)"));

    messageFromLabel = new QLabel(popup);
    messageFromLabel->setObjectName(QStringLiteral("messageFromLabel"));
    messageFromLabel->setGeometry(0, 0, 301, 21);
    messageFromLabel->setTextFormat(Qt::PlainText);
    messageFromLabel->setText(QStringLiteral("Message from:"));

    clientName = new QLabel(popup);
    clientName->setObjectName(QStringLiteral("clientName"));
    clientName->setGeometry(110, 1, 181, 20);
    clientName->setTextFormat(Qt::PlainText);
    clientName->setText(QStringLiteral("Client Name"));

    label_2 = new QLabel(popup);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(0, 20, 161, 20);
    label_2->setText(QStringLiteral("Click this popup to view"));
}
