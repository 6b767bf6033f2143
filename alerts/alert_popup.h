#pragma once
#include "core/alert_info.h"
#include "platform/pubnub_qt.h"
#include <QDateTime>
#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QString>

class Ui_alert_popup;
class QMouseEvent;
class QShowEvent;
class QTimer;

// The full presentation of one alert: the group's icon and name, who raised
// it where and when with which message, a frame in the group's colour that
// can flash, and the chat area for alerts that carry a chat. The creator
// moves and shows it; dismiss() announces destroyed() and takes the window
// down for good.
//
// The chat of an alert runs over two publish/subscribe clients, one that
// publishes and one that listens on the alert's channel (its initid). A
// failed start is tried again, each time with fresh clients; once the chat
// is disposed (closed, or the popup dismissed) nothing restarts it and no
// answer of a request still out reaches the popup.
//
// Anyone holding the organisation's chat keys can write to a channel, so
// the chat area is kept cheap whatever arrives: each message is appended to
// the document on its own (what is shown already is never parsed again),
// shows at most ChatShownChars characters of its text and name, only the
// newest ChatShownMessages messages stay, and the messages of one answer
// are drawn a few at a time from the event loop, so an alert that arrives
// meanwhile is handled at once.
class alert_popup : public QDialog
{
    Q_OBJECT
public:
    static constexpr int FlashIntervalMs = 500;
    static constexpr int HeightWithoutChat = 230;
    static constexpr int ChatRetryIntervalMs = 2000;
    static constexpr int ChatRetries = 4;
    static constexpr int ChatShownChars = 2048;
    static constexpr int ChatShownMessages = 200;
    // How long one turn of the event loop may spend drawing messages (at
    // least one is drawn each turn).
    static constexpr int ChatSliceMs = 5;

    // One chat message as read from the channel. `text` is ready for the
    // chat area (escaped, and cut to ChatShownChars characters with a mark
    // when longer); `clientname` is as sent. `valid` is false for anything
    // that is not a chat message.
    struct ChatMessage
    {
        bool valid = false;
        QString text;
        QDateTime dateTime;
        QString displayTime; // local time, "MM/dd/yy hh:mm AP"; empty when unknown
        QString clientname;
    };

    // `old`: the alert is replayed from the offline-alert file (shown as
    // having happened earlier, never flashing). `noFlash`: a live alert that
    // must not flash.
    alert_popup(QWidget *parent, alert_info alert, QPixmap icon, bool old, bool noFlash);
    ~alert_popup() override;

    int flashInterval() const;
    // Takes effect at once on a flashing popup; never starts the flashing.
    void setFlashInterval(int ms);
    bool isFlashing() const;
    // The pause before a failed chat start is tried again.
    int chatRetryInterval() const;
    void setChatRetryInterval(int ms);
    // How long one turn of the event loop may spend drawing chat messages.
    void setChatSliceTime(int ms);

    // The alert's text as HTML; every field the server gave is escaped.
    static QString alertText(const alert_info &alert);
    // #RRGGBB of the icon's pixel at (8, half its height); "#000000" when
    // the icon has no such pixel.
    static QString colourOf(const QPixmap &icon);

    // The chat message this client sends: compact JSON with `clientname`,
    // `messagetxt` and `timestamp`, in that order.
    QString makeJsonMessage(QString message, QString time) const;
    // A chat message is a JSON object with the string members `clientname`
    // and `messagetxt`, and `timestamp` (ISO 8601) as a string if present.
    static ChatMessage messagetoStruct(QString pn_message);
    // One text as the channel delivered it, drawn at once: appended to the
    // conversation as a message, logged and passed over when it is not one;
    // the system message closes the chat instead.
    void takeChatMessage(const QString &pn_message);

public slots:
    void dismiss();
    void on_dismissButton_clicked();
    void finishDismiss();
    void lightBackground(bool state);
    void flasherTimerTick();
    void tryStopFlashing();
    void on_AlertBox_cursorPositionChanged();
    void initPubnub();
    void pnSubResponse(pubnub_res result);
    void pnHistory(pubnub_res result);
    void pnMessage(pubnub_res result);
    void pnPubResponse(pubnub_res result);
    void pnSendMessage();
    void on_replyButton_clicked();
    void on_replyTextBox_returnPressed();
    void closeChat();
    void endPubnub();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // The first show announces the alert to a screen reader.
    void showEvent(QShowEvent *event) override;
    // A press on any part of the popup stops the flashing, also where a
    // child widget takes the press for itself.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Escape goes the way of the close button, so the popup's end is
    // announced like every other.
    void reject() override;

private:
    void fitTitle();
    void hideChatArea();
    pubnub_qt *makeClient();
    void dropClient(pubnub_qt *&client);
    void takeChatSlice();
    void passOverUnshown();
    void listenAgain();
    void appendToChat(const QString &html, bool message);
    void dropOldestMessage();
    void followNewest();
    void showChatFailure(pubnub_res result);

    Ui_alert_popup *ui;
    alert_info alert;
    QTimer *flasher = nullptr;
    bool lit = false;
    bool ready = false;
    bool dismissed = false;
    bool announced = false;
    QString alertColour;
    QPoint dragOffset;
    bool old = false;
    // What the chat area shows: the loading text until the history answers,
    // "No messages yet" when it had none, the conversation from the first
    // message (or the closing line) on; or the failure text.
    enum class ChatArea { Loading, Empty, Conversation, Failure };
    ChatArea chatArea = ChatArea::Loading;
    int shownMessages = 0;
    // Texts of the last answer not drawn yet, oldest first; the chat listens
    // again once they are all drawn.
    QStringList pendingChat;
    QTimer *chatSlicer = nullptr;
    int chatSliceMs = ChatSliceMs;
    QString channel;
    // The client name the chat was joined with: sent with own messages and
    // how they are told from the others' when they come back.
    QString chatName;
    pubnub_qt *publisher = nullptr;
    pubnub_qt *subscriber = nullptr;
    QTimer *chatRetry = nullptr;
    int attempts = 0;
    bool chatStarted = false;
    bool chatDisposed = false;
};
