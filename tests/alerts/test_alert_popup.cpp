/*
 * Checks the alert popups from outside: each test fills an alert_info, builds a popup from it,
 * then finds child widgets by object name and compares their text, style sheets or geometry with
 * exact expected values. Tests that depend on what the popup logs open a LogCapture first and
 * count its lines. Popups that stay open live on the stack, while those tested for closing live on
 * the heap under a parent, because dismissal ends in the popup deleting itself. Flashing is driven
 * by a real timer, so those tests shorten the interval and wait.
 */
#include "alerts/alert_mini_popup.h"
#include "alerts/alert_popup.h"
#include "logcapture.h"
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>
#include <ctime>

namespace {

// The style sheet helpers below are compared as whole strings, so the order of properties and the
// spacing count. A harmless-looking change to the popup's CSS text fails the colour and flashing
// tests until these pieces match again.
const QString Head("#frame {border-width:1px;border-style: solid;border-radius:0px;");
const QString
    Gradient("background: qlineargradient(x1:0 y1:0, x2:0 y2:2, stop:0 #FFFFFF, stop:1 #dddddd);");

// The look before the first flash. It differs from restingLook only by the extra
// background-color:#ffffff, which lets a test tell a popup that has never flashed from one that
// flashed and came to rest.
QString firstLook(const QString &colour)
{
    return Head + "border-color:" + colour + ";background-color:#ffffff;" + Gradient + "}";
}
QString litLook(const QString &colour)
{
    return Head + "border-color:" + colour + ";background-color:" + colour + ";}";
}
QString restingLook(const QString &colour)
{
    return Head + "border-color:" + colour + ";" + Gradient + "}";
}

// The time is in a form the popup shows unchanged (see the last row of alertTime_data), so
// expected texts built on it do not depend on the machine's time zone. confbridge stays empty, so
// there is no conference line unless a test sets one.
alert_info sampleAlert()
{
    alert_info a;
    a.initid = "i-1";
    a.clientname = "Bob Hansen";
    a.alertgroupname = "Fire Alert";
    a.sitename = "Headquarters";
    a.locationname = "Front Desk";
    a.time = "06/05/18 01:45 PM";
    a.message = "Smoke in the east stairwell";
    return a;
}

// A 64 x 64 grey icon whose pixel at (8, 32) is `colour`.
QPixmap iconWithMark(const QColor &colour, int height = 64)
{
    QImage image(64, height, QImage::Format_ARGB32);
    image.fill(QColor("#808080"));
    image.setPixelColor(8, height / 2, colour);
    return QPixmap::fromImage(image);
}

// The search goes through all descendants and needs both the type and the object name to match;
// otherwise it gives null. Renaming a widget in the popup therefore breaks the tests that look it
// up.
template<typename T> T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QString::fromLatin1(name));
}

QFrame *frameOf(alert_popup &p)
{
    return child<QFrame>(&p, "frame");
}

// Runs pending deleteLater() calls at once. Asking for this event type by name delivers them
// without first going back to an event loop, so a test can check the deletion on its next line.
void dropDeleted()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Walks every fragment of every text block, since a link may cover only part of a paragraph. An
// empty document gives false.
bool hasAnchor(const QTextDocument *doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                return true;
    return false;
}

} // namespace

// The full alert popup: its text, colour, flashing, layout, dragging and end.
class AlertPopupTest : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs these slots in the order declared. A slot ending in _data is not a test itself:
    // it fills the table for the slot of the same name without the suffix, which then runs once
    // per row.
    void keystrokesNeverCloseIt();
    void closeButtonsShareOneIcon();
    void fieldsShowLiterally_data();
    void fieldsShowLiterally();
    void miniPopupShowsLiterally_data();
    void miniPopupShowsLiterally();
    void alertText_data();
    void alertText();
    void alertTime_data();
    void alertTime();
    void alertMarkup();
    void colourFromIcon_data();
    void colourFromIcon();
    void flashesUntilStopped_data();
    void flashesUntilStopped();
    void cursorInTextStopsFlashing();
    void neverFlashes_data();
    void neverFlashes();
    void layoutWithAndWithoutChat_data();
    void layoutWithAndWithoutChat();
    void titleFitting_data();
    void titleFitting();
    void wholePopupDrags();
    void dismissal_data();
    void dismissal();
};

void AlertPopupTest::fieldsShowLiterally_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    const QString bold("<b>x</b>");
    const QString link("<a href=\"http://example.invalid/\">click me</a>");
    // These names must match the keys of the map in fieldsShowLiterally, which looks the field up
    // by name and writes through the pointer it finds. Seven fields with two values each make 14
    // rows, and the two message rows below bring the total to 16.
    for (const char *field : {"clientname", "alertgroupname", "sitename", "locationname", "time",
                              "confbridge", "message"}) {
        QTest::addRow("%s bold", field) << field << bold;
        QTest::addRow("%s link", field) << field << link;
    }
    // Text that already looks escaped must come out as typed: the user should read &lt; and not a
    // bare less-than sign.
    QTest::newRow("message entity") << "message" << QString("&lt; &amp; \"quoted\"");
    QTest::newRow("message closes the markup") << "message" << QString("</b></span><hr>");
}

void AlertPopupTest::fieldsShowLiterally()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    alert_info a = sampleAlert();
    // Maps each name to the address of a member of `a`, so one assignment changes the chosen field
    // in place. This has to happen before the popup is built from `a`.
    QMap<QString, QString *> fields {{"clientname", &a.clientname},
                                     {"alertgroupname", &a.alertgroupname},
                                     {"sitename", &a.sitename},
                                     {"locationname", &a.locationname},
                                     {"time", &a.time},
                                     {"confbridge", &a.confbridge},
                                     {"message", &a.message}};
    *fields.value(field) = value;
    // The last two arguments are the old and noFlash flags, in the order neverFlashes passes them.
    // Setting noFlash keeps flashing out of tests that only read text or layout.
    alert_popup popup(nullptr, a, QPixmap(), false, true);

    auto *box = child<QTextEdit>(&popup, "AlertBox");
    // toPlainText() gives the text after markup has been interpreted, so finding the raw tags here
    // proves they were escaped. Had <b>x</b> been taken as markup, only x would be left.
    QVERIFY2(box->toPlainText().contains(value), qPrintable(box->toPlainText()));
    QVERIFY(!hasAnchor(box->document()));
    // The client's own markup is still in force: the sender's name stays bold.
    QTextCursor atName(box->document());
    // A cursor reports the format of the character before it, so it has to step past the first
    // letter of the name to read that letter's weight.
    atName.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(atName.charFormat().fontWeight(), int(QFont::Bold));
    auto *title = child<QLabel>(&popup, "alertLabel");
    // A QLabel left on automatic format would render text that looks like HTML. Plain text makes
    // it draw the tags, so <b>x</b> appears in the title as <B>X</B>.
    QCOMPARE(title->textFormat(), Qt::PlainText);
    if (field == "alertgroupname")
        QCOMPARE(title->text(), value.toUpper());
}

void AlertPopupTest::miniPopupShowsLiterally_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("bold") << QString("<b>x</b>");
    QTest::newRow("link") << QString("<a href=\"http://example.invalid/\">click me</a>");
}

void AlertPopupTest::miniPopupShowsLiterally()
{
    QFETCH(QString, value);
    alert_info a = sampleAlert();
    a.clientname = value;
    alert_mini_popup mini(nullptr, a);
    auto *name = child<QLabel>(&mini, "clientName");
    QCOMPARE(name->textFormat(), Qt::PlainText);
    QCOMPARE(name->text(), value);

    // The message-only form fills a different label from the normal one, so its text format has to
    // be checked separately.
    alert_mini_popup notice(nullptr, alert_info());
    notice.messageOnly(value);
    auto *from = child<QLabel>(&notice, "messageFromLabel");
    QCOMPARE(from->textFormat(), Qt::PlainText);
    QCOMPARE(from->text(), value);
}

void AlertPopupTest::alertText_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("confbridge");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    const QString head("Bob Hansen initiated a ");
    QTest::newRow("word alert removed") << "Fire Alert"
                                        << "HQ"
                                        << "Front Desk"
                                        << ""
                                        << "Smoke"
                                        << head
                                               + "Fire alert!\nFrom: HQ, Front Desk\nInitiated "
                                                 "at: 06/05/18 01:45 PM\nMessage: Smoke";
    // The word is dropped from the group name whatever its case or position, and one lower-case
    // "alert!" is added: "ALERT aLeRt Drill" becomes "Drill alert!". The title is not trimmed this
    // way; alertText expects the full name there in capitals.
    QTest::newRow("alert in any case, anywhere")
        << "ALERT aLeRt Drill"
        << "HQ"
        << "Lab"
        << ""
        << "x" << head + "Drill alert!\nFrom: HQ, Lab\nInitiated at: 06/05/18 01:45 PM\nMessage: x";
    QTest::newRow("empty site and location keep the comma")
        << "Medical"
        << ""
        << ""
        << ""
        << "x" << head + "Medical alert!\nFrom: , \nInitiated at: 06/05/18 01:45 PM\nMessage: x";
    QTest::newRow("conference line before the message")
        << "Medical"
        << "HQ"
        << "Lab"
        << "Bridge 555-0100"
        << "No additional details were provided."
        << head
               + "Medical alert!\nFrom: HQ, Lab\nInitiated at: 06/05/18 01:45 PM\nBridge "
                 "555-0100\nMessage: No additional details were provided.";
}

void AlertPopupTest::alertText()
{
    QFETCH(QString, group);
    QFETCH(QString, site);
    QFETCH(QString, location);
    QFETCH(QString, confbridge);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    alert_info a = sampleAlert();
    a.alertgroupname = group;
    a.sitename = site;
    a.locationname = location;
    a.confbridge = confbridge;
    a.message = message;
    alert_popup popup(nullptr, a, QPixmap(), false, true);
    auto *box = child<QTextEdit>(&popup, "AlertBox");
    QCOMPARE(box->toPlainText(), shown);
    QCOMPARE(box->font().pixelSize(), 15);
    QCOMPARE(child<QLabel>(&popup, "alertLabel")->text(), group.toUpper());
    if (confbridge.isEmpty())
        return;
    // find() returns a cursor that selects the match and stands at its end, so charFormat() gives
    // the format of the last matched character.
    QTextCursor bridge = box->document()->find(confbridge);
    QCOMPARE(bridge.charFormat().foreground().color(), QColor("#ff3300"));
    QCOMPARE(bridge.charFormat().fontWeight(), int(QFont::Bold));
}

void AlertPopupTest::alertTime_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("shown");
    // Together with the EST5 zone set in alertTime, five hours behind UTC with no summer time,
    // 14:05 UTC turns into 09:05 AM. The text date in the next row carries no zone and keeps its
    // hour, 14:05 becoming 02:05 PM.
    QTest::newRow("ISO 8601 of the server's list") << "2019-03-07T14:05:00Z"
                                                   << "03/07/19 09:05 AM";
    QTest::newRow("text date a client posts") << "Thu Mar 7 14:05:00 2019"
                                              << "03/07/19 02:05 PM";
    QTest::newRow("any other text, as it came") << "06/05/18 01:45 PM"
                                                << "06/05/18 01:45 PM";
}

void AlertPopupTest::alertTime()
{
    QFETCH(QString, time);
    QFETCH(QString, shown);
    // A null value means TZ was not set at all, which differs from being set but empty. The
    // restore step below uses this to choose between unsetting the variable and writing it back.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "EST5");
    // The C library keeps its own copy of the zone rules, so tzset() must follow each change of
    // TZ, here and again after the old value is put back.
    tzset();
    alert_info a = sampleAlert();
    a.time = time;
    alert_popup popup(nullptr, a, QPixmap(), false, true);
    // The text is taken out first and checked only after TZ is restored. A failing QVERIFY2
    // returns from the function at once, and would otherwise leave the later tests running in
    // EST5.
    const QString text = child<QTextEdit>(&popup, "AlertBox")->toPlainText();
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    QVERIFY2(text.contains("Initiated at: " + shown + "\n"), qPrintable(text));
}

void AlertPopupTest::alertMarkup()
{
    alert_info a = sampleAlert();
    a.confbridge = "Bridge & <5>";
    a.message = "Leave <now>";
    // Pins the exact markup, which the rendered text cannot show. Removing "Alert" from "Fire
    // Alert" leaves a space inside the bold part, next to the one before "alert!"; HTML folds the
    // two, so alertText still sees a single space.
    QCOMPARE(alert_popup::alertText(a),
             QString("<b>Bob Hansen</b> initiated a <b>Fire </b> alert!<br /><b>From:</b> "
                     "Headquarters, Front Desk<br /><b>Initiated at:</b> 06/05/18 01:45 PM<br />"
                     "<b><span style=\"color:#ff3300;\">Bridge &amp; &lt;5&gt;</span></b><br />"
                     "<b>Message: </b>Leave &lt;now&gt;"));
}

void AlertPopupTest::colourFromIcon_data()
{
    QTest::addColumn<QPixmap>("icon");
    QTest::addColumn<QString>("colour");
    QTest::newRow("pixel at 8, half the height")
        << iconWithMark(QColor(0x12, 0xab, 0xef)) << "#12abef";
    // 63 / 2 is 31, the row where iconWithMark puts the mark. Rounding up to 32 would read the
    // grey background instead of red.
    QTest::newRow("odd height rounds down") << iconWithMark(Qt::red, 63) << "#ff0000";
    QTest::newRow("no icon") << QPixmap() << "#000000";
    // Column 8 lies outside a pixmap 4 pixels wide, so the colour falls back to black, just as it
    // does for a null icon.
    QTest::newRow("icon narrower than the pixel") << QPixmap(QSize(4, 4)) << "#000000";
}

void AlertPopupTest::colourFromIcon()
{
    QFETCH(QPixmap, icon);
    QFETCH(QString, colour);
    QCOMPARE(alert_popup::colourOf(icon), colour);
    // Flashing is on here, but no events are processed before the check, so the popup still has
    // its first look.
    alert_popup popup(nullptr, sampleAlert(), icon, false, false);
    QCOMPARE(frameOf(popup)->styleSheet(), firstLook(colour));
}

// How the user stops the flashing, and in which phase.
void AlertPopupTest::flashesUntilStopped_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("whileLit");
    for (bool lit : {true, false}) {
        const char *phase = lit ? "lit" : "resting";
        QTest::addRow("press on the title, %s", phase) << "title" << lit;
        QTest::addRow("press on the frame, %s", phase) << "frame" << lit;
        QTest::addRow("press into the alert text, %s", phase) << "text" << lit;
        QTest::addRow("press into the chat area, %s", phase) << "chat" << lit;
        QTest::addRow("tryStopFlashing, %s", phase) << "slot" << lit;
    }
}

void AlertPopupTest::flashesUntilStopped()
{
    QFETCH(QString, how);
    QFETCH(bool, whileLit);
    alert_info a = sampleAlert();
    // With chat on, the AppendBox is visible and the "chat" rows have something to press.
    a.chat = true;
    const QString colour("#12abef");
    alert_popup popup(nullptr, a, iconWithMark(QColor(colour)), false, false);
    QCOMPARE(popup.flashInterval(), 500);
    QVERIFY(popup.isFlashing());
    popup.setFlashInterval(40);
    popup.show();
    QFrame *frame = frameOf(popup);
    QCOMPARE(frame->styleSheet(), firstLook(colour));

    // Seeing lit and then resting proves that the flash runs through both phases. The popup is
    // then at rest for the resting rows, and the lit rows wait for one more change.
    QTRY_COMPARE(frame->styleSheet(), litLook(colour));
    QTRY_COMPARE(frame->styleSheet(), restingLook(colour));
    if (whileLit)
        QTRY_COMPARE(frame->styleSheet(), litLook(colour));

    if (how == "title")
        QTest::mousePress(child<QLabel>(&popup, "alertLabel"), Qt::LeftButton);
    else if (how == "frame")
        QTest::mousePress(frame, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    else if (how == "text")
        QTest::mousePress(child<QTextEdit>(&popup, "AlertBox")->viewport(), Qt::LeftButton);
    else if (how == "chat")
        QTest::mousePress(child<QTextEdit>(&popup, "AppendBox")->viewport(), Qt::LeftButton);
    else
        popup.tryStopFlashing();

    QVERIFY(!popup.isFlashing());
    // Stopping during the lit phase must bring back the resting look at once; the frame may not
    // stay filled with the alert colour.
    QCOMPARE(frame->styleSheet(), restingLook(colour));
    QTest::qWait(200); // five intervals
    QCOMPARE(frame->styleSheet(), restingLook(colour));
    // Changing the interval of a stopped popup must not start it again. 50 ms would leave room for
    // several changes at this speed.
    popup.setFlashInterval(10);
    QTest::qWait(50);
    QVERIFY(!popup.isFlashing());
}

void AlertPopupTest::cursorInTextStopsFlashing()
{
    alert_popup popup(nullptr, sampleAlert(), iconWithMark(Qt::red), false, false);
    QVERIFY(popup.isFlashing()); // filling the text at construction did not stop it
    // Moves the cursor without any mouse press, so this covers stopping by a cursor move alone.
    child<QTextEdit>(&popup, "AlertBox")->moveCursor(QTextCursor::End);
    QVERIFY(!popup.isFlashing());
}

void AlertPopupTest::neverFlashes_data()
{
    QTest::addColumn<bool>("old");
    QTest::addColumn<bool>("noFlash");
    QTest::newRow("old alert") << true << false;
    QTest::newRow("old alert, no flashing") << true << true;
    QTest::newRow("live alert, no flashing") << false << true;
}

void AlertPopupTest::neverFlashes()
{
    QFETCH(bool, old);
    QFETCH(bool, noFlash);
    alert_popup popup(nullptr, sampleAlert(), iconWithMark(Qt::red), old, noFlash);
    popup.setFlashInterval(10);
    popup.show();
    QTest::qWait(100);
    QVERIFY(!popup.isFlashing());
    QCOMPARE(frameOf(popup)->styleSheet(), firstLook("#ff0000"));

    auto *earlier = child<QLabel>(&popup, "oldLabel");
    // isVisible() is true only when the window itself is shown too, so this check relies on the
    // show() above. The label's text and font are fixed, and are checked even where the label
    // stays hidden.
    QCOMPARE(earlier->isVisible(), old);
    QCOMPARE(earlier->text(), QString("Event happened earlier"));
    QCOMPARE(earlier->font().pixelSize(), 17);
    QVERIFY(earlier->font().bold());
    QVERIFY(earlier->styleSheet().contains("#003399"));
}

void AlertPopupTest::layoutWithAndWithoutChat_data()
{
    QTest::addColumn<bool>("chat");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("logo");
    QTest::newRow("no chat") << false << QSize(550, 230) << QPoint(220, 190);
    QTest::newRow("chat") << true << QSize(550, 470) << QPoint(20, 420);
}

void AlertPopupTest::layoutWithAndWithoutChat()
{
    QFETCH(bool, chat);
    QFETCH(QSize, size);
    QFETCH(QPoint, logo);
    alert_info a = sampleAlert();
    a.chat = chat;
    // Opened before the popup is built, because without chat the "Chat dispose" line counted below
    // is logged while the popup is being set up or shown.
    LogCapture log;
    alert_popup popup(nullptr, a, iconWithMark(Qt::red), false, true);
    popup.show();
    QVERIFY(popup.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(popup.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(popup.size(), size);
    auto *logoLabel = child<QLabel>(&popup, "label_2");
    QCOMPARE(logoLabel->pos(), logo);
    QVERIFY(!logoLabel->pixmap(Qt::ReturnByValue).isNull());
    // The frame's border runs all round inside the window.
    QFrame *frame = frameOf(popup);
    // A margin of 5 pixels on each side: a 550 x 230 window gives a 540 x 220 frame, and with chat
    // 550 x 470 gives 540 x 460.
    QCOMPARE(frame->geometry(), QRect(5, 5, 540, size.height() - 10));
    for (const char *name : {"alertIcon", "alertLabel", "AlertBox"})
        QVERIFY2(frame->rect().contains(child<QWidget>(&popup, name)->geometry()), name);

    auto *area = child<QTextEdit>(&popup, "AppendBox");
    auto *reply = child<QLineEdit>(&popup, "replyTextBox");
    auto *send = child<QPushButton>(&popup, "replyButton");
    QCOMPARE(area->isVisible(), chat);
    QCOMPARE(reply->isEnabled(), chat);
    QCOMPARE(send->isEnabled(), chat);
    QCOMPARE(reply->placeholderText(), QString("Type in a response and click Send"));
    QCOMPARE(send->text(), QString("SEND"));
    QCOMPARE(send->toolTip(), QString("Send Reply"));
    if (chat) {
        QCOMPARE(area->toPlainText(), QString("Alert chat is loading, please wait"));
        QVERIFY(!log.contains("Chat dispose"));
    } else {
        QVERIFY(area->toPlainText().endsWith("This chat is closed."));
        QCOMPARE(log.count("Chat dispose"), 1);
    }
}

void AlertPopupTest::titleFitting_data()
{
    QTest::addColumn<QString>("group");
    QTest::newRow("short") << QString("Fire");
    QTest::newRow("long") << QString("Hazardous Material Spill Alert");
    QTest::newRow("very long") << QString("Hazardous Material Spill In The North Wing Laboratory");
}

void AlertPopupTest::titleFitting()
{
    QFETCH(QString, group);
    alert_info a = sampleAlert();
    a.alertgroupname = group;
    LogCapture log;
    alert_popup popup(nullptr, a, QPixmap(), false, true);
    auto *title = child<QLabel>(&popup, "alertLabel");
    QCOMPARE(title->width(), 451);
    QVERIFY(title->font().bold());
    const int size = title->font().pixelSize();
    // Measures the title as it is displayed, in capitals and in the label's own bold font,
    // changing only the pixel size.
    auto widthAt = [&](int px) {
        QFont f = title->font();
        f.setPixelSize(px);
        return QFontMetrics(f).horizontalAdvance(group.toUpper());
    };
    QVERIFY(size <= 35 && size > 0);
    QVERIFY(widthAt(size) <= 451);
    if (size < 35)
        QVERIFY(widthAt(size + 1) > 451); // the largest size that fits
    // The popup starts at 35 pixels and logs one FM line for each smaller size it tries, including
    // the one it settles on. A final size of 30 means five lines, for 34 down to 30; a title that
    // fits at 35 logs none.
    QCOMPARE(log.count("FM "), 35 - size);
    QVERIFY(log.contains(QString("Alert title resize start %1 451").arg(widthAt(35))));
    if (size < 35)
        QVERIFY(log.contains(QString("FM %1 451").arg(size)));
}

void AlertPopupTest::wholePopupDrags()
{
    alert_popup popup(nullptr, sampleAlert(), iconWithMark(Qt::red), false, false);
    popup.show();
    popup.move(100, 100);
    // The press lands on the icon, at (5, 6) inside it: (20, 21) in the popup.
    QTest::mousePress(child<QLabel>(&popup, "alertIcon"), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, 6));
    QVERIFY(!popup.isFlashing());
    // The popup keeps the grabbed point under the mouse: global (300, 250) less the grab offset
    // (20, 21) gives (280, 229). The local position is left at (0, 0), so the result can only come
    // from the global one.
    QMouseEvent drag(QEvent::MouseMove, QPointF(0, 0), QPointF(300, 250), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&popup, &drag);
    QCOMPARE(popup.pos(), QPoint(280, 229));
    // A move with no button held must leave the popup where it is. Treated as a drag, it would put
    // the popup at (480, 479).
    QMouseEvent hover(QEvent::MouseMove, QPointF(0, 0), QPointF(500, 500), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&popup, &hover);
    QCOMPARE(popup.pos(), QPoint(280, 229));
}

// A user typing elsewhere when an alert appears must not close it unread:
// the popup does not take the keyboard, and its close button is not the
// focused control.
void AlertPopupTest::keystrokesNeverCloseIt()
{
    QWidget parent;
    // The parent owns the popup and deletes it at the end of the test. The QPointer owns nothing,
    // but turns null if the popup is deleted earlier, which is what the check after the key
    // presses looks for.
    QPointer<alert_popup> popup = new alert_popup(&parent, sampleAlert(), QPixmap(), false, true);
    QVERIFY(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    popup->show();
    QVERIFY(popup->focusWidget() != child<QPushButton>(popup, "dismissButton"));
    // Keys go to the focused control if there is one, otherwise to the popup itself, so the test
    // works in both cases.
    QWidget *focused = popup->focusWidget() ? popup->focusWidget() : popup.data();
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(focused, key);
    // Gives hiding or a deferred deletion started by a key time to take effect before the checks.
    QTest::qWait(20);
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
}

// Thousands of popups come and go: their close buttons share one icon, so
// Qt's pixmap cache keeps one rendering, not one per popup long closed.
void AlertPopupTest::closeButtonsShareOneIcon()
{
    QWidget parent;
    auto *first = new alert_popup(&parent, sampleAlert(), QPixmap(), false, true);
    auto *second = new alert_popup(&parent, sampleAlert(), QPixmap(), false, true);
    // Cache keys match only when both icons share the same data. Two icons drawn separately from
    // the same picture would have different keys.
    QCOMPARE(child<QPushButton>(first, "dismissButton")->icon().cacheKey(),
             child<QPushButton>(second, "dismissButton")->icon().cacheKey());
}

void AlertPopupTest::dismissal_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("chat");
    QTest::newRow("close button") << "button" << false;
    QTest::newRow("close button, chat") << "button" << true;
    QTest::newRow("dismiss") << "slot" << false;
    QTest::newRow("escape") << "escape" << false;
    QTest::newRow("dismiss twice") << "twice" << true;
}

void AlertPopupTest::dismissal()
{
    QFETCH(QString, how);
    QFETCH(bool, chat);
    QWidget parent;
    alert_info a = sampleAlert();
    a.chat = chat;
    // It has to be on the heap, since dismissal deletes the popup through a deferred delete.
    // Deleting it early is fine for the parent, because a child removes itself from its parent
    // when destroyed.
    QPointer<alert_popup> popup = new alert_popup(&parent, a, QPixmap(), false, false);
    popup->show();
    int ends = 0;
    connect(popup.data(), &QObject::destroyed, this, [&]() { ++ends; });
    // Opened after the popup is built and shown, so a "Chat dispose" logged during setup is not
    // counted. That is why the rows without chat expect 0 below, while those with chat expect one
    // from the dismissal.
    LogCapture log;

    if (how == "button")
        QTest::mouseClick(child<QPushButton>(popup, "dismissButton"), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(popup.data(), Qt::Key_Escape);
    else
        popup->dismiss();
    // The second call comes before the deferred deletion has run, so the object still exists. It
    // must add no notice and no log line.
    if (how == "twice")
        popup->dismiss();

    // The destroyed signal has already arrived although the object is still alive: the QPointer is
    // used on the next line and becomes null only after dropDeleted().
    QCOMPARE(ends, 1);
    QVERIFY(!popup->isVisible());
    QCOMPARE(log.count("Alert popup dismiss finish"), 1);
    // The search text is also the beginning of the finish line, so one dismissal counts as two.
    QCOMPARE(log.count("Alert popup dismiss"), 2); // the start and the finish
    QCOMPARE(log.count("Chat dispose"), chat ? 1 : 0);
    dropDeleted();
    QVERIFY(popup.isNull());
    QCOMPARE(ends, 1); // the object's real end is not a second notice
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(AlertPopupTest)
#include "test_alert_popup.moc"
