/*
 * Fills the history window from a table of sample alerts, once with five rows and once with none,
 * then opens the offline notice through OfflineReport. The groups are kept in svar::groups, with
 * their icons in the cache, while the pictures are taken, and the list is emptied at the end.
 * Pictures are written by the local save function, whose 0 or 1 is summed into the result.
 */
#include "render_history.h"
#include "alerts/alert_mini_popup.h"
#include "alerts/history.h"
#include "alerts/offlinereport.h"
#include "core/paths.h"
#include "core/svar.h"
#include "groupicon.h"
#include <QApplication>
#include <QPainter>
#include <QTextStream>

namespace {

struct SampleAlert
{
    const char *group;
    const char *groupName;
    const char *sender;
    const char *time;
    QColor colour;
};

// One time ends in Z and the others do not, so both forms are shown; two lie close to midnight, at
// 23:59 and 00:15.
const SampleAlert samples[] = {
    {"GRP-FIRE", "Fire Alert", "Bob Hansen", "2019-03-07T14:05:00", QColor(0xd3, 0x2f, 0x2f)},
    {"GRP-HAZMAT", "Hazardous Material Spill Alert", "Maria Fernández-Oyelaran",
     "2019-03-07T09:41:00Z", QColor(0xef, 0x6c, 0x00)},
    {"GRP-MEDICAL", "Medical", "Front Desk Reception", "2019-12-31T23:59:00",
     QColor(0x2e, 0x7d, 0x32)},
    {"GRP-LOCKDOWN", "Lockdown", "Security Office", "2019-03-08T00:15:00",
     QColor(0x55, 0x55, 0x55)},
    {"GRP-WEATHER", "Severe Weather", "Facilities", "2019-11-30T18:20:00",
     QColor(0x19, 0x76, 0xd2)},
};

// The sample groups (icons in the cache) and one alert per group; the
// alerts name their groups in lower case, as the server may.
QList<alert_info> sampleAlerts()
{
    // Starting from an empty list keeps a second call from adding the groups twice.
    svar::groups.clear();
    QList<alert_info> alerts;
    int n = 0;
    for (const SampleAlert &s : samples) {
        alert_group group;
        group.id = QString::fromLatin1(s.group);
        group.name = QString::fromUtf8(s.groupName);
        // The suffix keeps these icons apart from others in the same cache: GRP-FIRE gives
        // grp-fire-history.png.
        group.icon = group.id.toLower() + QStringLiteral("-history.png");
        drawGroupIcon(paths::cacheDirectory() + group.icon, s.colour, group.name);
        svar::groups.append(group);

        alert_info alert;
        alert.initid = QStringLiteral("i-render-%1").arg(++n);
        // The group itself keeps its capitals, so matching the two has to ignore case.
        alert.alertgroupid = group.id.toLower();
        alert.alertgroupname = group.name;
        // A sender has an accented letter, which takes two bytes in UTF-8 and would come out as
        // two characters if read as Latin-1.
        alert.clientname = QString::fromUtf8(s.sender);
        alert.time = QString::fromLatin1(s.time);
        alerts.append(alert);
    }
    return alerts;
}

int save(QWidget *widget, const QString &outputDir, const QString &name)
{
    widget->show();
    // Lets the events posted by show() run, so that the layout is settled before the grab.
    QApplication::processEvents();
    const QString file = outputDir + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool ok = widget->grab().save(file);
    QTextStream(stdout) << (ok ? "wrote " : "FAILED ") << file << '\n';
    return ok ? 0 : 1;
}

// The notice exactly as a connection that missed alerts opens it, with a
// count of two digits.
int renderOfflineNotice(const QString &outputDir)
{
    // Declared before the report, so it is destroyed after it.
    QWidget window;
    OfflineReport report(
        &window, [](int, int) { return QPoint(0, 0); }, paths::cacheDirectory());
    report.showNotice(12, []() {});
    const QList<alert_mini_popup *> notices = window.findChildren<alert_mini_popup *>();
    // No notice at all counts as one failure, like a file that could not be written.
    if (notices.isEmpty())
        return 1;
    return save(notices.first(), outputDir, QStringLiteral("offline_notice"));
}

} // namespace

int renderHistoryScreens(const QString &outputDir)
{
    const QList<alert_info> alerts = sampleAlerts();
    int failures = 0;
    {
        history window(nullptr);
        window.populate(alerts);
        failures += save(&window, outputDir, QStringLiteral("history_five"));
    }
    {
        history window(nullptr);
        window.populate({});
        failures += save(&window, outputDir, QStringLiteral("history_empty"));
    }
    failures += renderOfflineNotice(outputDir);
    svar::groups.clear();
    return failures;
}
