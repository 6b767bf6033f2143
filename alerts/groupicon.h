#pragma once
#include <QPixmap>
#include <QString>

struct alert_group;

// The cached icon of an alert's group, for windows that show an alert again.
// The group is the first of svar::groups whose id is the alert's group id,
// whatever the letter case of either.
namespace groupicon {

// The group, or null when none matches. `logExamined` logs every group id
// looked at.
const alert_group *find(const QString &alertgroupid, bool logExamined = false);
// The group's icon from `cacheDir`; an empty pixmap without a group, and
// with the line "Unable to load image" when the file cannot be read.
QPixmap load(const QString &alertgroupid, const QString &cacheDir, bool logExamined = false);

} // namespace groupicon
