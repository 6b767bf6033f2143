#include "alerts/Ui_alert_mini_popup.h"
#include "settings/uifont.h"
#include <QWidget>

namespace {

constexpr int SenderGap = 6; // at least, between "Message from:" and the sender
constexpr int Margin = 10;   // the dialogs' inner margin, all round
constexpr int Width = 300;
constexpr int FirstLine = 21;
constexpr int SecondLine = 20;

} // namespace

void Ui_alert_mini_popup::setupUi(QWidget *popup)
{
    popup->setObjectName(QStringLiteral("alert_mini_popup"));
    popup->resize(Width, Margin + FirstLine + SecondLine + Margin);
    popup->setWindowTitle(QStringLiteral("Alert"));
    popup->setStyleSheet(QStringLiteral("background-color:rgb(255, 225, 6)"));

    // The first line's two labels share font and bottom edge, so their
    // texts stand on one baseline.
    const QFont firstLine = uifont::arial(14, true);
    messageFromLabel = new QLabel(popup);
    messageFromLabel->setObjectName(QStringLiteral("messageFromLabel"));
    messageFromLabel->setGeometry(Margin, Margin, Width - 2 * Margin, FirstLine);
    messageFromLabel->setFont(firstLine);
    messageFromLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    messageFromLabel->setTextFormat(Qt::PlainText);
    messageFromLabel->setText(QStringLiteral("Message from:"));

    clientName = new QLabel(popup);
    clientName->setObjectName(QStringLiteral("clientName"));
    // Right of "Message from:" also in a face wider than Arial.
    const int left
        = Margin
          + qMax(110, messageFromLabel->fontMetrics().horizontalAdvance(messageFromLabel->text())
                          + SenderGap);
    clientName->setGeometry(left, Margin + 1, Width - Margin - left, FirstLine - 1);
    clientName->setFont(firstLine);
    clientName->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    clientName->setTextFormat(Qt::PlainText);
    clientName->setText(QStringLiteral("Client Name"));

    label_2 = new QLabel(popup);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(Margin, Margin + FirstLine, Width - 2 * Margin, SecondLine);
    label_2->setFont(uifont::arial(12));
    label_2->setText(QStringLiteral("Click this popup to view"));
}
