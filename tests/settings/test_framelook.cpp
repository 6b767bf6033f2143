// The floating windows without a compositing manager: cut to their frame,
// so the clear margin around it, which an X server without one paints
// black, is not drawn; with one, whole and translucent again.
#include "alerts/alert_popup.h"
#include "alerts/error_popup.h"
#include "alerts/history.h"
#include "bar/sendalert.h"
#include "core/alert_group.h"
#include "platform/compositing.h"
#include "settings/about.h"
#include "settings/advanced_options.h"
#include "settings/settings.h"
#include "testenv.h"
#include <QFrame>
#include <QtTest>
#include <functional>
#include <memory>

using Make = std::function<QWidget *()>;
// QFETCH needs a registered type to carry a factory in a data column. Rows hold factories instead
// of windows so that each window is built inside the test, after compositing has been switched
// off.
Q_DECLARE_METATYPE(Make)

namespace {

alert_info sampleAlert(bool chat)
{
    alert_info alert;
    alert.initid = "i-look";
    alert.alertgroupname = "Fire Alert";
    alert.chat = chat;
    return alert;
}

// The lookup stays with direct children, because only their geometry is in the window's own
// coordinates and so can be compared with its mask.
QRegion frameOf(QWidget *window)
{
    return window->findChild<QFrame *>("frame", Qt::FindDirectChildrenOnly)->geometry();
}

} // namespace

class FrameLookTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void followsTheDesktop_data();
    void followsTheDesktop();
    void followsTheFrame();

private:
    TestEnv env;
};

void FrameLookTest::cleanup()
{
    // The Compositing instance is shared, and followsTheFrame() leaves it switched off. Resetting
    // it here also covers a test that stops at a failed comparison.
    Compositing::instance().setRunning(true);
}

void FrameLookTest::followsTheDesktop_data()
{
    QTest::addColumn<Make>("make");
    QTest::newRow("settings card") << Make([] { return new settings(nullptr, 4); });
    QTest::newRow("advanced options") << Make([] { return new advanced_options(nullptr); });
    QTest::newRow("about") << Make([] { return new about(nullptr, "/tmp/jorvessen.log"); });
    QTest::newRow("error popup") << Make([] { return new error_popup(nullptr, "Timed out"); });
    QTest::newRow("alert popup") << Make(
        [] { return new alert_popup(nullptr, sampleAlert(false), QPixmap(), false, true); });
    QTest::newRow("history") << Make([] { return new history(nullptr); });
    QTest::newRow("send alert") << Make([] {
        alert_group group;
        group.name = "Fire";
        return new sendalert(nullptr, group, QPixmap());
    });
}

void FrameLookTest::followsTheDesktop()
{
    QFETCH(Make, make);
    Compositing &desktop = Compositing::instance();

    // Switched off before the window is made, so this tests the first look of a new window; the
    // switches further down test one that is already open.
    desktop.setRunning(false);
    std::unique_ptr<QWidget> window(make());
    window->show();
    QCOMPARE(window->mask(), frameOf(window.get()));
    QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));

    desktop.setRunning(true); // a compositing manager comes
    // An empty mask means that no part of the window is cut off.
    QVERIFY(window->mask().isEmpty());
    desktop.setRunning(false); // and goes again
    QCOMPARE(window->mask(), frameOf(window.get()));
}

// A popup without a chat shrinks its frame after it was built.
void FrameLookTest::followsTheFrame()
{
    Compositing::instance().setRunning(false);
    alert_popup popup(nullptr, sampleAlert(true), QPixmap(), false, true);
    popup.show();
    QCOMPARE(popup.mask(), frameOf(&popup));
    QFrame *frame = popup.findChild<QFrame *>("frame");
    // The window is visible, so the resize takes effect at once. No events are processed before
    // the comparison, which means the mask has to follow the frame immediately.
    frame->resize(frame->width(), 200);
    QCOMPARE(popup.mask(), QRegion(frame->geometry()));
}

QTEST_MAIN(FrameLookTest)

#include "test_framelook.moc"
