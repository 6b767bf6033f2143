/*
 * Checks the connection-lost popup and the mini popup as real widgets: their form, their texts,
 * where the text is drawn and what a click does. The layout tests grab the window as a picture and
 * look for the rows where ink begins, so they compare what is drawn and not just widget geometry.
 * The click tests send mouse events to the popup, look at signals and log at once, and then run
 * the deferred deletions with dropDeleted(). The mini popup reports a click in two ways:
 * MiniAlertClosed for an alert, destroyed for a popup turned into a plain message.
 */
#include "alerts/alert_mini_popup.h"
#include "alerts/error_popup.h"
#include "logcapture.h"
#include "session/MainWindow.h"
#include "testenv.h"
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

namespace {

alert_info sampleAlert(const QString &initid, const QString &sender)
{
    alert_info a;
    a.initid = initid;
    a.alertid = "al-" + initid;
    a.clientname = sender;
    a.alertgroupid = "grp-fire";
    a.message = "Smoke in the east stairwell";
    return a;
}

template<typename T> T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QString::fromLatin1(name));
}

void dropDeleted()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool inked(const QImage &image, int x, int y)
{
    // Grey values below 110 count as ink. The mini popup's yellow, rgb(255, 225, 6), comes to 201
    // and does not count; pure red comes to 87 and does.
    return qGray(image.pixel(x, y)) < 110;
}

bool rowInked(const QImage &image, int y, int left, int right)
{
    for (int x = left; x <= right; ++x) {
        if (inked(image, x, y))
            return true;
    }
    return false;
}

// The top row of the last line of text drawn in `area` of the window's
// picture: for texts that begin with a capital, the top of that capital.
int lastLineTop(QWidget *window, const QRect &area)
{
    // Widget positions serve directly as pixel positions, which holds while the picture has a
    // device pixel ratio of 1.
    const QImage image = window->grab().toImage();
    int y = area.bottom();
    // Climbs from the bottom to the lowest inked row, then on through the unbroken ink above it.
    // With ink in rows 40 to 48 of an area ending at 60, y stops first at 48 and then at 40. An
    // area without ink gives the row above its top.
    while (y >= area.top() && !rowInked(image, y, area.left(), area.right()))
        --y;
    while (y > area.top() && rowInked(image, y - 1, area.left(), area.right()))
        --y;
    return y;
}

// The same for the first line of text in `area`.
int firstLineTop(QWidget *window, const QRect &area)
{
    const QImage image = window->grab().toImage();
    int y = area.top();
    // An area without ink gives the row below its bottom, so the result is a text position only if
    // the area holds text.
    while (y <= area.bottom() && !rowInked(image, y, area.left(), area.right()))
        ++y;
    return y;
}

// Where `label` lies in its window.
QRect inWindow(QLabel *label)
{
    // A label's own position is relative to its direct parent, while the pictures are of the whole
    // window, hence the mapping.
    return QRect(label->mapTo(label->window(), QPoint(0, 0)), label->size());
}

} // namespace

// The connection-lost popup and the mini popup of an alert or a message.
class PopupTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void errorPopupForm();
    void errorPopupReasonBesideItsLabel();
    void errorPopupShowsNewestReason();
    void mainWindowOwnsTheErrorPopup();
    void miniPopupForm();
    void miniPopupFirstLineOnOneBaseline();
    void miniPopupClick_data();
    void miniPopupClick();
    void messageNotice();
    void eachPopupDoesItsOwnJob();

private:
    TestEnv env;
};

void PopupTest::initTestCase()
{
    // Set before a test builds a MainWindow. The function belongs to the class and not to one
    // window, so this empty one serves all the windows built here.
    MainWindow::terminator = [](int) {};
}

void PopupTest::errorPopupForm()
{
    error_popup popup(nullptr, "Not responding");
    QCOMPARE(popup.size(), QSize(240, 140));
    QVERIFY(popup.windowFlags() & Qt::Window);
    QVERIFY(popup.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(popup.testAttribute(Qt::WA_TranslucentBackground));

    auto *title = child<QLabel>(&popup, "label");
    QCOMPARE(title->text(), QString("Connection Lost"));
    QCOMPARE(title->font().pixelSize(), 18);
    QVERIFY(title->font().bold());
    QVERIFY(title->styleSheet().contains("red"));
    auto *body = child<QLabel>(&popup, "label_2");
    QVERIFY(body->wordWrap());
    QCOMPARE(body->font().pixelSize(), 12);
    QTextDocument doc;
    // Going through a document strips the markup and leaves the words and line breaks to compare.
    doc.setHtml(body->text());
    QCOMPARE(doc.toPlainText(), QString("Jorvessen can't connect to the server.\n\nReason:"));
    QCOMPARE(child<QLabel>(&popup, "lblErrorCode")->text(), QString("Not responding"));
    QVERIFY(child<QLabel>(&popup, "lblErrorCode")->wordWrap());
    auto *dismiss = child<QPushButton>(&popup, "pushButton");
    QCOMPARE(dismiss->text(), QString("DISMISS"));
    QCOMPARE(dismiss->geometry(), QRect(150, 100, 81, 21));
    // Leaves 5 pixels free on each side of the window: 5 + 230 + 5 = 240 across and 5 + 130 + 5 =
    // 140 down.
    QCOMPARE(child<QFrame>(&popup, "frame")->geometry(), QRect(5, 5, 230, 130));
}

void PopupTest::errorPopupReasonBesideItsLabel()
{
    // "Reason:" ends label_2; the reason stands on that same line, left of
    // the frame's edge, whatever face draws them.
    error_popup popup(nullptr, "Not responding");
    popup.show();
    auto *body = child<QLabel>(&popup, "label_2");
    auto *reason = child<QLabel>(&popup, "lblErrorCode");
    const QRect bodyArea = inWindow(body);
    const QRect reasonArea = inWindow(reason);
    QVERIFY(reasonArea.left() > bodyArea.left());
    // The frame starts at 5 and is 230 wide, so its last column is 234.
    QVERIFY(reasonArea.right() < 235);
    // Cuts the body's area off before the reason begins, so that the reason's ink cannot be taken
    // for the word "Reason:". With the body at 20 and the reason at 70 the width is 49, which
    // covers columns 20 to 68.
    const QRect reasonWord(bodyArea.left(), bodyArea.top(), reasonArea.left() - bodyArea.left() - 1,
                           bodyArea.height());
    QCOMPARE(firstLineTop(&popup, reasonArea), lastLineTop(&popup, reasonWord));
}

void PopupTest::errorPopupShowsNewestReason()
{
    // Lives on the stack, so dismissing it may only hide it: a deletion posted by the click would
    // be carried out by dropDeleted(), before the popup is shown again.
    error_popup popup(nullptr, QString());
    auto *reason = child<QLabel>(&popup, "lblErrorCode");
    QCOMPARE(reason->text(), QString());
    popup.show();
    popup.setReason("Not responding");
    QCOMPARE(reason->text(), QString("Not responding"));
    popup.setReason("Server closed the connection");
    QCOMPARE(reason->text(), QString("Server closed the connection"));

    QTest::mouseClick(child<QPushButton>(&popup, "pushButton"), Qt::LeftButton);
    QVERIFY(!popup.isVisible());
    dropDeleted();
    popup.show(); // the same object comes back with the reason last set
    QVERIFY(popup.isVisible());
    QCOMPARE(reason->text(), QString("Server closed the connection"));
}

void PopupTest::mainWindowOwnsTheErrorPopup()
{
    {
        MainWindow w;
        QVERIFY(errorPopup);
        // Without a parent, Qt does not delete the popup along with the window's children. The
        // null pointer after the block shows that the window's end still clears it.
        QCOMPARE(errorPopup->parent(), nullptr);
        QVERIFY(!errorPopup->isVisible());
        QCOMPARE(child<QLabel>(errorPopup, "lblErrorCode")->text(), QString());
    }
    QCOMPARE(errorPopup, nullptr);
}

void PopupTest::miniPopupForm()
{
    alert_mini_popup popup(nullptr, sampleAlert("i-1", "Bob Hansen"));
    QCOMPARE(popup.size(), QSize(300, 61));
    QCOMPARE(popup.styleSheet(), QString("background-color:rgb(255, 225, 6)"));
    QVERIFY(popup.windowFlags() & Qt::Window);
    QVERIFY(popup.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    auto *from = child<QLabel>(&popup, "messageFromLabel");
    QCOMPARE(from->text(), QString("Message from:"));
    QCOMPARE(from->font().family(), QString("Arial"));
    QCOMPARE(from->font().pixelSize(), 14);
    QVERIFY(from->font().bold());
    QCOMPARE(child<QLabel>(&popup, "clientName")->text(), QString("Bob Hansen"));
    QCOMPARE(child<QLabel>(&popup, "label_2")->text(), QString("Click this popup to view"));
    // The dialogs' inner margin all round.
    const QRect inside = popup.rect().adjusted(10, 10, -10, -10);
    // The allowed area is columns 10 to 289 and rows 10 to 50. The label's name serves as the
    // failure message, to tell which of the three stuck out.
    for (const char *name : {"messageFromLabel", "clientName", "label_2"})
        QVERIFY2(inside.contains(child<QLabel>(&popup, name)->geometry()), name);
    QVERIFY(!popup.isMessageOnly());
}

void PopupTest::miniPopupFirstLineOnOneBaseline()
{
    // "Message from:" and the sender read as one line: same font, the
    // capitals' tops on one row, the sender right of the text.
    alert_mini_popup popup(nullptr, sampleAlert("i-1", "Bob Hansen"));
    popup.show();
    auto *from = child<QLabel>(&popup, "messageFromLabel");
    auto *sender = child<QLabel>(&popup, "clientName");
    QCOMPARE(sender->font(), from->font());
    const int textEnd = from->fontMetrics().horizontalAdvance(from->text());
    QVERIFY(sender->x() > textEnd);
    // Ends left of the sender, as just checked, so the sender's letters cannot count as ink of
    // this text.
    const QRect fromText(0, 0, textEnd, 21);
    QCOMPARE(firstLineTop(&popup, inWindow(sender)), firstLineTop(&popup, fromText));
}

void PopupTest::miniPopupClick_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("at");
    // The rows vary button and place because the whole popup is one target. The press is sent to
    // the popup itself, not to the label drawn at that point.
    QTest::newRow("left on the sender") << int(Qt::LeftButton) << QPoint(150, 10);
    QTest::newRow("right in the corner") << int(Qt::RightButton) << QPoint(295, 35);
    QTest::newRow("middle on the hint") << int(Qt::MiddleButton) << QPoint(20, 30);
}

void PopupTest::miniPopupClick()
{
    QFETCH(int, button);
    QFETCH(QPoint, at);
    QWidget parent;
    QPointer<alert_mini_popup> popup
        = new alert_mini_popup(&parent, sampleAlert("i-7", "Bob Hansen"));
    popup->show();
    QSignalSpy closed(popup.data(), &alert_mini_popup::MiniAlertClosed);
    LogCapture log;
    QTest::mousePress(popup.data(), Qt::MouseButton(button), Qt::NoModifier, at);
    QTest::mousePress(popup.data(), Qt::MouseButton(button), Qt::NoModifier,
                      at); // a second press is late

    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed.first().at(0).value<alert_info>().initid, QString("i-7"));
    QCOMPARE(closed.first().at(0).value<alert_info>().message,
             QString("Smoke in the east stairwell"));
    // False asks for the full popup: eachPopupDoesItsOwnJob() connects this signal to
    // incomingAlert() and finds "full" in the log.
    QCOMPARE(closed.first().at(1).toBool(), false);
    QCOMPARE(log.count("Mini alert closed!"), 1);
    QVERIFY(!popup->isVisible());
    // Up to here the popup is hidden but still alive, which is what lets the second press reach
    // it.
    dropDeleted();
    QVERIFY(popup.isNull());
}

void PopupTest::messageNotice()
{
    QWidget parent;
    QPointer<alert_mini_popup> popup = new alert_mini_popup(&parent, alert_info());
    popup->messageOnly("Alerts received while offline");
    popup->show();
    QVERIFY(popup->isMessageOnly());
    QCOMPARE(child<QLabel>(popup, "messageFromLabel")->text(),
             QString("Alerts received while offline"));
    QVERIFY(!child<QLabel>(popup, "clientName")->isVisible());
    QVERIFY(child<QLabel>(popup, "label_2")->isVisible());

    int replays = 0;
    // A message popup announces its click through destroyed, emitted while the object still
    // exists. The count is therefore checked once before dropDeleted() and once after it.
    connect(popup.data(), &QObject::destroyed, this, [&]() { ++replays; });
    QSignalSpy closed(popup.data(), &alert_mini_popup::MiniAlertClosed);
    QTest::mouseClick(popup.data(), Qt::LeftButton);
    QCOMPARE(replays, 1);
    QCOMPARE(closed.size(), 0);
    dropDeleted();
    QVERIFY(popup.isNull());
    QCOMPARE(replays, 1); // the object's real end is not a second notice
}

void PopupTest::eachPopupDoesItsOwnJob()
{
    MainWindow w;
    QList<QPointer<alert_mini_popup>> alerts;
    for (const QString &id : {"i-a", "i-b"}) {
        auto *p = new alert_mini_popup(&w, sampleAlert(id, "Sender " + id));
        connect(p, &alert_mini_popup::MiniAlertClosed, &w, &MainWindow::incomingAlert);
        p->show();
        alerts << p;
    }
    auto *notice = new alert_mini_popup(&w, alert_info());
    notice->messageOnly("Alerts received while offline");
    int replays = 0;
    connect(notice, &QObject::destroyed, this, [&]() { ++replays; });
    notice->show();

    LogCapture log;
    QTest::mouseClick(notice, Qt::LeftButton);
    QCOMPARE(replays, 1);
    QVERIFY(!log.contains("Incoming alert"));
    QTest::mouseClick(alerts.at(1).data(), Qt::LeftButton);
    QVERIFY(log.contains("Incoming alert i-b full"));
    // The captured log only grows, so the absence of i-a has to be checked before the click that
    // writes it.
    QVERIFY(!log.contains("Incoming alert i-a"));
    QVERIFY(alerts.at(0)->isVisible());
    QTest::mouseClick(alerts.at(0).data(), Qt::LeftButton);
    QVERIFY(log.contains("Incoming alert i-a full"));
    dropDeleted();
    QCOMPARE(replays, 1);
    QVERIFY(alerts.at(0).isNull() && alerts.at(1).isNull());
}

QTEST_MAIN(PopupTest)
#include "test_popups.moc"
