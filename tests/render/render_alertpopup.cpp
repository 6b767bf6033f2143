/*
 * Turns one sample alert into a set of popup pictures, with a fresh popup for each. A variant
 * comes from changing a copy of the sample, or from driving the popup through its own entry
 * points: a flash tick, chat messages, a history answer. Each popup then goes to saveScreen, and
 * the results are summed, so a failed picture does not stop the run. The user's name in
 * svar::cname is shared state that the conversation sets and clears again.
 */
#include "render_alertpopup.h"
#include "alerts/alert_popup.h"
#include "core/svar.h"
#include "screenshot.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

namespace {

// A 64 x 64 group icon: a coloured rounded square with a white flame.
QPixmap fireIcon()
{
    QPixmap icon(64, 64);
    // A new pixmap has undefined content, so the corners outside the rounded square need this
    // fill.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd3, 0x2f, 0x2f));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    QPainterPath flame;
    // Two curves make a closed shape: down the right side from the tip (32, 10) to the base (32,
    // 54), then back up on the left.
    flame.moveTo(32, 10);
    flame.cubicTo(50, 28, 48, 52, 32, 54);
    flame.cubicTo(16, 52, 14, 30, 32, 10);
    painter.setBrush(Qt::white);
    painter.drawPath(flame);
    return icon;
}

alert_info sampleAlert()
{
    alert_info alert;
    alert.initid = QStringLiteral("i-render");
    alert.clientname = QStringLiteral("Bob Hansen");
    alert.alertgroupname = QStringLiteral("Fire Alert");
    alert.sitename = QStringLiteral("Headquarters");
    alert.locationname = QStringLiteral("Front Desk");
    alert.time = QStringLiteral("06/05/18 01:45 PM");
    alert.message = QStringLiteral("Smoke in the east stairwell, leave by the west exit.");
    return alert;
}

int render(const alert_info &alert, bool old, const QString &outputDir, const QString &name,
           bool lit = false)
{
    alert_popup popup(nullptr, alert, fireIcon(), old, false);
    // One tick is given by hand, so the picture does not depend on when a running timer would
    // fire.
    if (lit)
        popup.flasherTimerTick();
    return saveScreen(&popup, outputDir, name);
}

// A chat line as the channel delivers it.
QString chatLine(const QString &name, const QString &text, const QString &timestamp)
{
    // Going through QJsonObject escapes quotes and backslashes, so a sample text cannot break the
    // line.
    const QJsonObject line {{"clientname", name}, {"messagetxt", text}, {"timestamp", timestamp}};
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

// A chat popup with a short conversation, seen by Alice; `closed` adds the
// system message that ends the chat.
int renderConversation(const alert_info &alert, const QString &outputDir, const QString &name,
                       bool closed)
{
    // In place before the messages arrive; the second one carries the same name, so the
    // conversation holds a line of the user's own.
    svar::cname = QStringLiteral("Alice Larsen");
    alert_popup popup(nullptr, alert, fireIcon(), false, true);
    popup.takeChatMessage(chatLine(QStringLiteral("Bob Hansen"),
                                   QStringLiteral("Smoke is coming up the east stairs, I am "
                                                  "taking everyone out by the west exit."),
                                   QStringLiteral("2018-06-05T13:45:00Z")));
    popup.takeChatMessage(chatLine(QStringLiteral("Alice Larsen"),
                                   QStringLiteral("On my way with the floor list."),
                                   QStringLiteral("2018-06-05T13:46:00Z")));
    // Name and text hold markup characters: taken as HTML, the tags would vanish and change the
    // style instead of being read as typed.
    popup.takeChatMessage(chatLine(QStringLiteral("<i>Carol</i> & Dan"),
                                   QStringLiteral("Fire brigade is 2 < 5 minutes away <b>."),
                                   QStringLiteral("2018-06-05T13:47:00Z")));
    if (closed)
        popup.takeChatMessage(chatLine(QStringLiteral("Jorvessen System"),
                                       QStringLiteral("Channel Closed"),
                                       QStringLiteral("2018-06-05T14:30:00Z")));
    // Put back to empty, so popups made later do not start with Alice as the user.
    svar::cname.clear();
    return saveScreen(&popup, outputDir, name);
}

// A chat popup whose channel's history answered with nothing.
int renderEmptyChat(const alert_info &alert, const QString &outputDir)
{
    alert_popup popup(nullptr, alert, fireIcon(), false, true);
    // No message is handed over before this answer, which sets the picture apart from the one
    // still loading.
    popup.pnHistory(PNR_OK);
    return saveScreen(&popup, outputDir, QStringLiteral("alert_popup_chat_empty"));
}

} // namespace

int renderAlertPopupScreens(const QString &outputDir)
{
    const alert_info alert = sampleAlert();
    int failures = render(alert, false, outputDir, QStringLiteral("alert_popup"));
    failures += render(alert, false, outputDir, QStringLiteral("alert_popup_flashing"), true);
    failures += render(alert, true, outputDir, QStringLiteral("alert_popup_old"));

    alert_info wide = alert;
    wide.alertgroupname = QStringLiteral("Hazardous Material Spill Alert");
    wide.confbridge = QStringLiteral("Conference bridge 555-0100, code 4417");
    // The text says how it should look: tags as typed, no bold and no link.
    wide.message = QStringLiteral("<b>Not bold</b> <a href=\"http://example.invalid\">no link</a>");
    failures += render(wide, false, outputDir, QStringLiteral("alert_popup_long_title"));

    alert_info chat = alert;
    chat.chat = true;
    // Gets neither messages nor a history answer, so its chat area stays as it is at the start.
    failures += render(chat, false, outputDir, QStringLiteral("alert_popup_chat"));
    failures += renderEmptyChat(chat, outputDir);
    failures += renderConversation(chat, outputDir, QStringLiteral("alert_popup_chat_conversation"),
                                   false);
    failures
        += renderConversation(chat, outputDir, QStringLiteral("alert_popup_chat_closed"), true);
    return failures;
}
