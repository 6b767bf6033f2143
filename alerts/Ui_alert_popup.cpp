/*
 * Lays out the alert popup at fixed pixel positions without Qt layouts, so a changed size or
 * position means checking its neighbours by hand. setupUi makes the frame first, because
 * setupTitle and setupChat parent their widgets to it, and then fills it from top to bottom. The
 * icon, title and alert text stay empty here; alert_popup fills them once setupUi has returned.
 * Object names matter, as style sheets select the dialog and the frame by them.
 */
#include "alerts/Ui_alert_popup.h"
#include "settings/dialogstyle.h"
#include "settings/hidpi.h"
#include <QDialog>
#include <QIcon>

namespace {

// Sized in pixels to suit the fixed geometry; alert_popup::fitTitle also counts down from
// pixelSize(), which is -1 for a font set in points.
QFont arial(int pixels, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QTextEdit *makeTextBox(QFrame *frame, const char *name, const QRect &rect)
{
    auto *box = new QTextEdit(frame);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(rect);
    box->setReadOnly(true);
    box->setAcceptRichText(true);
    return box;
}

QPushButton *makeFlatButton(QFrame *frame, const char *name, const QRect &rect)
{
    auto *button = new QPushButton(frame);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(rect);
    button->setFlat(true);
    // Return in the reply line must reach only the line's own handler.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

void Ui_alert_popup::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("alert_popup"));
    dialog->resize(550, 470);
    dialog->setWindowTitle(QStringLiteral("Alert"));
    // The id selector keeps the transparency to the dialog itself; a bare background rule would
    // also reach the child widgets.
    dialog->setStyleSheet(QStringLiteral("QDialog#alert_popup { background: transparent; }"));

    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(5, 5, 540, 460);

    setupTitle();

    AlertBox = makeTextBox(frame, "AlertBox", QRect(10, 70, 521, 121));
    AlertBox->setFont(arial(15, false));
    AlertBox->setAccessibleName(QStringLiteral("Alert details"));

    setupChat();

    label_2 = new QLabel(frame);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(20, 420, 101, 31);
    label_2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Geometry comes first: its 101 by 31 pixels are the size asked for the logo.
    label_2->setPixmap(hidpi::pixmap(QStringLiteral(":/icons/logo.png"), label_2->size()));
}

void Ui_alert_popup::setupTitle()
{
    alertIcon = new QLabel(frame);
    alertIcon->setObjectName(QStringLiteral("alertIcon"));
    alertIcon->setGeometry(10, 10, 48, 48);
    alertIcon->setScaledContents(true);

    alertLabel = new QLabel(frame);
    alertLabel->setObjectName(QStringLiteral("alertLabel"));
    alertLabel->setGeometry(70, 10, 451, 51);
    alertLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    alertLabel->setTextFormat(Qt::PlainText);
    // 35 pixels is only the starting size: fitTitle shrinks it while the name is wider than the
    // label's 451 pixels.
    alertLabel->setFont(arial(35, true));

    oldLabel = new QLabel(frame);
    oldLabel->setObjectName(QStringLiteral("oldLabel"));
    oldLabel->setGeometry(70, 0, 371, 31);
    // At the top of its room: centred, its descenders reach into the title.
    oldLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    oldLabel->setTextFormat(Qt::PlainText);
    oldLabel->setFont(arial(17, true));
    oldLabel->setStyleSheet(QStringLiteral("color:#003399;"));
    oldLabel->setText(QStringLiteral("Event happened earlier"));

    // Overlaps the title's right end (x 510 to 520), so it is made after alertLabel: later
    // siblings lie on top and get the clicks.
    dismissButton = makeFlatButton(frame, "dismissButton", QRect(510, 0, 31, 31));
    dismissButton->setIcon(dialogstyle::closeIcon());
    dismissButton->setIconSize(QSize(16, 16));
    dismissButton->setAccessibleName(QStringLiteral("Dismiss"));
}

void Ui_alert_popup::setupChat()
{
    AppendBox = makeTextBox(frame, "AppendBox", QRect(10, 210, 521, 181));
    AppendBox->setAccessibleName(QStringLiteral("Chat"));

    replyTextBox = new QLineEdit(frame);
    replyTextBox->setObjectName(QStringLiteral("replyTextBox"));
    // Starts at y 390, the last pixel row of AppendBox (210 + 181 - 1), so the two boxes meet
    // without a gap.
    replyTextBox->setGeometry(10, 390, 521, 31);
    replyTextBox->setPlaceholderText(QStringLiteral("Type in a response and click Send"));
    replyTextBox->setAccessibleName(QStringLiteral("Reply"));

    replyButton = makeFlatButton(frame, "replyButton", QRect(470, 425, 61, 31));
    replyButton->setText(QStringLiteral("SEND"));
    replyButton->setToolTip(QStringLiteral("Send Reply"));
    // Greyed like every action button once the chat is closed.
    replyButton->setStyleSheet(
        QStringLiteral("QPushButton { color:#538cc6; } QPushButton:disabled { color:#cccccc; }"));
}
