#include "alerts/alert_popup.h"
#include "alerts/Ui_alert_popup.h"
#include "core/log.h"
#include "settings/dialogstyle.h"
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

namespace {

const QString FrameHead
    = QStringLiteral("#frame {border-width:1px;border-style: solid;border-radius:0px;");
const QString RestingBackground = QStringLiteral(
    "background: qlineargradient(x1:0 y1:0, x2:0 y2:2, stop:0 #FFFFFF, stop:1 #dddddd);");

const QString ChatLoading = QStringLiteral(
    "<div style=\"text-align:center;margin-top:50%;margin-bottom:50%;\"><b>Alert chat is "
    "loading, please wait</b></div>");
const QString ChatStyle = QStringLiteral(
    "<style type=\"text/css\">.bubble-them,.bubble-you {     line-height: 100%;     display: "
    "block;     position: relative;     border: #eeeeee solid 1px;     margin-bottom: 5px;     "
    "clear: both;     max-width:50%; } .bubble-them {     background: #fff3dd;    "
    "margin-right:25%;}.bubble-you{     background: #e0e8fc;margin-left:25%;text-align:right;} "
    "</style>");
const QString ChatClosed = QStringLiteral(
    "<div style=\"text-align:center;color:#ff0000;\"><br /><b>This chat is closed.</b></br "
    "/></div>");

constexpr int IconColourX = 8;
const QPoint LogoWithoutChat(220, 190);

QString escaped(const QString &field)
{
    return field.toHtmlEscaped();
}

} // namespace

alert_popup::alert_popup(QWidget *parent, alert_info alert, QPixmap icon, bool old, bool noFlash)
    : QDialog(parent)
    , ui(new Ui_alert_popup)
    , alert(alert)
    , conversation(ChatStyle)
{
    ui->setupUi(this);
    dialogstyle::makeFloating(this);
    connect(ui->dismissButton, &QPushButton::clicked, this, &alert_popup::on_dismissButton_clicked);
    connect(ui->AlertBox, &QTextEdit::cursorPositionChanged, this,
            &alert_popup::on_AlertBox_cursorPositionChanged);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    ui->alertLabel->setText(alert.alertgroupname.toUpper());
    ui->alertIcon->setPixmap(icon);
    if (!old)
        ui->oldLabel->hide();
    const bool flashes = !old && !noFlash;

    alertColour = colourOf(icon);
    ui->frame->setStyleSheet(FrameHead + QStringLiteral("border-color:") + alertColour
                             + QStringLiteral(";background-color:#ffffff;") + RestingBackground
                             + QStringLiteral("}"));
    ui->AlertBox->setHtml(alertText(alert));
    fitTitle();

    flasher = new QTimer(this);
    flasher->setInterval(FlashIntervalMs);
    connect(flasher, &QTimer::timeout, this, &alert_popup::flasherTimerTick);
    if (flashes)
        flasher->start();
    ready = true;

    // The loading text stays until the chat's first message arrives.
    ui->AppendBox->setHtml(ChatLoading);
    if (!alert.chat)
        hideChatArea();
}

alert_popup::~alert_popup()
{
    delete ui;
}

int alert_popup::flashInterval() const
{
    return flasher->interval();
}

void alert_popup::setFlashInterval(int ms)
{
    flasher->setInterval(ms);
}

bool alert_popup::isFlashing() const
{
    return flasher->isActive();
}

QString alert_popup::alertText(const alert_info &alert)
{
    QString group = alert.alertgroupname;
    group.remove(QStringLiteral("alert"), Qt::CaseInsensitive);
    QString html = QStringLiteral("<b>") + escaped(alert.clientname)
                   + QStringLiteral("</b> initiated a <b>") + escaped(group)
                   + QStringLiteral("</b> alert!<br /><b>From:</b> ") + escaped(alert.sitename)
                   + QStringLiteral(", ") + escaped(alert.locationname) + QStringLiteral("<br />");
    html
        += QStringLiteral("<b>Initiated at:</b> ") + escaped(alert.time) + QStringLiteral("<br />");
    if (!alert.confbridge.isEmpty())
        html += QStringLiteral("<b><span style=\"color:#ff3300;\">") + escaped(alert.confbridge)
                + QStringLiteral("</span></b><br />");
    html += QStringLiteral("<b>Message: </b>") + escaped(alert.message);
    return html;
}

QString alert_popup::colourOf(const QPixmap &icon)
{
    const QImage image = icon.toImage();
    const QPoint at(IconColourX, image.height() / 2);
    if (!image.valid(at))
        return QStringLiteral("#000000");
    return image.pixelColor(at).name();
}

void alert_popup::fitTitle()
{
    QLabel *title = ui->alertLabel;
    QFont font = title->font();
    auto textWidth = [&]() { return QFontMetrics(font).horizontalAdvance(title->text()); };
    jlog() << "Alert title resize start" << textWidth() << title->width();
    for (int size = font.pixelSize() - 1; size > 0 && textWidth() > title->width(); --size) {
        font.setPixelSize(size);
        title->setFont(font);
        jlog() << "FM" << size << title->width();
    }
}

void alert_popup::hideChatArea()
{
    closeChat();
    ui->AppendBox->hide();
    setFixedHeight(HeightWithoutChat);
    // The frame ends with the window, so its border is drawn all round.
    ui->frame->resize(ui->frame->width(), HeightWithoutChat - 2 * ui->frame->y());
    ui->label_2->move(LogoWithoutChat);
}

void alert_popup::lightBackground(bool state)
{
    const QString border = FrameHead + QStringLiteral("border-color:") + alertColour;
    if (state)
        ui->frame->setStyleSheet(border + QStringLiteral(";background-color:") + alertColour
                                 + QStringLiteral(";}"));
    else
        ui->frame->setStyleSheet(border + QStringLiteral(";") + RestingBackground
                                 + QStringLiteral("}"));
    lit = state;
}

void alert_popup::flasherTimerTick()
{
    lightBackground(!lit);
}

void alert_popup::tryStopFlashing()
{
    if (!flasher->isActive())
        return;
    if (lit)
        lightBackground(false);
    flasher->stop();
}

void alert_popup::on_AlertBox_cursorPositionChanged()
{
    if (ready)
        tryStopFlashing();
}

void alert_popup::mousePressEvent(QMouseEvent *event)
{
    dragOffset = event->localPos().toPoint();
    tryStopFlashing();
}

void alert_popup::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() != Qt::NoButton)
        move(event->globalPos() - dragOffset);
}

bool alert_popup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        tryStopFlashing();
    return QDialog::eventFilter(watched, event);
}

void alert_popup::reject()
{
    dismiss();
}

void alert_popup::on_dismissButton_clicked()
{
    dismiss();
}

void alert_popup::dismiss()
{
    if (dismissed)
        return;
    dismissed = true;
    jlog() << "Alert popup dismiss";
    if (alert.chat)
        endPubnub();
    emit destroyed(this);
    // The listeners have had their one notice; the object's real end must
    // not announce it a second time.
    disconnect(this, &QObject::destroyed, nullptr, nullptr);
    finishDismiss();
}

void alert_popup::finishDismiss()
{
    jlog() << "Alert popup dismiss finish";
    hide();
    deleteLater();
}

void alert_popup::closeChat()
{
    conversation += ChatClosed;
    ui->replyTextBox->clear();
    ui->replyTextBox->setEnabled(false);
    ui->replyButton->setEnabled(false);
    ui->AppendBox->setHtml(conversation);
    QScrollBar *bar = ui->AppendBox->verticalScrollBar();
    bar->setValue(bar->maximum());
    endPubnub();
}

void alert_popup::endPubnub()
{
    jlog() << "Chat dispose";
    if (chatDisposed)
        return;
    chatDisposed = true;
}
