#pragma once
#include "core/alert_group.h"
#include <QList>
#include <QString>

// How the client tells identifiers apart: an alert's initid and a group's
// id name the same thing whatever the letter case, on either side.
namespace idmatch {

// The form two identifiers share exactly when they are the same.
QString key(const QString &id);
bool same(const QString &a, const QString &b);
// The first group whose id is `alertgroupid`; null when there is none.
const alert_group *findGroup(const QList<alert_group> &groups, const QString &alertgroupid);

} // namespace idmatch
