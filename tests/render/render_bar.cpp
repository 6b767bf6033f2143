/*
 * Builds the button bar and the small popups from made-up data and saves a picture of each state.
 * For the bar, the icons are first drawn into the cache, then the group list is put behind
 * MainWindow::groupSource, and the window is made last, so that all it reads is ready. The popups
 * need none of this and are made straight from their texts.
 */
#include "render_bar.h"
#include "alerts/alert_mini_popup.h"
#include "alerts/error_popup.h"
#include "core/paths.h"
#include "core/svar.h"
#include "groupicon.h"
#include "screenshot.h"
#include "session/MainWindow.h"
#include <QPainter>

namespace {

struct DemoGroup
{
    const char *id;
    const char *name;
    const char *icon;
    QColor colour;
    bool silent;
    bool receiveonly;
};

// Three plain groups, one silent and one receive-only.
const DemoGroup demoGroups[] = {
    {"grp-fire", "Fire", "fire.png", QColor(0xd3, 0x2f, 0x2f), false, false},
    {"grp-medical", "Medical", "medical.png", QColor(0x2e, 0x7d, 0x32), false, false},
    {"grp-silent", "Silent Panic", "panic.png", QColor(0x55, 0x55, 0x55), true, false},
    {"grp-drill", "Drill Notice", "drill.png", QColor(0x19, 0x76, 0xd2), false, true},
    {"grp-lockdown", "Lockdown", "lockdown.png", QColor(0xef, 0x6c, 0x00), false, false},
};

int renderBar(const QString &outputDir)
{
    const QString cache = paths::cacheDirectory();
    QList<alert_group> groups;
    for (const DemoGroup &d : demoGroups) {
        alert_group g;
        g.id = QString::fromLatin1(d.id);
        g.name = QString::fromLatin1(d.name);
        g.icon = QString::fromLatin1(d.icon);
        g.silent = d.silent;
        g.receiveonly = d.receiveonly;
        // The file goes where the group's icon name will be looked up. If one cannot be drawn, the
        // bar counts as one failure and no window is made.
        if (!drawGroupIcon(cache + g.icon, d.colour, g.name))
            return 1;
        groups << g;
    }
    // The lambda keeps a copy of the list, so it stays valid after this function has returned.
    MainWindow::groupSource = [groups]() {
        svar::groups = groups;
        return true;
    };
    svar::FirstLogin = false;
    svar::RecvOnly = false;

    MainWindow window;
    window.move(100, 100);
    window.dimUI();
    window.setLoadIcon(false);
    return saveScreen(&window, outputDir, QStringLiteral("bar_demo"));
}

int renderPopups(const QString &outputDir)
{
    int failures = 0;
    error_popup popup(nullptr, QStringLiteral("Not responding"));
    failures += saveScreen(&popup, outputDir, QStringLiteral("error_popup"));
    // The same popup is used again: the second picture shows how it adapts when a longer reason
    // replaces a short one.
    popup.setReason(QStringLiteral("The remote host closed the connection"));
    failures += saveScreen(&popup, outputDir, QStringLiteral("error_popup_long_reason"));

    alert_info alert;
    alert.clientname = QStringLiteral("Bob Hansen");
    alert_mini_popup mini(nullptr, alert);
    failures += saveScreen(&mini, outputDir, QStringLiteral("mini_popup"));

    // The alert is left empty because the text comes from messageOnly.
    alert_mini_popup notice(nullptr, alert_info());
    notice.messageOnly(QStringLiteral("Alerts received while offline"));
    failures += saveScreen(&notice, outputDir, QStringLiteral("mini_popup_message"));
    return failures;
}

} // namespace

int renderBarScreens(const QString &outputDir)
{
    return renderBar(outputDir) + renderPopups(outputDir);
}
