/*
 * Compares identifiers by their upper-case form, so "ab1" and "AB1" match; two empty ones match as
 * well, which callers must rule out where it matters.
 */
#include "alerts/idmatch.h"

namespace idmatch {

QString key(const QString &id)
{
    return id.toUpper();
}

bool same(const QString &a, const QString &b)
{
    return key(a) == key(b);
}

const alert_group *findGroup(const QList<alert_group> &groups, const QString &alertgroupid)
{
    for (const alert_group &group : groups) {
        if (same(group.id, alertgroupid))
            return &group;
    }
    return nullptr;
}

} // namespace idmatch
