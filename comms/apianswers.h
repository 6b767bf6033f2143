#pragma once
// The web API's cleaned answers read into records, by the server's JSON
// reading rules: the answer is an array of objects (a non-object element
// reads as an object without keys, anything that is not an array as no
// elements); texts are strings or empty, and only a JSON true is true.
// Pure functions: the data calls fill the session variables from them.
#include "core/alert_group.h"
#include "core/alert_info.h"
#include "core/location.h"
#include "core/site.h"
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace apianswers {

// The system record of "client/GetClientID".
struct SystemRecord
{
    QString systemID;
    QString cid;
    QString cname;
    bool adLogin = false;
    QString webServerAddr;
    QString clientOptPass;
    QString exitPassword;
    bool autoUpdate = false;
    QString currentClientVersion;
    QString apiAddress;
};

// An update offer of "client/ClientUpdate".
struct UpdateOffer
{
    QString macurl;
    QString machash;
};

QList<QJsonObject> elements(const QByteArray &answer);
// An alert's identifier as text: a string as it is, a number as the digits
// that wrote it (4711 reads "4711"), anything else empty.
QString idText(const QJsonValue &value);
// An answer the client can use: a JSON array. A failed request (no answer)
// or an unreadable document is no answer at all, not an empty list.
bool isList(const QByteArray &answer);

// The last record of the answer wins; false when it holds none.
bool readSystem(const QByteArray &answer, SystemRecord *record);
// The system record as it may be logged: without its two password fields,
// its system id withheld.
QString loggableSystemRecord(const QByteArray &answer);
// `text` (a request's address or body, an answer, an error text) with every
// system id in it withheld: the system id is the chat's authorisation key.
// A "systemid" query value and a "systemid" JSON member read "(withheld)".
QString withoutSystemId(QString text);
// The last offer wins; false when the answer holds none.
bool readUpdateOffer(const QByteArray &answer, UpdateOffer *offer);
QList<site> readSites(const QByteArray &answer);
QList<location> readLocations(const QByteArray &answer);
// A receive-only client receives every group and none is silent for it.
QList<alert_group> readGroups(const QByteArray &answer, bool receiveOnly);
// Every active alert of the answer, in its order.
QList<alert_info> readActiveAlerts(const QByteArray &answer);
// A ticket answer as text, ending at its first NUL byte.
QString textUpToNul(const QByteArray &answer);

} // namespace apianswers
