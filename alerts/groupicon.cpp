/*
 * Looks the group up in the shared svar::groups and loads its picture from the cache, leaving the
 * choice of a substitute icon to the caller.
 */
#include "alerts/groupicon.h"
#include "alerts/idmatch.h"
#include "core/log.h"
#include "core/svar.h"

namespace groupicon {

const alert_group *find(const QString &alertgroupid, bool logExamined)
{
    // Points into svar::groups, so it holds only while that list is left unchanged; the address
    // also tells the loop below where to stop.
    const alert_group *found = idmatch::findGroup(svar::groups, alertgroupid);
    if (logExamined) {
        for (const alert_group &group : svar::groups) {
            jlog() << "Checking group" << group.id;
            if (&group == found)
                break;
        }
    }
    return found;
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
