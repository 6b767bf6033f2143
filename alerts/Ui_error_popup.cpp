#include "alerts/Ui_error_popup.h"
#include "settings/dialogstyle.h"
#include <QDialog>

namespace {

QFont arial(int pixels, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

void Ui_error_popup::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("error_popup"));
    dialog->resize(240, 140);
    dialog->setWindowTitle(QStringLiteral("Connection Lost"));
    dialog->setStyleSheet(dialogstyle::windowSheet());

    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(5, 5, 230, 130);
    frame->setStyleSheet(dialogstyle::frameSheet());

    label = new QLabel(frame);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(10, 10, 271, 31);
    label->setFont(arial(18, true));
    label->setStyleSheet(QStringLiteral("color: red;"));
    label->setText(QStringLiteral("Connection Lost"));

    label_2 = new QLabel(frame);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(10, 40, 221, 51);
    label_2->setFont(arial(12, false));
    label_2->setWordWrap(true);
    label_2->setTextFormat(Qt::RichText);
    label_2->setText(
        QStringLiteral("<b>Jorvessen can't connect to the server.</b><br><br>Reason:"));

    lblErrorCode = new QLabel(frame);
    lblErrorCode->setObjectName(QStringLiteral("lblErrorCode"));
    // Two wrapped lines inside the frame: socket error texts are long and
    // a reason cut off at the frame's edge tells the user nothing.
    lblErrorCode->setGeometry(61, 70, 165, 30);
    lblErrorCode->setWordWrap(true);
    lblErrorCode->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblErrorCode->setFont(arial(12, false));
    lblErrorCode->setTextFormat(Qt::PlainText);
    lblErrorCode->setText(QStringLiteral("[Reason name here]"));

    pushButton = new QPushButton(frame);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setGeometry(150, 100, 81, 21);
    pushButton->setFlat(true);
    pushButton->setText(QStringLiteral("DISMISS"));
}
