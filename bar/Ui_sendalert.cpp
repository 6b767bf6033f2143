#include "bar/Ui_sendalert.h"
#include "settings/dialogstyle.h"
#include "settings/returnkey.h"
#include <QDialog>
#include <QIcon>

namespace {

// Where a page's message sits, and its CLOSE button below it at the place
// of SEND on the first page.
const QRect MessageArea(0, 0, 381, 105);
const QRect CloseButton(310, 110, 71, 31);

QFont arial(int pixels, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QLabel *makeMessage(QWidget *page, const char *name, const QRect &rect, const QFont &font)
{
    auto *label = new QLabel(page);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(rect);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true); // a wider face than the layout's wraps rather than loses text
    label->setFont(font);
    return label;
}

// The dialog's action buttons carry a larger text than the cards'.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QRect &rect)
{
    QPushButton *button = dialogstyle::makeButton(parent, name, text, rect);
    button->setFont(arial(16, true));
    return button;
}

} // namespace

void Ui_sendalert::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("sendalert"));
    dialog->resize(410, 210);
    dialog->setStyleSheet(dialogstyle::windowSheet());
    dialog->setAccessibleName(QStringLiteral("Send alert"));

    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(5, 5, 400, 200);
    // The dialogs' shared look, with this dialog's larger button text.
    frame->setStyleSheet(dialogstyle::frameSheet()
                         + QStringLiteral("QPushButton { font-size: 16px; }"));

    setupHeader();

    alertDetail = new QStackedWidget(frame);
    alertDetail->setObjectName(QStringLiteral("alertDetail"));
    alertDetail->setGeometry(10, 40, 381, 151);
    setupPrepSendPage();
    setupSendingPage();
    setupReceivedPage();
    setupErrorPage();
    setupNotValidPage();
    alertDetail->setCurrentIndex(0);
    setupCloseButton();
    new ReturnKey(dialog);
}

QWidget *Ui_sendalert::addPage(const char *name)
{
    return dialogstyle::addPage(alertDetail, name);
}

void Ui_sendalert::setupHeader()
{
    alerticon = new QLabel(frame);
    alerticon->setObjectName(QStringLiteral("alerticon"));
    alerticon->setGeometry(10, 10, 32, 32);
    alerticon->setScaledContents(true);

    alertLabel = new QLabel(frame);
    alertLabel->setObjectName(QStringLiteral("alertLabel"));
    alertLabel->setGeometry(50, 12, 301, 28);
    // The group's name comes from the server: shown as it is, never as markup.
    alertLabel->setTextFormat(Qt::PlainText);
    alertLabel->setStyleSheet(QStringLiteral("color:#444444;"));
    alertLabel->setFont(arial(30, true));
}

// Made after the pages, so that it lies above them and comes last in the
// tab order: the dialog opens in the message.
void Ui_sendalert::setupCloseButton()
{
    cancelHighlight = new QFrame(frame);
    cancelHighlight->setObjectName(QStringLiteral("cancelHighlight"));
    cancelHighlight->setGeometry(370, 0, 31, 31);

    btnCancel = makeButton(cancelHighlight, "btnCancel", QString(), QRect(0, 0, 31, 31));
    btnCancel->setIcon(dialogstyle::closeIcon());
    btnCancel->setIconSize(QSize(20, 20));
    btnCancel->setAccessibleName(QStringLiteral("Close"));
}

void Ui_sendalert::setupPrepSendPage()
{
    prepSend = addPage("prepSend");

    txtDetails = new QPlainTextEdit(prepSend);
    txtDetails->setObjectName(QStringLiteral("txtDetails"));
    txtDetails->setGeometry(0, 10, 381, 91);
    txtDetails->setPlaceholderText(QStringLiteral("Optional Message"));
    txtDetails->setAccessibleName(QStringLiteral("Message"));
    // A message has no tabs: Tab moves on to the location and SEND.
    txtDetails->setTabChangesFocus(true);

    lengthCounterLabel = new QLabel(prepSend);
    lengthCounterLabel->setObjectName(QStringLiteral("lengthCounterLabel"));
    // In the editor's lower right corner, ending inside its border: the
    // page is 381 pixels wide, so a label at x = 360 would lose its digits.
    lengthCounterLabel->setGeometry(346, 80, 31, 21);
    lengthCounterLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lengthCounterLabel->setText(QStringLiteral("115"));

    groupBox = new QGroupBox(prepSend);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setGeometry(0, 110, 381, 31);
    groupBox->setStyleSheet(QStringLiteral("QGroupBox { border: none; background: transparent; }"));

    btnSetLoc = makeButton(groupBox, "btnSetLoc", QString(), QRect(0, 0, 20, 31));
    btnSetLoc->setIcon(QIcon(QStringLiteral(":/icons/location.png")));
    btnSetLoc->setIconSize(QSize(20, 20));
    btnSetLoc->setToolTip(QStringLiteral("Change Location"));
    btnSetLoc->setAccessibleName(btnSetLoc->toolTip());

    currentLocationLabel = new QLabel(groupBox);
    currentLocationLabel->setObjectName(QStringLiteral("currentLocationLabel"));
    currentLocationLabel->setGeometry(20, 0, 291, 31);
    // Site and location names come from the server: plain text.
    currentLocationLabel->setTextFormat(Qt::PlainText);
    currentLocationLabel->setFont(arial(14, false));

    btnSend = makeButton(groupBox, "btnSend", QStringLiteral("SEND"), QRect(310, 0, 71, 31));
    btnSend->setStyleSheet(QStringLiteral("color:#538cc6;"));
}

void Ui_sendalert::setupSendingPage()
{
    sending = addPage("sending");
    sendingLabel = makeMessage(sending, "sendingLabel", QRect(0, 0, 381, 151), arial(18, false));
    sendingLabel->setText(
        QStringLiteral("<span style=\" font-size:14pt;\">Sending, please wait.</span>"));
}

void Ui_sendalert::setupReceivedPage()
{
    alertReceived = addPage("alertReceived");
    receivedLabel = makeMessage(alertReceived, "receivedLabel", MessageArea, arial(18, true));
    receivedLabel->setTextFormat(Qt::PlainText);
    receivedLabel->setText(QStringLiteral("Message has been sent successfully."));
    btnDismiss = makeButton(alertReceived, "btnDismiss", QStringLiteral("CLOSE"), CloseButton);
}

void Ui_sendalert::setupErrorPage()
{
    alertError = addPage("alertError");
    offlineLabel = makeMessage(alertError, "offlineLabel", MessageArea, arial(8, false));
    offlineLabel->setTextFormat(Qt::RichText);
    offlineLabel->setText(QStringLiteral(
        "<span style=\" font-size:14pt; font-weight:600; color:#ff0000;\">WARNING:</span><br>"
        "<span style=\" font-size:12pt; font-weight:600;\">System is currently offline.</span><br>"
        "<span style=\" font-size:12pt;\">Please report your alert using<br>another "
        "method.</span>"));
    btnDismiss2 = makeButton(alertError, "btnDismiss2", QStringLiteral("CLOSE"), CloseButton);
}

void Ui_sendalert::setupNotValidPage()
{
    alertNotValid = addPage("alertNotValid");
    notValidLabel = makeMessage(alertNotValid, "notValidLabel", MessageArea, arial(18, true));
    notValidLabel->setTextFormat(Qt::PlainText);
    notValidLabel->setText(QStringLiteral("This alert can no longer be sent\n"
                                          "from your current location.\n"
                                          "Please select a different alert."));
    btnDismiss3 = makeButton(alertNotValid, "btnDismiss3", QStringLiteral("CLOSE"), CloseButton);
}
