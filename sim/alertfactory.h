#pragma once
// Builds the record of a new alert: fresh "alertid" and "initid", the
// sender's fields, and the names, site, chat flag, conference bridge and
// message type that follow from the location and the group.
#include <QJsonObject>

class OrgData;

namespace alertfactory {

QJsonObject create(const OrgData &org, const QJsonObject &fields);
// The record as the active-alert list carries it.
QJsonObject historyEntry(const QJsonObject &alert);
// The payload of the "alert" signal.
QJsonObject signalPayload(const QJsonObject &alert);

} // namespace alertfactory
