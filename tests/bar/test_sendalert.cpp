// The send-alert dialog against the reference server: what SEND posts
// (message, location, local time), the message limit, the fitted title and
// location line, the result pages, and closing, also in the middle of a send.
#include "bar/sendalert.h"
#include "comms/apicalls.h"
#include "core/deployment.h"
#include "core/svar.h"
#include "logcapture.h"
#include "simserver.h"
#include "testenv.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

namespace {

// Opens the sendalert dialog without a main window, works its child widgets by object name, and
// checks what the simulated server recorded and which page of the alertDetail stack is up.
// initTestCase logs in once; init resets the server and puts the site and location globals back,
// since tests change them. open() keeps the dialog in a QPointer that turns null when the dialog
// is deleted, which lets the closing tests see it go and cleanup remove what is left. Events are
// still handled while SEND waits for its answer, so single-shot timers can act in the middle of a
// request.
const site North {"site-north", "North Campus", QString()};
const site South {"site-south", "South Campus", QString()};
const location Laboratory {"loc-n-lab", "Laboratory", "site-north"};
const location Gym {"loc-s-gym", "Gym", "site-south"};

// The icon name is derived from the id, so "grp-fire" gives "grp-fire.png". Fields not set here
// keep the defaults of alert_group.
alert_group demoGroup(const QString &id, const QString &name)
{
    alert_group group;
    group.id = id;
    group.name = name;
    group.icon = id + ".png";
    return group;
}

// The group open() uses by default. It is built before main() runs, which works because demoGroup
// only fills in strings and needs no application object.
const alert_group Fire = demoGroup("grp-fire", "Fire");

// True when `text` fits `label` at its font's size, and (below `largest`)
// no longer fits one pixel larger.
bool fittedAtLargest(QLabel *label, const QString &text, int largest)
{
    QFont font = label->font();
    // pixelSize() is -1 for a font sized in points, so the check for less than 1 below also
    // catches a label whose size was not set in pixels.
    const int size = font.pixelSize();
    const int room = label->contentsRect().width();
    if (size < 1 || size > largest || QFontMetrics(font).horizontalAdvance(text) > room)
        return false;
    // At the upper limit there is no larger size to try, so fitting is enough.
    if (size == largest)
        return true;
    // With a limit of 30 and a label at 22 px, the text must fit at 22 and overflow at 23. A label
    // shrunk further than needed fails here.
    font.setPixelSize(size + 1);
    return QFontMetrics(font).horizontalAdvance(text) > room;
}

} // namespace

// A slot ending in _data supplies the rows for its namesake. init and cleanup run around each row,
// so a row starts with a reset server and no dialog left from the one before.
class SendAlertTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void postsTheAlert_data();
    void postsTheAlert();
    void postsTheLocationChosenMeanwhile();
    void messageLength_data();
    void messageLength();
    void titleFitted_data();
    void titleFitted();
    void locationLineFitted_data();
    void locationLineFitted();
    void resultPages_data();
    void resultPages();
    void closing_data();
    void closing();
    void closedWhileSending();
    void locationButtonAsks();

private:
    sendalert *open(const alert_group &group = Fire);
    QJsonArray posted() const;
    // Looks a widget up by type and object name, so the names used in the tests must match those
    // set in the dialog. Callers use the result unchecked, and the dialog must be open.
    template<typename T> T *child(const char *name) const
    {
        return dialog->findChild<T *>(QString::fromLatin1(name));
    }
    // The stack's index doubles as the dialog's state: tests compare it with sendalert enumerators
    // such as AlertReceived, so the pages must stay in the order of that enum.
    int page() const { return child<QStackedWidget>("alertDetail")->currentIndex(); }
    void clickSend() { child<QPushButton>("btnSend")->click(); }

    TestEnv env;
    std::unique_ptr<SimServer> sim;
    QPointer<sendalert> dialog;
};

void SendAlertTest::initTestCase()
{
    // Far from UTC, so a time sent in UTC would be off by half a day.
    qputenv("TZ", "JVT-14");
    // In a POSIX zone string the sign is reversed: -14 means 14 hours ahead of UTC, or 50400
    // seconds. The check stops the run early if the zone was not taken up, as the time test would
    // prove nothing then.
    QCOMPARE(QDateTime::currentDateTime().offsetFromUtc(), 14 * 3600);
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    const QString defaults = env.root() + "/defaults.ini";
    QVERIFY(sim->writeDefaultsFile(defaults));
    Deployment::setDefaultsFile(defaults);
    svar::api->reset();
    svar::user = "alice";
    svar::pass = "alice-pw";
    svar::custid = "DEMO";
    QVERIFY(svar::api->c_getRefreshTicket(svar::user, svar::pass, svar::custid));
    QVERIFY(svar::api->c_getAccessTicket(svar::api->refreshTicket));
    QVERIFY(svar::api->getSystem());
    QCOMPARE(svar::cid, QString("cl-alice"));
}

void SendAlertTest::init()
{
    // The tickets from initTestCase stay in use after this reset; the tests send with them and do
    // not log in again.
    QVERIFY(sim->reset());
    svar::current_site = North;
    svar::current_location = Laboratory;
}

void SendAlertTest::cleanup()
{
    // A dialog that has already closed itself left the QPointer null, and deleting null does
    // nothing.
    delete dialog;
}

void SendAlertTest::cleanupTestCase()
{
    Deployment::setDefaultsFile(QString());
}

// Without a parent, nothing else deletes the dialog: it goes when it closes or in cleanup(). The
// test must not open a second one, since the pointer to the first would be overwritten.
sendalert *SendAlertTest::open(const alert_group &group)
{
    dialog = new sendalert(nullptr, group, QPixmap());
    dialog->show();
    return dialog;
}

// Bodies of the alert posts, oldest first, read as plain JSON objects. Requests to other paths are
// left out.
QJsonArray SendAlertTest::posted() const
{
    QJsonArray bodies;
    for (const QJsonValue &entry : sim->requests("api")) {
        const QJsonObject request = entry.toObject();
        if (request.value("path").toString() == "/api/alertgroups/InitAlertGroup")
            bodies.append(
                QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object());
    }
    return bodies;
}

void SendAlertTest::postsTheAlert_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // The stock sentence goes into the post alone: detailText() still returns the empty text the
    // user left.
    QTest::newRow("empty message") << QString() << "No additional details were provided.";
    QTest::newRow("typed message") << "Smoke on the 2nd floor"
                                   << "Smoke on the 2nd floor";
    // Characters outside letters, digits and plain punctuation go as typed.
    QTest::newRow("quotes, ampersand and letters beyond ASCII")
        << "R\u00f8yk i \"B\"-fl\u00f8y & trapp"
        << "R\u00f8yk i \"B\"-fl\u00f8y & trapp";
}

void SendAlertTest::postsTheAlert()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    open(demoGroup("grp-lockdown", "Lockdown"));
    QTest::keyClicks(child<QPlainTextEdit>("txtDetails"), typed);
    QCOMPARE(dialog->detailText(), typed);

    // One second of slack on both sides, because the text date carries whole seconds. An alert
    // sent at 10:00:00.700 reads back as 10:00:00, which would otherwise lie before the start.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    clickSend();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // click() returns once the send is finished, so the result page and the recorded post can be
    // checked without waiting.
    QCOMPARE(page(), int(sendalert::AlertReceived));

    const QJsonArray bodies = posted();
    QCOMPARE(bodies.size(), 1);
    const QJsonObject body = bodies.first().toObject();
    QCOMPARE(body.value("message").toString(), message);
    QCOMPARE(body.value("clientid").toString(), QString("cl-alice"));
    QCOMPARE(body.value("clientname").toString(), QString("Alice Larsen"));
    QCOMPARE(body.value("systemid").toString(), sim->systemId());
    QCOMPARE(body.value("alertgroupid").toString(), QString("grp-lockdown"));
    QCOMPARE(body.value("alertgroupname").toString(), QString("Lockdown"));
    QCOMPARE(body.value("locationid").toString(), Laboratory.id);
    QCOMPARE(body.value("locationname").toString(), Laboratory.name);
    // The local date and time in Qt's text date format.
    const QString sentTime = body.value("inittime").toString();
    const QDateTime when = QDateTime::fromString(sentTime, Qt::TextDate);
    QVERIFY2(when.isValid(), qPrintable(sentTime));
    QCOMPARE(when.timeSpec(), Qt::LocalTime); // no zone named: the wall clock here
    QVERIFY2(when >= before && when <= after, qPrintable(sentTime));
}

// The location posted is the one in force when SEND is pressed, not the one from when the dialog
// was opened. resetLocation() brings the visible line up to date with the svar globals.
void SendAlertTest::postsTheLocationChosenMeanwhile()
{
    open();
    svar::current_site = South;
    svar::current_location = Gym;
    dialog->resetLocation();
    QCOMPARE(child<QLabel>("currentLocationLabel")->text(), QString("South Campus, Gym"));
    clickSend();
    QCOMPARE(page(), int(sendalert::AlertReceived));
    const QJsonObject body = posted().first().toObject();
    QCOMPARE(body.value("locationid").toString(), Gym.id);
    QCOMPARE(body.value("locationname").toString(), Gym.name);
}

void SendAlertTest::messageLength_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("cursor"); // -1: at the end
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("counter");

    // 115 characters is the limit. The counter shows what is left, so "abc" gives 115 - 3 = 112
    // and a full text gives 0.
    const QString full = QString(115, 'a');
    QTest::newRow("counts down while typing") << QString() << -1 << "abc" << QString() << "abc"
                                              << "112";
    QTest::newRow("a 116th character at the end is removed again")
        << full << -1 << "b" << QString() << full << "0";
    // The cursor stands between the a's and the b's. Two different letters tell a refused
    // character from one that was let in at the cost of the last b.
    QTest::newRow("typing into a full text changes nothing")
        << QString(60, 'a') + QString(55, 'b') << 60 << "c" << QString()
        << QString(60, 'a') + QString(55, 'b') << "0";
    QTest::newRow("a long paste at the end is cut to fit")
        << "abc" << -1 << QString() << QString(200, 'p') << "abc" + QString(112, 'p') << "0";
    // Ten characters stand on each side of the cursor, so 115 - 20 = 95 of the 150 pasted ones
    // fit. The ten z's after the cursor must survive.
    QTest::newRow("a long paste in the middle keeps the text after it")
        << QString(10, 'a') + QString(10, 'z') << 10 << QString() << QString(150, 'p')
        << QString(10, 'a') + QString(95, 'p') + QString(10, 'z') << "0";
    QTest::newRow("a paste into a full text changes nothing")
        << QString(115, 'a') << 50 << QString() << "ppp" << QString(115, 'a') << "0";
    // This one character takes two UTF-16 units in a QString: 114 + 2 = 116, one over the limit.
    // Cutting at 115 would leave half a surrogate pair, so the character is dropped whole and one
    // place stays free.
    QTest::newRow("a character beyond the limit goes whole")
        << QString(114, 'a') << -1 << QString() << QString::fromUtf8("\xf0\x9f\x94\xa5")
        << QString(114, 'a') << "1";
}

void SendAlertTest::messageLength()
{
    QFETCH(QString, start);
    QFETCH(int, cursor);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, result);
    QFETCH(QString, counter);
    open();
    QCOMPARE(child<QLabel>("lengthCounterLabel")->text(), QString("115"));
    auto *editor = child<QPlainTextEdit>("txtDetails");
    editor->setFocus();
    editor->setPlainText(start);
    QTextCursor place = editor->textCursor();
    // The cursor is placed after the text is set, as setPlainText() moves it.
    place.setPosition(cursor < 0 ? start.size() : cursor);
    editor->setTextCursor(place);

    QTest::keyClicks(editor, typed);
    // Arrives as a single change of many characters, unlike keyClicks, which changes the text one
    // character at a time.
    if (!pasted.isEmpty())
        editor->insertPlainText(pasted);
    QCOMPARE(dialog->detailText(), result);
    QCOMPARE(child<QLabel>("lengthCounterLabel")->text(), counter);
}

void SendAlertTest::titleFitted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shrunk");
    QTest::newRow("short name at 30 px") << "Fire" << false;
    QTest::newRow("long name shrunk to fit") << "Evacuate the whole north building now" << true;
    // Were the name taken as rich text, the tags would vanish and the link would become active. As
    // plain text the tags take up width, which makes this title too long for 30 px.
    QTest::newRow("markup in a name is shown as text") << "<b>Lockdown</b> <a href=x>y</a>" << true;
}

void SendAlertTest::titleFitted()
{
    QFETCH(QString, name);
    QFETCH(bool, shrunk);
    open(demoGroup("grp-x", name));
    auto *title = child<QLabel>("alertLabel");
    QCOMPARE(title->text(), name.toUpper());
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QVERIFY(title->font().bold());
    // The width is measured on the upper-case text, the one the label shows; capitals are usually
    // wider than the name as given.
    QVERIFY(fittedAtLargest(title, name.toUpper(), 30));
    QCOMPARE(title->font().pixelSize() < 30, shrunk);
}

void SendAlertTest::locationLineFitted_data()
{
    // Site and location names, applied one after the other.
    QTest::addColumn<QStringList>("places");
    // The bar separates the site from the location: this entry becomes "North Campus, Laboratory".
    QTest::newRow("short line at 14 px") << QStringList {"North Campus|Laboratory"};
    QTest::newRow("long line shrunk to fit")
        << QStringList {"North Campus Research Park|Biochemistry Laboratory, Wing C"};
    // Both places go through the same dialog. If the second fitting started from the shrunken size
    // instead of 14 px, "South Campus, Gym" would stay small and fail the check one pixel up.
    QTest::newRow("a shorter line after a long one gets its size back") << QStringList {
        "North Campus Research Park|Biochemistry Laboratory, Wing C", "South Campus|Gym"};
    // Both names are empty, and the line then reads as a comma and a blank.
    QTest::newRow("no location yet") << QStringList {"|"};
}

void SendAlertTest::locationLineFitted()
{
    QFETCH(QStringList, places);
    open();
    auto *line = child<QLabel>("currentLocationLabel");
    for (const QString &place : places) {
        svar::current_site.name = place.section('|', 0, 0);
        svar::current_location.name = place.section('|', 1, 1);
        dialog->resetLocation();
        const QString text = svar::current_site.name + ", " + svar::current_location.name;
        QCOMPARE(line->text(), text);
        QVERIFY2(fittedAtLargest(line, text, 14), qPrintable(place));
    }
}

void SendAlertTest::resultPages_data()
{
    // `fault`: how the server answers SEND ("" accepts, "-" no SEND at all);
    // `during`: a slot called while the request is under way; `after`: one
    // called once the dialog shows its result.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("during");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("page");

    QTest::newRow("sent") << ""
                          << ""
                          << "" << int(sendalert::AlertReceived);
    QTest::newRow("server error shows offline page") << "status"
                                                     << ""
                                                     << "" << int(sendalert::AlertError);
    QTest::newRow("empty answer shows offline page") << "empty"
                                                     << ""
                                                     << "" << int(sendalert::AlertError);
    // No fault is scripted for this row: it opens the drill group, and the server itself turns the
    // alert down.
    QTest::newRow("group the server refuses shows offline page")
        << "refused"
        << ""
        << "" << int(sendalert::AlertError);
    // Once the alert is received the page is final. Neither setFailed here nor invalidAlertGroup
    // two rows below replaces it.
    QTest::newRow("failure after success is not shown")
        << ""
        << ""
        << "setFailed" << int(sendalert::AlertReceived);
    QTest::newRow("failure during the send, then success") << ""
                                                           << "setFailed"
                                                           << "" << int(sendalert::AlertReceived);
    QTest::newRow("vanished group after success stays sent")
        << ""
        << ""
        << "invalidAlertGroup" << int(sendalert::AlertReceived);
    // While a send is under way the outcome of the request decides the page, so the user still
    // learns whether the alert went out.
    QTest::newRow("vanished group during a send that goes through")
        << ""
        << "invalidAlertGroup"
        << "" << int(sendalert::AlertReceived);
    QTest::newRow("vanished group during a failing send") << "status"
                                                          << "invalidAlertGroup"
                                                          << "" << int(sendalert::AlertError);
    // The offline page, unlike the received one, does give way to the "not valid" page.
    QTest::newRow("vanished group after a failed send")
        << "status"
        << ""
        << "invalidAlertGroup" << int(sendalert::AlertNotValid);
    QTest::newRow("vanished group before sending")
        << "-"
        << ""
        << "invalidAlertGroup" << int(sendalert::AlertNotValid);
}

void SendAlertTest::resultPages()
{
    QFETCH(QString, fault);
    QFETCH(QString, during);
    QFETCH(QString, after);
    QFETCH(int, page);
    open(fault == "refused" ? demoGroup("grp-drill", "Drill Notice") : Fire);
    // A slot that must arrive while SEND waits gets the answer held back.
    const QJsonObject held {{"delay_ms", during.isEmpty() ? 0 : 300}};
    // A failed request is tried once more; an empty answer is not.
    if (fault == "status")
        QVERIFY(sim->failNext("alertgroups/InitAlertGroup", 2, fault, 500, held));
    else if (fault == "empty")
        QVERIFY(sim->failNext("alertgroups/InitAlertGroup", 1, fault, 200, held));
    else if (!during.isEmpty())
        QVERIFY(sim->delayNext("alertgroups/InitAlertGroup", 300));
    // No page has the index -1, so the comparison with Sending fails if the timer did not fire
    // during the send.
    int pageDuring = -1;
    if (!during.isEmpty()) {
        // 50 ms falls well inside the 300 ms for which the answer is held back. The lambda may
        // refer to locals because clickSend() below does not return before the send is over.
        QTimer::singleShot(50, dialog, [&]() {
            // The page is read before the slot runs, as the slot might change it. The local int
            // `page` hides the method, hence the explicit this.
            pageDuring = this->page();
            QMetaObject::invokeMethod(dialog, during.toLatin1().constData());
        });
    }
    if (fault != "-") {
        clickSend();
        QVERIFY(!posted().isEmpty());
    }
    if (!during.isEmpty())
        QCOMPARE(pageDuring, int(sendalert::Sending));
    // invokeMethod returns false for a name that is no slot, so a misspelt row fails instead of
    // passing quietly.
    if (!after.isEmpty())
        QVERIFY(QMetaObject::invokeMethod(dialog, after.toLatin1().constData()));
    QCOMPARE(this->page(), page);
    QVERIFY(child<QStackedWidget>("alertDetail")->currentWidget()->isVisible());
}

void SendAlertTest::closing_data()
{
    QTest::addColumn<QString>("page"); // the slot that brings up the page
    QTest::addColumn<QString>("button");
    QTest::newRow("cancel on the message page") << ""
                                                << "btnCancel";
    QTest::newRow("CLOSE when sent") << "setReceived"
                                     << "btnDismiss";
    QTest::newRow("CLOSE when offline") << "setFailed"
                                        << "btnDismiss2";
    QTest::newRow("CLOSE when no longer valid") << "invalidAlertGroup"
                                                << "btnDismiss3";
    // No button name stands for the Escape key, pressed on the message page.
    QTest::newRow("Escape") << ""
                            << "";
}

void SendAlertTest::closing()
{
    QFETCH(QString, page);
    QFETCH(QString, button);
    open();
    // The slot brings up the page without any send, which is why no post may be recorded at the
    // end.
    if (!page.isEmpty())
        QVERIFY(QMetaObject::invokeMethod(dialog, page.toLatin1().constData()));
    QSignalSpy destroyed(dialog.data(), &QObject::destroyed);
    if (button.isEmpty())
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        child<QPushButton>(button.toLatin1().constData())->click();
    // Closing hides the dialog at once. Deletion may follow through the event loop, so the next
    // line waits for it.
    QVERIFY(dialog.isNull() || !dialog->isVisible());
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(destroyed.count(), 1);
    QVERIFY(posted().isEmpty());
}

// The close buttons stay active while SEND waits for the server; the
// dialog may be gone when the answer arrives.
void SendAlertTest::closedWhileSending()
{
    LogCapture log;
    open();
    QSignalSpy destroyed(dialog.data(), &QObject::destroyed);
    QVERIFY(sim->delayNext("alertgroups/InitAlertGroup", 300));
    // The dialog is the timer's context object, so the timer is dropped if the dialog goes first.
    // At 50 ms the post is out and its answer is still held back.
    QTimer::singleShot(50, dialog, [this]() { child<QPushButton>("btnCancel")->click(); });
    clickSend();
    // No waiting here, unlike closing(): the dialog has to be gone by the time the click on SEND
    // returns, so the code after the request may not touch its members.
    QVERIFY(dialog.isNull());
    QCOMPARE(destroyed.count(), 1);
    QVERIFY(log.contains("Send-alert dialog closed while sending; sent: true"));
    // Closing does not take the alert back. The one post reached the server and the send ran to
    // its end.
    QCOMPARE(posted().size(), 1);
}

// The button only asks for a new location through a signal. The dialog keeps its group and stays
// on the message page, ready to send.
void SendAlertTest::locationButtonAsks()
{
    open();
    QSignalSpy asked(dialog.data(), &sendalert::RequestSetLoc);
    child<QPushButton>("btnSetLoc")->click();
    QCOMPARE(asked.count(), 1);
    QCOMPARE(page(), int(sendalert::PrepSend));
    QCOMPARE(dialog->getGroupID(), Fire.id);
}

QTEST_MAIN(SendAlertTest)
#include "test_sendalert.moc"
