// The X server's compositing manager as the client follows it, against an
// X server of the test's own (Xvfb) where this test plays the compositing
// manager: it takes the selection "_NET_WM_CM_S0" and lets it go.
#include "logcapture.h"
#include "platform/compositing.h"
#include "platform/x11compositor.h"
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <cstdlib>
#include <xcb/xcb.h>

class X11CompositorTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void followsTheSelection();
    void withoutADisplayTellsNothing();

private:
    xcb_connection_t *manager = nullptr; // the test's compositing manager
    QProcess server;
    QByteArray display;
};

void X11CompositorTest::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        QSKIP("No Xvfb on this machine (Debian package xvfb)");
    // Xvfb picks a free display and writes its number to standard output.
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);
    display = ":" + server.readLine().trimmed();
    qputenv("DISPLAY", display);
}

void X11CompositorTest::cleanupTestCase()
{
    if (manager)
        xcb_disconnect(manager);
    server.terminate();
    server.waitForFinished();
}

void X11CompositorTest::followsTheSelection()
{
    X11Compositor watch;
    QVERIFY(watch.isWatching());
    QVERIFY(!watch.isRunning()); // a bare X server
    QSignalSpy changes(&watch, &X11Compositor::changed);
    // What the windows go by, watching the same display; other platforms
    // keep the default.
    Compositing desktop;
    desktop.watchDesktop("xcb");
    QVERIFY(!desktop.isRunning());
    Compositing elsewhere;
    elsewhere.watchDesktop("offscreen");

    manager = xcb_connect(display.constData(), nullptr);
    QVERIFY(!xcb_connection_has_error(manager));
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(manager)).data;
    const xcb_window_t window = xcb_generate_id(manager);
    xcb_create_window(manager, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        manager, xcb_intern_atom(manager, 0, sizeof name - 1, name), nullptr);
    QVERIFY(atom);
    xcb_set_selection_owner(manager, window, atom->atom, XCB_CURRENT_TIME);
    xcb_flush(manager);
    QTRY_VERIFY(watch.isRunning());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().first().toBool(), true);
    QTRY_VERIFY(desktop.isRunning());

    // The manager ends: its window and its hold on the selection go with it.
    free(atom);
    xcb_disconnect(manager);
    manager = nullptr;
    QTRY_VERIFY(!watch.isRunning());
    QCOMPARE(changes.size(), 2);
    QTRY_VERIFY(!desktop.isRunning());
    QVERIFY(elsewhere.isRunning());
}

void X11CompositorTest::withoutADisplayTellsNothing()
{
    const QByteArray kept = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":4711");
    LogCapture log;
    {
        X11Compositor watch;
        QVERIFY(!watch.isWatching());
    }
    qputenv("DISPLAY", kept);
    QVERIFY(log.contains("Cannot ask the X server for its compositing manager"));
}

QTEST_MAIN(X11CompositorTest)

#include "test_x11compositor.moc"
