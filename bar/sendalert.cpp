#include "bar/sendalert.h"
#include "bar/Ui_sendalert.h"
#include "bar/sendalertinfo.h"
#include "comms/apicalls.h"
#include "core/log.h"
#include "core/svar.h"
#include "settings/dialogstyle.h"
#include <QPointer>
#include <QSignalBlocker>
#include <QTextCursor>

namespace {

// Gives `label` the largest pixel size from `largest` down to 1 at which
// `text` fits its width (keeping the rest of its font), and shows the text.
void showFitted(QLabel *label, const QString &text, int largest)
{
    label->ensurePolished();
    QFont font = label->font();
    int size = largest;
    for (; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= label->contentsRect().width())
            break;
    }
    font.setPixelSize(size);
    label->setFont(font);
    label->setText(text);
}

} // namespace

sendalert::sendalert(QWidget *parent, alert_group alertGroup, QPixmap icon)
    : QDialog(parent)
    , ui(new Ui_sendalert)
    , group(alertGroup)
{
    dialogstyle::makeFloating(this);
    ui->setupUi(this);
    setWindowOpacity(0.9);
    connectWidgets();

    resetLocation();
    ui->alerticon->setPixmap(icon);
    showFitted(ui->alertLabel, group.name.toUpper(), TitlePixelSize);
}

sendalert::~sendalert()
{
    delete ui;
}

void sendalert::connectWidgets()
{
    connect(ui->btnSend, &QPushButton::clicked, this, &sendalert::on_btnSend_clicked);
    connect(ui->btnSetLoc, &QPushButton::clicked, this, &sendalert::RequestSetLoc);
    connect(ui->txtDetails, &QPlainTextEdit::cursorPositionChanged, this,
            &sendalert::on_txtDetails_cursorPositionChanged);
    for (QPushButton *close : {ui->btnCancel, ui->btnDismiss, ui->btnDismiss2, ui->btnDismiss3})
        connect(close, &QPushButton::clicked, this, &sendalert::dismiss);
}

QString sendalert::getGroupID() const
{
    return group.id;
}

QString sendalert::detailText() const
{
    return ui->txtDetails->toPlainText();
}

void sendalert::on_btnSend_clicked()
{
    send();
}

// The request waits in a nested event loop: the user may close the dialog
// meanwhile, and a rebuild of the bar may mark its group invalid.
void sendalert::send()
{
    ui->alertDetail->setCurrentIndex(Sending);
    const alert_info alert = outgoingAlert(group, detailText());
    const QPointer<sendalert> self(this);
    const bool sent = svar::api->c_sendAlert(alert);
    if (!self) {
        jlog() << "Send-alert dialog closed while sending; sent:" << sent;
        return;
    }
    if (sent)
        setReceived();
    else
        setFailed();
}

void sendalert::setReceived()
{
    ui->alertDetail->setCurrentIndex(AlertReceived);
}

void sendalert::setFailed()
{
    if (!showsSuccess())
        ui->alertDetail->setCurrentIndex(AlertError);
}

// An alert that went through stays reported as sent, even when its group
// is gone from the rebuilt bar afterwards.
void sendalert::invalidAlertGroup()
{
    if (!showsSuccess())
        ui->alertDetail->setCurrentIndex(AlertNotValid);
}

bool sendalert::showsSuccess() const
{
    return ui->alertDetail->currentIndex() == AlertReceived;
}

void sendalert::dismiss()
{
    hide();
    deleteLater();
}

void sendalert::reject()
{
    dismiss();
}

// Shown at the largest size up to the label's own that fits, worked out
// afresh for every location, so a shorter name gets its room back.
void sendalert::resetLocation()
{
    showFitted(ui->currentLocationLabel,
               svar::current_site.name + QStringLiteral(", ") + svar::current_location.name,
               LocationPixelSize);
}

void sendalert::on_txtDetails_cursorPositionChanged()
{
    jlog() << "Typing";
    trimMessage();
    ui->lengthCounterLabel->setText(QString::number(MaxMessageLength - detailText().size()));
}

// Text beyond the maximum is what was just put in: it ends at the cursor,
// so the excess goes from before the cursor, and the user's own text
// around it stays. A character typed into a full text is taken out again;
// a paste keeps its beginning, as much as fits.
void sendalert::trimMessage()
{
    const int excess = detailText().size() - MaxMessageLength;
    if (excess <= 0)
        return;
    // Each removal moves the editor's cursor; this is no new cursor movement.
    const QSignalBlocker quiet(ui->txtDetails);
    QTextCursor cursor = ui->txtDetails->textCursor();
    removeBefore(cursor, cursor.position(), excess);
    // Text set without the cursor after it: what is still too much goes
    // from the end.
    const int left = detailText().size() - MaxMessageLength;
    if (left > 0)
        removeBefore(cursor, detailText().size(), left);
}

// Whole characters only: a pair of surrogates goes together.
void sendalert::removeBefore(QTextCursor &cursor, int position, int count)
{
    cursor.setPosition(position);
    while (position - cursor.selectionStart() < count
           && cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor)) { }
    cursor.removeSelectedText();
}
