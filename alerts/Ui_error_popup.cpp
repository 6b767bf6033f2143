#include "alerts/Ui_error_popup.h"
#include "settings/dialogstyle.h"
#include "settings/returnkey.h"
#include "settings/uifont.h"
#include <QDialog>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

namespace {

constexpr int TextPixels = 12;
const QRect ReasonPlace(61, 70, 165, 30); // where the form was drawn to hold it
constexpr int ReasonGap = 4;              // at least, after "Reason:"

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
    label->setFont(uifont::arial(18, true));
    label->setStyleSheet(QStringLiteral("color: red;"));
    label->setText(QStringLiteral("Connection Lost"));

    label_2 = new QLabel(frame);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(10, 40, 210, 51); // kept inside the frame
    label_2->setFont(uifont::arial(TextPixels));
    label_2->setWordWrap(true);
    label_2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_2->setTextFormat(Qt::RichText);
    label_2->setText(
        QStringLiteral("<b>Jorvessen can't connect to the server.</b><br><br>Reason:"));

    lblErrorCode = new QLabel(frame);
    lblErrorCode->setObjectName(QStringLiteral("lblErrorCode"));
    // Two wrapped lines inside the frame: socket error texts are long and
    // a reason cut off at the frame's edge tells the user nothing.
    lblErrorCode->setWordWrap(true);
    lblErrorCode->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblErrorCode->setFont(uifont::arial(TextPixels));
    lblErrorCode->setTextFormat(Qt::PlainText);
    lblErrorCode->setText(QStringLiteral("[Reason name here]"));
    placeReason();

    pushButton = new QPushButton(frame);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setGeometry(150, 100, 81, 21);
    pushButton->setFlat(true);
    pushButton->setText(QStringLiteral("DISMISS"));
    new ReturnKey(dialog);
}

void Ui_error_popup::placeReason()
{
    // The reason stands on the line of "Reason:", wherever the face's line
    // breaks put that line, and label_2 grows to hold all of its lines.
    QTextDocument doc;
    doc.setDefaultFont(label_2->font());
    doc.setDocumentMargin(0);
    doc.setHtml(label_2->text());
    doc.setTextWidth(label_2->width());
    label_2->resize(label_2->width(), qMax(label_2->height(), qCeil(doc.size().height())));
    const QTextBlock block = doc.lastBlock();
    const QTextLine line = block.layout()->lineAt(block.layout()->lineCount() - 1);
    const int top = label_2->y() + qRound(block.layout()->position().y() + line.y());
    const int textEnd = label_2->x() + qCeil(line.naturalTextWidth()) + ReasonGap;
    const int left = qMax(ReasonPlace.x(), textEnd);
    lblErrorCode->setGeometry(left, top, ReasonPlace.right() + 1 - left, ReasonPlace.height());
}
