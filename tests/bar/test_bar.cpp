/*
 * Drives a real MainWindow against a local server and checks the button bar it builds. A typical
 * test fills serverGroups, calls dimUI(), which gets the groups through the replaced groupSource,
 * and then reads the widgets, the recorded web requests, the log and the collected exit statuses.
 * Before each test init() empties the cache, the request record and these lists, so exact
 * comparisons hold. Fatal cases need a CardAnswerer in place before the build, because the card
 * blocks until its button is pressed. The remaining tests call downloadFile() directly or send
 * mouse events to the window.
 */
#include "core/deployment.h"
#include "core/svar.h"
#include "logcapture.h"
#include "session/MainWindow.h"
#include "settings/settings.h"
#include "simserver.h"
#include "testenv.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {

// Groups written as "Name|icon|audio|flags", flags 'r' receive-only, 's' silent.
QList<alert_group> parseGroups(const QStringList &lines)
{
    QList<alert_group> groups;
    for (const QString &line : lines) {
        // Trailing fields may be left out, since value() gives an empty string past the end.
        // "Panic|panic.png||s" becomes the id "grp-panic" with no sound and the silent flag set.
        const QStringList f = line.split('|');
        alert_group g;
        g.name = f.value(0);
        g.id = "grp-" + g.name.toLower();
        g.icon = f.value(1);
        g.audio = f.value(2);
        g.receiveonly = f.value(3).contains('r');
        g.silent = f.value(3).contains('s');
        groups << g;
    }
    return groups;
}

// Answers every fatal card that runs modally: notes its text, place and
// parent, then presses its EXIT button.
class CardAnswerer : public QObject
{
public:
    // What a card looked like before its button was pressed, copied out so that a test can compare
    // it after dimUI() has returned and the card is closed.
    struct Seen
    {
        QString text;
        QPoint pos;
        QSize size;
        QObject *parent;
        // Whether the login box was still on screen at the moment the card was up.
        bool loginBoxShown;
    };
    QList<Seen> seen;

    CardAnswerer()
    {
        // The card runs its own event loop inside dimUI(), so the test's code is stuck until it
        // closes. A timer still fires in that loop and can press the button from there.
        connect(&timer, &QTimer::timeout, this, [this]() {
            auto *card = qobject_cast<settings *>(QApplication::activeModalWidget());
            // With no modal widget, or with one of another class, the cast gives null and the
            // timer simply tries again. A card already answered is passed over, so one that is
            // slow to close is not noted twice.
            if (!card || answered.contains(card))
                return;
            answered << card;
            seen << Seen {card->findChild<QLabel *>("errorDetails")->text(), card->pos(),
                          card->size(), card->parent(), loginbox && loginbox->isVisible()};
            card->findChild<QPushButton *>("btnExitNo_2")->click();
        });
        // An interval of 0 fires on each pass of the event loop, so a card is answered as soon as
        // it is up.
        timer.start(0);
    }

private:
    QTimer timer;
    // Guarded pointers turn null when a card is deleted, so a later card created at the same
    // address is not mistaken for one already answered.
    QList<QPointer<settings>> answered;
};

// Answers every GET on 127.0.0.1 with the same small PNG, whatever the path:
// a server that would hand out a file for any name a group gives.
class AnyNameServer : public QObject
{
public:
    // The paths asked for, in order of arrival. An empty list shows that the client sent no
    // request at all.
    QStringList paths;

    AnyNameServer()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // No port is given, so the system picks a free one, and base() reads it back.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket,
                        [this, socket]() { answer(socket); });
        });
    }
    QString base(const QString &folder = "icons64x64") const
    {
        // Ends in a slash, because downloadFile() is given folder and file name separately and the
        // name is put straight after it.
        return QString("http://127.0.0.1:%1/%2/").arg(server.serverPort()).arg(folder);
    }

private:
    void answer(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        // The second word of the request line is the path: "GET /icons64x64/Plain.PNG HTTP/1.1"
        // gives "/icons64x64/Plain.PNG".
        paths << QString::fromUtf8(request.split(' ').value(1));
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(png.size()) + "\r\n\r\n" + png);
        // Closes only after the bytes still waiting have been written, so the answer is not cut
        // short.
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QByteArray png;
};

} // namespace

// The button bar: its build from the user's alert groups, the icon and sound
// cache behind it, its failures, and its placement and dragging.
class BarTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void layout_data();
    void layout();
    void fetchesOnceAndOnlyWhatIsNamed();
    void cachedIconIsNeverRefetched();
    void twoBuildsLeaveOneSetAndOneClick();
    void buildStartedDuringAWaitWins();
    void firstLoginShiftsLeft();
    void receiveOnlySessionStaysHidden();
    void fatal_data();
    void fatal();
    void noGroupsClosesTheLoginBox();
    void unsafeNamesAreRefused_data();
    void unsafeNamesAreRefused();
    void unwritableCacheIsAFailure();
    void mediaOnlyOverHttps_data();
    void mediaOnlyOverHttps();
    void mediaLongerThanAllowed();

    void dragStartsOnlyOnTheGrip_data();
    void dragStartsOnlyOnTheGrip();
    void releaseSnapsBackInside_data();
    void releaseSnapsBackInside();
    void positionRelative_data();
    void positionRelative();
    void positionCenterAndReset();
    void busyIndicator();

private:
    std::unique_ptr<MainWindow> makeWindow();
    QStringList webPaths() const;
    QList<QPushButton *> buttons(MainWindow &w) const;
    QList<QLabel *> markers(MainWindow &w) const;
    void sendMouse(MainWindow &w, QEvent::Type type, QPoint local);
    bool allowHttpMedia(const QString &value);

    // Declared first and so destroyed last: the server and the other members are gone before the
    // test environment is.
    TestEnv env;
    QString defaults;
    std::unique_ptr<SimServer> sim;
    // An absolute path with a slash at its end, so that a file name can be appended as it is.
    QString cache;
    // What the next build gets as the user's groups. A test sets it before dimUI(), and
    // groupFetches counts how often it was asked for.
    QList<alert_group> serverGroups;
    int groupFetches = 0;
    QList<int> exits;
};

void BarTest::initTestCase()
{
    sim = std::make_unique<SimServer>();
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    defaults = env.root() + "/defaults.ini";
    QVERIFY(sim->writeDefaultsFile(defaults));
    Deployment::setDefaultsFile(defaults);
    // A fatal failure would end the process. Here its status is noted instead, so the test goes on
    // and can check it.
    MainWindow::terminator = [this](int status) { exits << status; };
    // Returning true says that the groups were fetched. An empty list is therefore no fetch error
    // but leads to the "No Groups Assigned" card.
    MainWindow::groupSource = [this]() {
        ++groupFetches;
        svar::groups = serverGroups;
        return true;
    };
}

void BarTest::init()
{
    env.resetStores();
    cache = QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).absolutePath()
            + '/';
    // Files left by the test before would count as cached and keep the expected downloads from
    // happening.
    for (const QString &name : QDir(cache).entryList({"*.png", "*.wav"}, QDir::Files))
        QFile::remove(cache + name);
    svar::webServerAddr = sim->webUrl();
    svar::FirstLogin = false;
    svar::RecvOnly = false;
    serverGroups.clear();
    groupFetches = 0;
    exits.clear();
    QVERIFY(sim->reset());
    // Tests compare the whole list of web requests, so it has to start empty.
    QVERIFY(sim->clearRequests());
    QVERIFY(allowHttpMedia(QString()));
}

// The administrator's defaults with `value` for allow_http_media (none when empty).
bool BarTest::allowHttpMedia(const QString &value)
{
    // An empty value leaves the key out of the file altogether. Tests that need another setting
    // write it before they build their window.
    QVariantMap extra;
    if (!value.isEmpty())
        extra.insert("allow_http_media", value);
    return sim->writeDefaultsFile(defaults, extra);
}

void BarTest::cleanupTestCase()
{
    Deployment::setDefaultsFile(QString());
}

// Each test gets a window of its own at a known place. The waits before a retry and before the
// exit are cut to 1, so that the cases which fail after three tries stay quick.
std::unique_ptr<MainWindow> BarTest::makeWindow()
{
    auto w = std::make_unique<MainWindow>();
    SessionControl::Timings t = w->session()->timings();
    t.downloadRetry = 1;
    t.exitFlush = 1;
    w->session()->setTimings(t);
    w->move(100, 100);
    return w;
}

// Every request counts, repeated ones too, in the order the server got them. That is how the tests
// see both retries and the order of downloads.
QStringList BarTest::webPaths() const
{
    QStringList paths;
    for (const QJsonValue &r : sim->requests("web"))
        paths << r.toObject().value("path").toString();
    return paths;
}

// Reads the list the bar keeps of its own widgets, which holds buttons and markers together. The
// window's location button is not in it.
QList<QPushButton *> BarTest::buttons(MainWindow &w) const
{
    QList<QPushButton *> list;
    for (QWidget *widget : w.barWidgets)
        if (auto *b = qobject_cast<QPushButton *>(widget))
            list << b;
    return list;
}

// The labels among the same widgets, which are the thin lines that mark silent groups.
QList<QLabel *> BarTest::markers(MainWindow &w) const
{
    QList<QLabel *> list;
    for (QWidget *widget : w.barWidgets)
        if (auto *l = qobject_cast<QLabel *>(widget))
            list << l;
    return list;
}

void BarTest::layout_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("buttonX");
    QTest::addColumn<QList<int>>("markerX");

    // The bar is 23 pixels wide without buttons and grows by 40 for each one, so three make 23 + 3
    // * 40 = 143. Button number i, from 0, stands at 23 + 40 * i.
    QTest::newRow("three buttons")
        << QStringList {"Fire|fire.png|fire.wav|", "Medical|medical.png||",
                        "Lockdown|lockdown.png|lockdown.wav|"}
        << 143 << QList<int> {23, 63, 103} << QList<int> {};
    // A receive-only group gets no button and leaves no gap: Medical moves up to 63 and the width
    // is that of two buttons.
    QTest::newRow("receive-only in the middle")
        << QStringList {"Fire|fire.png||", "Drill|drill.png|drill.wav|r", "Medical|medical.png||"}
        << 103 << QList<int> {23, 63} << QList<int> {};
    QTest::newRow("all receive-only")
        << QStringList {"Drill|drill.png|drill.wav|r", "Fire|fire.png||r"} << 23 << QList<int> {}
        << QList<int> {};
    // The marker is 15 wide and centred under a button of 35, so it starts 10 to the right of it:
    // 63 + 10 = 73.
    QTest::newRow("silent second") << QStringList {"Fire|fire.png||", "Panic|panic.png||s"} << 103
                                   << QList<int> {23, 63} << QList<int> {73};
    // Panic is second in the list but first on the bar, so its marker follows the place on the
    // bar: 23 + 10 = 33.
    QTest::newRow("silent after receive-only")
        << QStringList {"Drill|drill.png||r", "Panic|panic.png||s", "Fire|fire.png||"} << 103
        << QList<int> {23, 63} << QList<int> {33};
}

void BarTest::layout()
{
    QFETCH(QStringList, groups);
    QFETCH(int, width);
    QFETCH(QList<int>, buttonX);
    QFETCH(QList<int>, markerX);
    serverGroups = parseGroups(groups);
    auto w = makeWindow();
    LogCapture log;
    // The build is over when this returns, including its waits for downloads, so the results can
    // be read at once.
    w->dimUI();

    // Asked first, so that a build that ended in a fatal card shows up as that and not as a wrong
    // width.
    QCOMPARE(exits, QList<int> {});
    QCOMPARE(w->width(), width);
    QCOMPARE(w->height(), 37);
    QVERIFY(w->isVisible());
    QList<int> xs;
    QStringList tips;
    for (QPushButton *b : buttons(*w)) {
        xs << b->x();
        tips << b->toolTip();
        QCOMPARE(b->y(), 0);
        QCOMPARE(b->size(), QSize(35, 35));
        QVERIFY(b->isFlat());
        QVERIFY(!b->icon().isNull());
        QCOMPARE(b->iconSize(), QSize(35, 35));
        QVERIFY(b->isVisibleTo(w.get()));
    }
    QCOMPARE(xs, buttonX);
    QStringList shown;
    // The buttons must come in the order of the groups, with the receive-only ones skipped.
    for (const alert_group &g : serverGroups)
        if (!g.receiveonly)
            shown << g.name;
    QCOMPARE(tips, shown);
    QList<int> ms;
    for (QLabel *m : markers(*w)) {
        ms << m->x();
        // The marker takes the single row right below the button, which is 35 high, and stays
        // within the bar's height of 37.
        QCOMPARE(m->geometry(), QRect(m->x(), 35, 15, 1));
        QCOMPARE(m->styleSheet(), QString("background-color:#000000;"));
    }
    QCOMPARE(ms, markerX);
    for (const alert_group &g : serverGroups)
        if (g.receiveonly)
            QVERIFY(log.contains("Alert type is receive only: " + g.name));
    QCOMPARE(log.count("dimUI complete"), 1);
}

void BarTest::fetchesOnceAndOnlyWhatIsNamed()
{
    serverGroups = parseGroups(
        {"Fire|fire.png|fire.wav|", "Medical|medical.png||", "Drill|drill.png|drill.wav|r"});
    auto w = makeWindow();
    LogCapture log;
    w->dimUI();
    QCOMPARE(exits, QList<int> {});
    // Group by group, first the icon and then the sound. Medical names no sound, so none is asked
    // for, while receive-only Drill needs both although it gets no button.
    QCOMPARE(webPaths(), (QStringList {"/icons64x64/fire.png", "/clientaudio/fire.wav",
                                       "/icons64x64/medical.png", "/icons64x64/drill.png",
                                       "/clientaudio/drill.wav"}));
    for (const QString &name : {"fire.png", "fire.wav", "medical.png", "drill.png", "drill.wav"})
        QVERIFY2(QFileInfo(cache + name).size() > 0, qPrintable(name));
    QVERIFY(log.contains("Prep download " + sim->webUrl() + "/icons64x64/ " + sim->webUrl()
                         + " fire.png Fire " + cache));
    QVERIFY(log.contains("Downloading file from " + sim->webUrl() + "/clientaudio/fire.wav"));
    // Each download that raised the busy count has lowered it again. A leftover would keep the
    // loading sign turning.
    QCOMPARE(w->busyCount, 0);

    // A rebuild uses the cache only.
    QVERIFY(sim->clearRequests());
    w->dimUI();
    QCOMPARE(webPaths(), QStringList {});
    // The groups themselves are asked for again at each build. Only the files come from the cache.
    QCOMPARE(groupFetches, 2);
    QCOMPARE(buttons(*w).size(), 2);
}

void BarTest::cachedIconIsNeverRefetched()
{
    QImage local(64, 64, QImage::Format_RGB32);
    local.fill(Qt::green);
    // Stands in the cache under the name the group will give, but with content of the test's own,
    // so that a download would be noticed.
    QVERIFY(local.save(cache + "fire.png"));
    const QByteArray before = [&] {
        QFile f(cache + "fire.png");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    serverGroups = parseGroups({"Fire|fire.png||"});
    auto w = makeWindow();
    w->dimUI();
    QCOMPARE(exits, QList<int> {});
    QCOMPARE(webPaths(), QStringList {});
    QFile f(cache + "fire.png");
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Equal bytes show that the file was neither replaced nor written anew, which the missing
    // request alone would not prove.
    QCOMPARE(f.readAll(), before);
    QCOMPARE(buttons(*w).size(), 1);
}

void BarTest::twoBuildsLeaveOneSetAndOneClick()
{
    serverGroups = parseGroups({"Fire|fire.png||", "Panic|panic.png||s", "Medical|medical.png||"});
    auto w = makeWindow();
    w->dimUI();
    w->dimUI();
    // Widgets given up with deleteLater() stay children of the window until their delete events
    // are handled. Without this line the first build's set could still be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(buttons(*w).size(), 3);
    QCOMPARE(markers(*w).size(), 1);
    QList<QPushButton *> alive;
    // Searches the window itself rather than barWidgets, since a button left over from the first
    // build may no longer be in that list. The location button is part of the window and not of a
    // build.
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b != w->ui->btnLocation)
            alive << b;
    QCOMPARE(alive.size(), 3);
    int labels = 0;
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->styleSheet() == "background-color:#000000;")
            ++labels;
    QCOMPARE(labels, 1);
    // A second mapper surviving from the first build could report a click twice.
    QCOMPARE(w->findChildren<QSignalMapper *>().size(), 1);

    QSignalSpy clicked(w.get(), &MainWindow::AlertClicked);
    QTest::mouseClick(buttons(*w).at(1), Qt::LeftButton);
    // Exactly one signal for one click, carrying the group's id and not its name.
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().first().toString(), QString("grp-panic"));
    QTest::mouseClick(buttons(*w).at(2), Qt::LeftButton);
    QCOMPARE(clicked.size(), 2);
    QCOMPARE(clicked.last().first().toString(), QString("grp-medical"));
}

void BarTest::buildStartedDuringAWaitWins()
{
    serverGroups = parseGroups({"Fire|fire.png||", "Medical|medical.png||"});
    // The icon comes from the web server, not the API: delay it there.
    QVERIFY(sim->post("/control/faults", {{"path", "icons64x64/fire.png"},
                                          {"mode", "delay"},
                                          {"delay_ms", 400},
                                          {"server", "web"}})
                .ok());
    auto w = makeWindow();
    LogCapture log;
    // After 50 ms the first build is still waiting for the icon, which takes 400. The second call
    // therefore runs inside the first one's wait, and the first finds itself outdated when it goes
    // on.
    QTimer::singleShot(50, w.get(), [&]() { w->dimUI(); });
    w->dimUI();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(exits, QList<int> {});
    // Two builds were started, but only the newer may report that it is complete.
    QCOMPARE(log.count("dimUI complete"), 1);
    QVERIFY(log.contains("dimUI superseded by a newer build"));
    QCOMPARE(buttons(*w).size(), 2);
    // The two alert buttons and the location button. More would mean that the outdated build had
    // added its own.
    QCOMPARE(w->findChildren<QPushButton *>().size(), 3);
    QCOMPARE(w->width(), 103);
    QVERIFY(w->isVisible());
}

void BarTest::firstLoginShiftsLeft()
{
    // On a first login the finished bar moves left by its own width, so its right edge ends where
    // its left edge was: 537 + 143 = 680.
    svar::FirstLogin = true;
    serverGroups = parseGroups({"Fire|fire.png||", "Medical|medical.png||", "Panic|panic.png||"});
    auto w = makeWindow();
    w->move(800 - 120, 600 - 37); // where the connect script puts the unbuilt bar
    w->dimUI();
    // 680 - 143; the bottom edge is then pulled up to the last pixel row.
    QCOMPARE(w->pos(), QPoint(537, 599 - 37));
}

void BarTest::receiveOnlySessionStaysHidden()
{
    svar::RecvOnly = true;
    serverGroups = parseGroups({"Fire|fire.png||", "Medical|medical.png||"});
    auto w = makeWindow();
    // Shown beforehand, so that being hidden afterwards is the work of the build and not the state
    // the window began in.
    w->show();
    LogCapture log;
    w->dimUI();
    QVERIFY(!w->isVisible());
    QVERIFY(log.contains("Moved to"));
    // Though hidden, the bar is sized for its two buttons, 23 + 2 * 40 = 103, and moved to the
    // bottom right corner.
    QCOMPARE(w->pos(), QPoint(799 - 103, 599 - 37));
    QCOMPARE(log.count("dimUI complete"), 1);
}

void BarTest::fatal_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("cachedName"); // written into the cache first, with junk
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("requests");

    // A download is tried three times before it counts as failed.
    const QStringList threeTimes {"/icons64x64/nosuch.png", "/icons64x64/nosuch.png",
                                  "/icons64x64/nosuch.png"};
    QTest::newRow("no groups") << QStringList {} << QString() << "No Groups Assigned"
                               << QStringList {};
    // Groups are handled in order, so the first group's icon has already been fetched when the
    // second one's fails.
    QTest::newRow("icon not on the server")
        << QStringList {"Fire|fire.png||", "Odd|nosuch.png||"} << QString()
        << "Image download error" << (QStringList {"/icons64x64/fire.png"} + threeTimes);
    QTest::newRow("sound not on the server")
        << QStringList {"Fire|fire.png|nosuch.wav|"} << QString() << "Sound download error"
        << QStringList {"/icons64x64/fire.png", "/clientaudio/nosuch.wav",
                        "/clientaudio/nosuch.wav", "/clientaudio/nosuch.wav"};
    // A missing sound is fatal for a receive-only group too, even though it has no button to show.
    QTest::newRow("receive-only sound not on the server")
        << QStringList {"Drill|drill.png|nosuch.wav|r"} << QString() << "Sound download error"
        << QStringList {"/icons64x64/drill.png", "/clientaudio/nosuch.wav",
                        "/clientaudio/nosuch.wav", "/clientaudio/nosuch.wav"};
    // A cached file is taken without asking the server, so the junk is not replaced: the failure
    // comes on loading the image, with no request made.
    QTest::newRow("corrupt cached icon") << QStringList {"Fire|fire.png||"} << "fire.png"
                                         << "Image load error" << QStringList {};
    // A name that is refused costs no request and is not tried three times, unlike a file the
    // server does not have.
    QTest::newRow("icon name climbs out of the cache")
        << QStringList {"Fire|../x.png||"} << QString() << "Image download error" << QStringList {};
    // The icon comes before the sound, so its request is on record when the sound's name is
    // refused.
    QTest::newRow("sound name with a folder")
        << QStringList {"Fire|fire.png|a/b.wav|"} << QString() << "Sound download error"
        << QStringList {"/icons64x64/fire.png"};
    QTest::newRow("icon name of a settings file") << QStringList {"Fire|jconfig.ini||"} << QString()
                                                  << "Image download error" << QStringList {};
    // The name must suit its use: fire.png is accepted as the icon and refused as the sound.
    QTest::newRow("sound name of an image")
        << QStringList {"Fire|fire.png|fire.png|"} << QString() << "Sound download error"
        << QStringList {"/icons64x64/fire.png"};
}

void BarTest::fatal()
{
    QFETCH(QStringList, groups);
    QFETCH(QString, cachedName);
    QFETCH(QString, text);
    QFETCH(QStringList, requests);
    serverGroups = parseGroups(groups);
    if (!cachedName.isEmpty()) {
        QFile junk(cache + cachedName);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an image");
    }
    auto w = makeWindow();
    // Has to exist before the build starts, since dimUI() does not return while the card is
    // waiting for its button.
    CardAnswerer cards;
    LogCapture log;
    w->dimUI();

    // One exit with status 1: a build must stop at its first failure and not end the client twice.
    QCOMPARE(exits, QList<int> {1});
    QCOMPARE(cards.seen.size(), 1);
    QCOMPARE(cards.seen.first().text, text);
    QCOMPARE(cards.seen.first().parent, w.get());
    // The card belongs in the centre for its own size, so the expected place is worked out from
    // the size noted while it was up.
    QCOMPARE(cards.seen.first().pos,
             w->positionCenter(cards.seen.first().size.width(), cards.seen.first().size.height()));
    QCOMPARE(webPaths(), requests);
    QVERIFY(!log.contains("dimUI complete"));
    // The refused names must leave no trace: no x.png in the test's root folder and no folder "a"
    // in the cache.
    QVERIFY(!QFile::exists(env.root() + "/x.png"));
    QVERIFY(!QFile::exists(cache + "a"));
    if (text == "Image load error")
        QVERIFY(log.contains("Unable to load image for alert button  Fire"));
}

void BarTest::noGroupsClosesTheLoginBox()
{
    auto w = makeWindow();
    // Put up as it would be during a login, so the test can see whether it is gone by the time the
    // fatal card shows.
    loginbox = new settings(w.get(), 17);
    loginbox->show();
    CardAnswerer cards;
    w->dimUI();
    QCOMPARE(cards.seen.size(), 1);
    QCOMPARE(cards.seen.first().text, QString("No Groups Assigned"));
    QVERIFY(!cards.seen.first().loginBoxShown);
    QCOMPARE(exits, QList<int> {1});
}

void BarTest::unsafeNamesAreRefused_data()
{
    // The folder in the address decides which type is expected: icons64x64 takes images and
    // clientaudio takes sounds. The third column is the word the log line uses for it.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("parent folder") << "icons64x64"
                                   << "../x.png"
                                   << "image";
    QTest::newRow("sub folder") << "icons64x64"
                                << "a/b.png"
                                << "image";
    QTest::newRow("dot dot") << "icons64x64"
                             << ".."
                             << "image";
    QTest::newRow("dot") << "icons64x64"
                         << "."
                         << "image";
    QTest::newRow("backslash") << "icons64x64"
                               << "..\\x.png"
                               << "image";
    QTest::newRow("absolute") << "icons64x64"
                              << "/tmp/x.png"
                              << "image";
    QTest::newRow("empty") << "icons64x64"
                           << ""
                           << "image";
    QTest::newRow("settings file as icon") << "icons64x64"
                                           << "jconfig.ini"
                                           << "image";
    QTest::newRow("sound as icon") << "icons64x64"
                                   << "fire.wav"
                                   << "image";
    QTest::newRow("icon without extension") << "icons64x64"
                                            << "fire"
                                            << "image";
    QTest::newRow("settings file as sound") << "clientaudio"
                                            << "jconfig.ini"
                                            << "sound";
    QTest::newRow("image as sound") << "clientaudio"
                                    << "plain.png"
                                    << "sound";
    QTest::newRow("sound name with a folder") << "clientaudio"
                                              << "../a.wav"
                                              << "sound";
}

void BarTest::unsafeNamesAreRefused()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, type);
    AnyNameServer server;
    // Plain http has to be allowed here, or the address would be a reason to refuse as well and
    // the test would say nothing about the name.
    QVERIFY(allowHttpMedia("true"));
    auto w = makeWindow();
    // Both folders are listed before and after, so a file written under any name is noticed, not
    // just one under the name asked for.
    const QStringList before = QDir(env.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QStringList cached = QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    LogCapture log;
    QVERIFY(!w->downloadFile(server.base(folder), cache, name));
    QCOMPARE(QDir(env.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), cached);
    // The server would have answered with a file, so the refusal must come from the client, before
    // it sends anything.
    QCOMPARE(server.paths, QStringList {});
    QVERIFY(
        log.contains("Refusing a file name that is not a plain " + type + " file name: " + name));
    QCOMPARE(w->busyCount, 0);

    // The same server's file under a name of the folder's type, in any case, is taken.
    const QString plain = folder == "icons64x64" ? "Plain.PNG" : "Plain.WAV";
    // Shows that address, folder and setting were all in order and that the name alone caused the
    // refusal above.
    QVERIFY(w->downloadFile(server.base(folder), cache, plain));
    QCOMPARE(server.paths, QStringList {"/" + folder + "/" + plain});
    QVERIFY(QFile::exists(cache + plain));
}

void BarTest::unwritableCacheIsAFailure()
{
    auto w = makeWindow();
    LogCapture log;
    // The server has this icon, but the target folder does not exist and is not created for it, so
    // it is the writing that fails.
    QVERIFY(!w->downloadFile(sim->webUrl() + "/icons64x64/", cache + "nosuchfolder/", "fire.png"));
    QVERIFY(log.contains("Unable to write file"));
    QCOMPARE(w->busyCount, 0);
    QVERIFY(!QFile::exists(cache + "nosuchfolder"));
}

void BarTest::mediaOnlyOverHttps_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("allowance"); // allow_http_media in the defaults
    QTest::addColumn<bool>("fetched");
    QTest::newRow("http") << "http"
                          << "" << false;
    QTest::newRow("http, allowance off") << "http"
                                         << "false" << false;
    QTest::newRow("http, allowed") << "http"
                                   << "true" << true;
    // Both "true" and "1" switch the allowance on.
    QTest::newRow("http, allowed as 1") << "http"
                                        << "1" << true;
    // The allowance covers http and no other scheme: local files and ftp are refused with it as
    // well.
    QTest::newRow("local file, http allowed") << "file"
                                              << "true" << false;
    QTest::newRow("ftp, http allowed") << "ftp"
                                       << "true" << false;
}

// A sound fetched in the clear could be swapped for silence on the way and
// then stay in the cache: media come over https unless the administrator
// allows plain http, and then the log says so.
void BarTest::mediaOnlyOverHttps()
{
    QFETCH(QString, scheme);
    QFETCH(QString, allowance);
    QFETCH(bool, fetched);
    AnyNameServer server;
    QVERIFY(allowHttpMedia(allowance));
    QString base = server.base("clientaudio");
    if (scheme == "file") {
        QFile source(env.root() + "/clientaudio/fire.wav");
        QVERIFY(QDir().mkpath(env.root() + "/clientaudio"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        // The file really exists, so a client willing to read local addresses would succeed here
        // and fail the test.
        source.write("RIFF");
        base = QUrl::fromLocalFile(env.root() + "/clientaudio/").toString();
    } else if (scheme != "http") {
        // Same host, port and path under another scheme, so only the scheme can explain a refusal.
        base.replace("http:", scheme + ":");
    }
    auto w = makeWindow();
    LogCapture log;
    QCOMPARE(w->downloadFile(base, cache, "fire.wav"), fetched);
    QCOMPARE(QFile::exists(cache + "fire.wav"), fetched);
    QCOMPARE(server.paths.size(), fetched ? 1 : 0);
    // Exactly one of the two log lines must appear: the notice when the file is fetched, the
    // refusal when it is not.
    QCOMPARE(log.contains("Fetching media over plain http, as allow_http_media allows: " + base
                          + "fire.wav"),
             fetched);
    QCOMPARE(log.contains("Refusing media from an address that is not https: " + base + "fire.wav"),
             !fetched);
    QCOMPARE(w->busyCount, 0);
}

// An icon or sound longer than the bar takes fails its fetch before it is
// read whole.
void BarTest::mediaLongerThanAllowed()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, [&]() {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket]() {
            socket->readAll();
            // Announces 17000000 bytes, more than the 16777216 (16 * 1024 * 1024) allowed, but
            // sends just four and leaves the connection open. The client has to give up on the
            // announced length, as the rest never comes.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 17000000\r\n\r\nRIFF");
        });
    });
    QVERIFY(allowHttpMedia("true"));
    auto w = makeWindow();
    LogCapture log;
    const QString base = QString("http://127.0.0.1:%1/clientaudio/").arg(server.serverPort());
    QVERIFY(!w->downloadFile(base, cache, "long.wav"));
    QVERIFY(
        log.contains("Answer refused, longer than 16777216 bytes: download " + base + "long.wav"));
    QVERIFY(!QFile::exists(cache + "long.wav"));
}

// Hands the event straight to the window, with no real pointer involved. The global position
// follows from where the window is now, and on a release no button is reported as held any more.
void BarTest::sendMouse(MainWindow &w, QEvent::Type type, QPoint local)
{
    QMouseEvent event(type, local, w.mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

void BarTest::dragStartsOnlyOnTheGrip_data()
{
    QTest::addColumn<int>("pressX");
    QTest::addColumn<bool>("drags");
    // The grip covers x from 0 to 15. The first button begins only at 23, so the strip between
    // them does not drag either.
    QTest::newRow("x = 0") << 0 << true;
    QTest::newRow("x = 15") << 15 << true;
    QTest::newRow("x = 16") << 16 << false;
    QTest::newRow("on a button") << 40 << false;
}

void BarTest::dragStartsOnlyOnTheGrip()
{
    QFETCH(int, pressX);
    QFETCH(bool, drags);
    auto w = makeWindow();
    // The width of a bar with three buttons, set by hand so that no build is needed.
    w->setFixedWidth(143);
    w->move(200, 200);
    w->show();
    sendMouse(*w, QEvent::MouseButtonPress, QPoint(pressX, 10));
    QCOMPARE(w->dragging, drags);
    // The cursor goes 50 right and 30 down from the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(pressX + 50, 40), QPointF(200 + pressX + 50, 240),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &move);
    // The bar follows the pointer's movement and not its position: (200 + 50, 200 + 30) wherever
    // on the grip the press was.
    QCOMPARE(w->pos(), drags ? QPoint(250, 230) : QPoint(200, 200));
    sendMouse(*w, QEvent::MouseButtonRelease, QPoint(pressX + 50, 40));
    QVERIFY(!w->dragging);
}

void BarTest::releaseSnapsBackInside_data()
{
    // Offscreen: one 800 x 600 screen, available area 0,0 .. 799,599.
    QTest::addColumn<QPoint>("dropAt");
    QTest::addColumn<QPoint>("expected");
    // The bar goes back just far enough to fit: dropped at 729 it would reach past the edge, so it
    // ends at 799 - 143 = 656. The other coordinate is left alone.
    QTest::newRow("half off the right edge") << QPoint(799 - 70, 200) << QPoint(799 - 143, 200);
    QTest::newRow("off the left edge") << QPoint(-40, 200) << QPoint(0, 200);
    QTest::newRow("off the top") << QPoint(300, -10) << QPoint(300, 0);
    QTest::newRow("off the bottom") << QPoint(300, 590) << QPoint(300, 599 - 37);
    QTest::newRow("inside stays") << QPoint(300, 300) << QPoint(300, 300);
}

void BarTest::releaseSnapsBackInside()
{
    QFETCH(QPoint, dropAt);
    QFETCH(QPoint, expected);
    auto w = makeWindow();
    w->setFixedWidth(143);
    w->move(200, 200);
    w->show();
    sendMouse(*w, QEvent::MouseButtonPress, QPoint(5, 5));
    // The press was 5, 5 inside the bar, so moving the pointer to dropAt + (5, 5) puts the bar's
    // corner exactly on dropAt.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(dropAt + QPoint(5, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &move);
    // While being dragged the bar may hang over the edge. It is brought back only when the button
    // is released.
    QCOMPARE(w->pos(), dropAt);
    sendMouse(*w, QEvent::MouseButtonRelease, QPoint(5, 5));
    QCOMPARE(w->pos(), expected);
}

void BarTest::positionRelative_data()
{
    QTest::addColumn<QPoint>("bar");
    QTest::addColumn<QPoint>("expected");
    // A 143 x 37 bar, a 300 x 40 window; screen centre (399, 299).
    QTest::newRow("top left") << QPoint(10, 10) << QPoint(10, 47);
    QTest::newRow("top right") << QPoint(600, 10) << QPoint(600 + 143 - 300, 47);
    QTest::newRow("bottom left") << QPoint(10, 500) << QPoint(10, 460);
    // In the lower half the window goes above the bar, 500 - 40 = 460. On the right their right
    // edges line up, 600 + 143 - 300 = 443.
    QTest::newRow("bottom right") << QPoint(600, 500) << QPoint(443, 460);
    QTest::newRow("exactly at the centre counts as right and below")
        << QPoint(399, 299) << QPoint(242, 259);
}

void BarTest::positionRelative()
{
    QFETCH(QPoint, bar);
    QFETCH(QPoint, expected);
    auto w = makeWindow();
    w->setFixedWidth(143);
    w->move(bar);
    QCOMPARE(w->positionRelative(300, 40), expected);
}

void BarTest::positionCenterAndReset()
{
    auto w = makeWindow();
    // Half the size is taken off the screen's centre: 399 - 115 = 284 and 299 - 100 = 199.
    QCOMPARE(w->positionCenter(230, 200), QPoint(284, 199));
    QCOMPARE(w->positionCenter(231, 201), QPoint(283, 198)); // 399 - 115.5, 299 - 100.5, truncated
    w->setFixedWidth(103);
    LogCapture log;
    w->resetPosition();
    // The reset works with the full 800 x 600, so the bar touches both edges. That is one pixel
    // further each way than where a released drag would stop, at 799 and 599.
    QCOMPARE(w->pos(), QPoint(800 - 103, 600 - 37));
    QVERIFY(log.contains("Screen dimensions 800 600"));
    QVERIFY(log.contains("Window dimensions 103 37"));
    QVERIFY(log.contains("Moved to 697 563"));
}

void BarTest::busyIndicator()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(w->ui->loadLabel->isVisible()); // running from construction
    LogCapture log;
    // The window starts with a busy count of 1, so this first "off" brings it to 0, which hides
    // the sign and stops its animation.
    w->setLoadIcon(false);
    QCOMPARE(w->busyCount, 0);
    QVERIFY(!w->ui->loadLabel->isVisible());
    QCOMPARE(w->loadingMovie->state(), QMovie::NotRunning);
    QVERIFY(log.contains("Load Icon --> 0 false"));
    // The calls are counted: two "on" and one "off" leave 1, so the sign stays up while one piece
    // of work is still going on.
    w->setLoadIcon(true);
    w->setLoadIcon(true);
    w->setLoadIcon(false);
    QCOMPARE(w->busyCount, 1);
    QVERIFY(w->ui->loadLabel->isVisible());
    QCOMPARE(w->loadingMovie->state(), QMovie::Running);
    // The last "off" matches the last open "on", and only then does the sign go.
    w->setLoadIcon(false);
    QVERIFY(!w->ui->loadLabel->isVisible());
}

QTEST_MAIN(BarTest)
#include "test_bar.moc"
