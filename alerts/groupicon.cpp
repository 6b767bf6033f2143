#include "alerts/groupicon.h"
#include "core/log.h"
#include "core/svar.h"

namespace groupicon {

const alert_group *find(const QString &alertgroupid, bool logExamined)
{
    const QString wanted = alertgroupid.toUpper();
    for (const alert_group &group : svar::groups) {
        if (logExamined)
            jlog() << "Checking group" << group.id;
        if (group.id == wanted)
            return &group;
    }
    return nullptr;
}

QPixmap load(const QString &alertgroupid, const QString &cacheDir, bool logExamined)
{
    const alert_group *group = find(alertgroupid, logExamined);
    if (!group)
        return QPixmap();
    const QString path = cacheDir + group->icon;
    QPixmap icon(path);
    if (icon.isNull())
        jlog() << "Unable to load image" << path;
    return icon;
}

} // namespace groupicon
