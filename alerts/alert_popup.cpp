#include "alerts/alert_popup.h"
#include "alerts/Ui_alert_popup.h"
#include "alerts/announcement.h"
#include "core/alerttime.h"
#include "core/deployment.h"
#include "core/log.h"
#include "core/svar.h"
#include "settings/dialogstyle.h"
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

namespace {

const QString FrameHead
    = QStringLiteral("#frame {border-width:1px;border-style: solid;border-radius:0px;");
const QString RestingBackground = QStringLiteral(
    "background: qlineargradient(x1:0 y1:0, x2:0 y2:2, stop:0 #FFFFFF, stop:1 #dddddd);");

const QString ChatLoading = QStringLiteral(
    "<div style=\"text-align:center;margin-top:50%;margin-bottom:50%;\"><b>Alert chat is "
    "loading, please wait</b></div>");
// The history has answered and the channel has said nothing yet.
const QString ChatEmpty
    = QStringLiteral("<div style=\"text-align:center;margin-top:50%;margin-bottom:50%;\"><b>No "
                     "messages yet</b></div>");
const QString ChatStyle = QStringLiteral(
    "<style type=\"text/css\">.bubble-them,.bubble-you {     line-height: 100%;     display: "
    "block;     position: relative;     border: #eeeeee solid 1px;     margin-bottom: 5px;     "
    "clear: both;     max-width:50%; } .bubble-them {     background: #fff3dd;    "
    "margin-right:25%;}.bubble-you{     background: #e0e8fc;margin-left:25%;text-align:right;} "
    "</style>");
const QString ChatClosed = QStringLiteral(
    "<div style=\"text-align:center;color:#ff0000;\"><br /><b>This chat is closed.</b></br "
    "/></div>");
const QString ChatFailureHead = QStringLiteral(
    "<div style=\"text-align:center;color:#ff0000;\"><br /><b>Unable to connect to alert "
    "chat.</b><br /><small><div style=\"color:#999999;\">Error: ");
const QString ChatFailureTail = QStringLiteral("</small></div></div>");

const QString SystemName = QStringLiteral("Jorvessen System");
const QString SystemClosed = QStringLiteral("Channel Closed");
const QString ChatTimeFormat = QStringLiteral("MM/dd/yy hh:mm AP");
// Follows the part of a message that is shown when the rest is left out.
const QString CutMark = QStringLiteral(" \u2026 (message cut)");
// The user state of a block that holds one chat message.
constexpr int MessageBlock = 1;
constexpr int ChatFontPixels = 14;
constexpr int HistoryCount = 100;

constexpr int IconColourX = 8;
const QPoint LogoWithoutChat(220, 190);

QString escaped(const QString &field)
{
    return field.toHtmlEscaped();
}

// Text from the chat shown in rich text: nothing in it is taken as markup.
QString chatEscaped(const QString &field)
{
    return field.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

// At most the shown number of characters of a chat text, never half of a
// surrogate pair; `cut` tells whether anything was left out.
QString shownPart(const QString &text, bool *cut = nullptr)
{
    const bool longer = text.size() > alert_popup::ChatShownChars;
    if (cut)
        *cut = longer;
    if (!longer)
        return text;
    int end = alert_popup::ChatShownChars;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

bool closesChat(const alert_popup::ChatMessage &message)
{
    return message.clientname == SystemName && message.text == SystemClosed;
}

// A member that must be a string; `optional` members may be missing.
bool readString(const QJsonObject &object, const char *key, bool optional, QString *out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return optional;
    *out = value.toString();
    return value.isString();
}

} // namespace

alert_popup::alert_popup(QWidget *parent, alert_info alert, QPixmap icon, bool old, bool noFlash)
    : QDialog(parent)
    , ui(new Ui_alert_popup)
    , alert(alert)
    , old(old)
{
    dialogstyle::makeFloating(this);
    ui->setupUi(this);
    // An alert appears while the user may be typing elsewhere: it neither
    // takes the keyboard nor waits with its dismiss button focused, so a
    // keystroke can never close it unread.
    setAttribute(Qt::WA_ShowWithoutActivating);
    ui->AlertBox->setFocus(Qt::OtherFocusReason);
    connect(ui->dismissButton, &QPushButton::clicked, this, &alert_popup::on_dismissButton_clicked);
    connect(ui->AlertBox, &QTextEdit::cursorPositionChanged, this,
            &alert_popup::on_AlertBox_cursorPositionChanged);
    connect(ui->replyButton, &QPushButton::clicked, this, &alert_popup::on_replyButton_clicked);
    connect(ui->replyTextBox, &QLineEdit::returnPressed, this,
            &alert_popup::on_replyTextBox_returnPressed);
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

    chatRetry = new QTimer(this);
    chatRetry->setSingleShot(true);
    chatRetry->setInterval(ChatRetryIntervalMs);
    connect(chatRetry, &QTimer::timeout, this, &alert_popup::initPubnub);
    chatSlicer = new QTimer(this);
    chatSlicer->setSingleShot(true);
    chatSlicer->setInterval(0);
    connect(chatSlicer, &QTimer::timeout, this, &alert_popup::takeChatSlice);
    // Messages are only ever appended: there is nothing to undo.
    ui->AppendBox->setUndoRedoEnabled(false);
    // The loading text stays until the chat's first message arrives.
    ui->AppendBox->setHtml(ChatLoading);
    if (!alert.chat)
        hideChatArea();
    else
        initPubnub();
}

// A popup that goes without being dismissed leaves its chat all the same.
alert_popup::~alert_popup()
{
    if (!chatDisposed)
        endPubnub();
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

int alert_popup::chatRetryInterval() const
{
    return chatRetry->interval();
}

void alert_popup::setChatRetryInterval(int ms)
{
    chatRetry->setInterval(ms);
}

void alert_popup::setChatSliceTime(int ms)
{
    chatSliceMs = ms;
}

QString alert_popup::alertText(const alert_info &alert)
{
    QString group = alert.alertgroupname;
    group.remove(QStringLiteral("alert"), Qt::CaseInsensitive);
    QString html = QStringLiteral("<b>") + escaped(alert.clientname)
                   + QStringLiteral("</b> initiated a <b>") + escaped(group)
                   + QStringLiteral("</b> alert!<br /><b>From:</b> ") + escaped(alert.sitename)
                   + QStringLiteral(", ") + escaped(alert.locationname) + QStringLiteral("<br />");
    // A time in neither known form is shown as it came.
    const QString shownTime = alerttime::display(alert.time);
    html += QStringLiteral("<b>Initiated at:</b> ")
            + escaped(shownTime.isEmpty() ? alert.time : shownTime) + QStringLiteral("<br />");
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

void alert_popup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (announced)
        return;
    announced = true;
    announcement::alert(this, alert);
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

QString alert_popup::makeJsonMessage(QString message, QString time) const
{
    const QJsonObject fields {{"clientname", chatName},
                              {"messagetxt", message},
                              {"timestamp", time}};
    return QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

alert_popup::ChatMessage alert_popup::messagetoStruct(QString pn_message)
{
    ChatMessage parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(pn_message.toUtf8());
    const QJsonObject fields = doc.object();
    QString timestamp;
    parsed.valid = doc.isObject() && readString(fields, "messagetxt", false, &parsed.text)
                   && readString(fields, "clientname", false, &parsed.clientname)
                   && readString(fields, "timestamp", true, &timestamp);
    bool cut = false;
    parsed.text = chatEscaped(shownPart(parsed.text, &cut));
    if (cut)
        parsed.text += CutMark;
    parsed.dateTime = QDateTime::fromString(timestamp, Qt::ISODate);
    if (parsed.dateTime.isValid())
        parsed.displayTime = parsed.dateTime.toLocalTime().toString(ChatTimeFormat);
    return parsed;
}

pubnub_qt *alert_popup::makeClient()
{
    // Not a child: the popup deletes its clients later, never in the middle
    // of one of their own signals.
    auto *client = new pubnub_qt(Deployment::pubnubPublishKey(), Deployment::pubnubSubscribeKey());
    client->set_auth(svar::systemID.toLower());
    client->set_uuid(svar::cid);
    return client;
}

void alert_popup::dropClient(pubnub_qt *&client)
{
    if (!client)
        return;
    disconnect(client, nullptr, this, nullptr);
    client->deleteLater();
    client = nullptr;
}

void alert_popup::initPubnub()
{
    QFont font = ui->AppendBox->font();
    font.setPixelSize(ChatFontPixels);
    font.setWeight(QFont::Normal);
    ui->AppendBox->setFont(font);
    if (chatDisposed)
        return;
    channel = alert.initid;
    jlog() << "CHANNEL ->" << channel;
    // The system id is the chat's authorisation key: it is not logged.
    jlog() << "SYSTEM ID ->" << (svar::systemID.isEmpty() ? "(none)" : "(withheld)");
    chatName = svar::cname;

    dropClient(publisher);
    publisher = makeClient();
    connect(publisher, &pubnub_qt::outcome, this, &alert_popup::pnPubResponse);
    dropClient(subscriber);
    subscriber = makeClient();
    connect(subscriber, &pubnub_qt::outcome, this, &alert_popup::pnSubResponse);

    subscriber->subscribe(channel, QString());
    chatStarted = true;
    jlog() << "AUTH ID ->" << (svar::systemID.isEmpty() ? "(none)" : "(withheld)");
}

void alert_popup::pnSubResponse(pubnub_res result)
{
    if (result == PNR_OK) {
        disconnect(subscriber, &pubnub_qt::outcome, this, &alert_popup::pnSubResponse);
        connect(subscriber, &pubnub_qt::outcome, this, &alert_popup::pnHistory);
        jlog() << "Doing PN history request";
        subscriber->history(channel, QString(), HistoryCount);
        return;
    }
    jlog() << "Subscribe failed! 1";
    if (attempts < ChatRetries) {
        ++attempts;
        if (chatDisposed)
            return;
        jlog() << "Pubnub init failed, attempt" << attempts;
        // The failed clients are replaced when the pause is over.
        chatRetry->start();
        return;
    }
    jlog() << "Failed to connect to chat!!";
    if (old)
        closeChat();
    else
        showChatFailure(result);
}

void alert_popup::showChatFailure(pubnub_res result)
{
    ui->AppendBox->setHtml(ChatFailureHead + pubnub_qt::pubnubqt_res_2_string(result)
                           + ChatFailureTail);
    chatArea = ChatArea::Failure;
    ui->replyTextBox->clear();
    ui->replyTextBox->setEnabled(false);
    ui->replyButton->setEnabled(false);
}

// The first answer after the subscription is the history's; the loading
// text goes once it has answered, also when it had nothing to tell.
void alert_popup::pnHistory(pubnub_res result)
{
    disconnect(subscriber, &pubnub_qt::outcome, this, &alert_popup::pnHistory);
    connect(subscriber, &pubnub_qt::outcome, this, &alert_popup::pnMessage);
    pnMessage(result);
    if (result == PNR_OK && chatArea == ChatArea::Loading && pendingChat.isEmpty()) {
        ui->AppendBox->setHtml(ChatEmpty);
        chatArea = ChatArea::Empty;
    }
}

void alert_popup::pnMessage(pubnub_res result)
{
    jlog() << "Response from PN";
    if (result != PNR_OK)
        jlog() << "Chat answer skipped:" << pubnub_qt::pubnubqt_res_2_string(result);
    for (const QString &text : subscriber->get_all()) {
        if (!text.isNull())
            pendingChat.append(text);
    }
    takeChatSlice();
}

// Draws the waiting texts for up to one slice's time (at least one), and
// hands the rest to the next turn of the event loop; the chat listens
// again once all are drawn.
void alert_popup::takeChatSlice()
{
    passOverUnshown();
    QElapsedTimer spent;
    spent.start();
    while (!pendingChat.isEmpty()) {
        takeChatMessage(pendingChat.takeFirst());
        if (spent.elapsed() >= chatSliceMs)
            break;
    }
    if (!pendingChat.isEmpty())
        chatSlicer->start();
    else
        listenAgain();
}

// Texts that the newer ones waiting behind them would push out of the chat
// area at once are not drawn; a system message among them is still taken
// in its turn.
void alert_popup::passOverUnshown()
{
    int passed = 0;
    while (pendingChat.size() > ChatShownMessages
           && !closesChat(messagetoStruct(pendingChat.first()))) {
        pendingChat.removeFirst();
        ++passed;
    }
    if (passed > 0)
        jlog() << "Chat messages passed over, newer ones push them out:" << passed;
}

void alert_popup::listenAgain()
{
    if (chatDisposed)
        return;
    if (subscriber->subscribe(channel, QString()) != PNR_STARTED)
        jlog() << "Subscribe failed! 2";
}

void alert_popup::takeChatMessage(const QString &pn_message)
{
    bool cut = false;
    const QString logged = shownPart(pn_message, &cut);
    if (cut)
        jlog() << "-->" << logged << "<--"
               << "(cut, of" << pn_message.size() << "characters)";
    else
        jlog() << "-->" << logged << "<--";
    const ChatMessage message = messagetoStruct(pn_message);
    if (!message.valid) {
        jwarn() << "Chat message skipped: not a chat message";
        return;
    }
    if (closesChat(message)) {
        closeChat();
        return;
    }
    QString bubble = message.clientname == chatName ? QStringLiteral("<div class=\"bubble-you\">")
                                                    : QStringLiteral("<div class=\"bubble-them\">");
    bubble += QStringLiteral("<b>") + chatEscaped(shownPart(message.clientname))
              + QStringLiteral("</b> <small><small> at ") + message.displayTime
              + QStringLiteral("</small></small>:<br />") + message.text + QStringLiteral("</div>");
    appendToChat(bubble, true);
    followNewest();
}

// One element appended after what the chat area shows, parsed on its own
// with the chat's style block: the loading text gives way to it, and the
// conversation before it stays as it is.
void alert_popup::appendToChat(const QString &html, bool message)
{
    QTextDocument piece;
    piece.setHtml(ChatStyle + html);
    const QTextBlock look = piece.begin();
    QTextCursor end(ui->AppendBox->document());
    if (chatArea == ChatArea::Conversation) {
        end.movePosition(QTextCursor::End);
        end.insertBlock(look.blockFormat(), look.charFormat());
    } else {
        ui->AppendBox->clear();
        end = QTextCursor(ui->AppendBox->document());
        end.setBlockFormat(look.blockFormat());
        end.setBlockCharFormat(look.charFormat());
        chatArea = ChatArea::Conversation;
    }
    QTextBlock block = end.block();
    end.insertFragment(QTextDocumentFragment(&piece));
    if (!message)
        return;
    block.setUserState(MessageBlock);
    if (++shownMessages > ChatShownMessages)
        dropOldestMessage();
}

// Removes the chat area's first blocks up to and including its oldest
// message; the block after them keeps its own look.
void alert_popup::dropOldestMessage()
{
    QTextDocument *document = ui->AppendBox->document();
    while (shownMessages > ChatShownMessages) {
        const QTextBlock first = document->begin();
        QTextCursor cursor(first);
        if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor))
            return;
        if (first.userState() == MessageBlock)
            --shownMessages;
        const QTextCharFormat next = cursor.blockCharFormat();
        cursor.removeSelectedText();
        cursor.setBlockCharFormat(next);
    }
}

void alert_popup::followNewest()
{
    ui->AppendBox->moveCursor(QTextCursor::End);
    ui->AppendBox->ensureCursorVisible();
}

void alert_popup::pnPubResponse(pubnub_res)
{
    jlog() << "Published.";
}

void alert_popup::pnSendMessage()
{
    const QString text = ui->replyTextBox->text();
    jlog() << "Reply text" << text;
    if (text.isEmpty())
        return;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    if (!publisher || publisher->publish(channel, makeJsonMessage(text, now)) != PNR_STARTED)
        jlog() << "Publish failed!";
    ui->replyTextBox->clear();
}

void alert_popup::on_replyButton_clicked()
{
    pnSendMessage();
}

void alert_popup::on_replyTextBox_returnPressed()
{
    pnSendMessage();
}

void alert_popup::closeChat()
{
    appendToChat(ChatClosed, false);
    ui->replyTextBox->clear();
    ui->replyTextBox->setEnabled(false);
    ui->replyButton->setEnabled(false);
    QScrollBar *bar = ui->AppendBox->verticalScrollBar();
    bar->setValue(bar->maximum());
    endPubnub();
}

// Leaving cancels the listening client's long-poll; the popup hears
// nothing more from either client.
void alert_popup::endPubnub()
{
    jlog() << "Chat dispose";
    if (chatDisposed)
        return;
    chatDisposed = true;
    chatRetry->stop();
    if (!chatStarted)
        return;
    for (pubnub_qt *client : {publisher, subscriber}) {
        disconnect(client, nullptr, this, nullptr);
        if (client->leave(channel, QString()) != PNR_STARTED)
            jlog() << "Chat leave not sent: a message is still on its way";
    }
    dropClient(publisher);
    dropClient(subscriber);
}
