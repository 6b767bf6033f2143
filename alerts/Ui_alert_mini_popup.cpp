#include "alerts/Ui_alert_mini_popup.h"
#include "settings/uifont.h"
#include <QWidget>

namespace {

constexpr int SenderGap = 6; // at least, between "Message from:" and the sender

} // namespace

void Ui_alert_mini_popup::setupUi(QWidget *popup)
{
    popup->setObjectName(QStringLiteral("alert_mini_popup"));
    popup->resize(300, 40);
    popup->setWindowTitle(QStringLiteral("Alert"));
    popup->setStyleSheet(QStringLiteral("background-color:rgb(255, 225, 6)"));

    // The first line's two labels share font and bottom edge, so their
    // texts stand on one baseline.
    const QFont firstLine = uifont::arial(14, true);
    messageFromLabel = new QLabel(popup);
    messageFromLabel->setObjectName(QStringLiteral("messageFromLabel"));
    messageFromLabel->setGeometry(0, 0, 301, 21);
    messageFromLabel->setFont(firstLine);
    messageFromLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    messageFromLabel->setTextFormat(Qt::PlainText);
    messageFromLabel->setText(QStringLiteral("Message from:"));

    clientName = new QLabel(popup);
    clientName->setObjectName(QStringLiteral("clientName"));
    // Right of "Message from:" also in a face wider than Arial.
    const int left
        = qMax(110, messageFromLabel->fontMetrics().horizontalAdvance(messageFromLabel->text())
                        + SenderGap);
    clientName->setGeometry(left, 1, 291 - left, 20);
    clientName->setFont(firstLine);
    clientName->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    clientName->setTextFormat(Qt::PlainText);
    clientName->setText(QStringLiteral("Client Name"));

    label_2 = new QLabel(popup);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(0, 20, 161, 20);
    label_2->setFont(uifont::arial(12));
    label_2->setText(QStringLiteral("Click this popup to view"));
}
