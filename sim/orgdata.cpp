/*
 * Turns the JSON data file into typed lists and answers lookups over them. load() fills the lists
 * once; the find methods scan them in file order and return a pointer into the list, or null when
 * nothing matches. Such a pointer stays valid only while its list is not changed. Seed alerts are
 * kept as raw JSON and completed on request from the location, site and group they refer to.
 */
#include "orgdata.h"
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUuid>

namespace {

// A missing or non-array value gives an empty list. An item that is not a string still takes its
// place, as an empty string.
QStringList stringList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &item : value.toArray())
        out.append(item.toString());
    return out;
}

// The file gives seconds, fractions allowed, and the result is in milliseconds: 1.5 becomes 1500.
// The fallback is in milliseconds already and is returned as it is. A key that is present but not
// a number gives 0, not the fallback.
qint64 seconds(const QJsonObject &root, const char *key, qint64 fallbackMs)
{
    return root.contains(key) ? qint64(root.value(key).toDouble() * 1000) : fallbackMs;
}

} // namespace

// Call it once per object: the lists are appended to, not replaced. After a failure the object may
// be partly or wholly filled and should not be used.
bool OrgData::load(const QByteArray &json, QString *error)
{
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // A syntax error yields a null document, so this one test catches both broken JSON and a valid
    // file whose top level is an array.
    if (!doc.isObject()) {
        *error = QStringLiteral("data file is not a JSON object: ") + parseError.errorString();
        return false;
    }
    const QJsonObject root = doc.object();
    const QString defaultCode = root.value("customerCode").toString();
    system = root.value("system").toObject();
    jclhKey = root.value("jclh_key").toString();
    jclhIv = root.value("jclh_iv").toString();
    const QJsonObject ports = root.value("ports").toObject();
    // Passing the member as its own default keeps the built-in port when the entry is missing or
    // not a number.
    apiPort = ports.value("api").toInt(apiPort);
    webPort = ports.value("web").toInt(webPort);
    controlPort = ports.value("control").toInt(controlPort);
    chatPort = ports.value("chat").toInt(chatPort);
    accessLifetimeMs = seconds(root, "access_ticket_lifetime_s", accessLifetimeMs);
    refreshLifetimeMs = seconds(root, "refresh_ticket_lifetime_s", refreshLifetimeMs);

    for (const QJsonValue &v : root.value("users").toArray()) {
        const QJsonObject o = v.toObject();
        SimUser user;
        user.username = o.value("username").toString();
        user.password = o.value("password").toString();
        // Presence counts, not content: a user with an explicitly empty code keeps it and does not
        // get the organisation's default.
        user.customerCode
            = o.contains("customerCode") ? o.value("customerCode").toString() : defaultCode;
        user.clientId = o.value("clientid").toString();
        user.name = o.value("name").toString();
        user.groups = stringList(o.value("groups"));
        user.receiveOnly = stringList(o.value("receiveonly"));
        user.multipleSessions = o.value("multiple_sessions").toBool();
        userList.append(user);
    }
    for (const QJsonValue &v : root.value("sites").toArray()) {
        const QJsonObject o = v.toObject();
        siteList.append(
            {o.value("id").toString(), o.value("name").toString(), o.value("port").toInt()});
    }
    for (const QJsonValue &v : root.value("locations").toArray()) {
        const QJsonObject o = v.toObject();
        locationList.append(
            {o.value("id").toString(), o.value("name").toString(), o.value("siteid").toString()});
    }
    for (const QJsonValue &v : root.value("alertgroups").toArray()) {
        const QJsonObject o = v.toObject();
        SimGroup group;
        group.id = o.value("id").toString();
        group.name = o.value("name").toString();
        group.icon = o.value("icon").toString();
        group.audio = o.value("audio").toString();
        group.silent = o.value("silent").toBool();
        group.receiveOnly = o.value("receiveonly").toBool();
        group.chat = o.value("chat").toBool();
        group.confbridge = o.value("confbridge").toString();
        group.messageType = o.value("messagetype").toInt();
        groupList.append(group);
    }
    seeds = root.value("activealerts").toArray();
    // Locations, alert groups and seed alerts may be empty; only these three are required.
    if (userList.isEmpty() || siteList.isEmpty() || systemId().isEmpty()) {
        *error = QStringLiteral("data file needs users, sites and system.systemid");
        return false;
    }
    return true;
}

// An unknown user and a wrong password both give null, so the caller cannot tell them apart from
// the result.
const SimUser *OrgData::findLogin(const QString &user, const QString &password,
                                  const QString &code) const
{
    const SimUser *found = findByUsernameAndCode(user, code);
    return found && found->password == password ? found : nullptr;
}

// The pair is the key: the same username may occur under several customer codes. The comparison is
// case-sensitive, and the first entry wins if a pair is repeated.
const SimUser *OrgData::findByUsernameAndCode(const QString &user, const QString &code) const
{
    for (const SimUser &u : userList) {
        if (u.username == user && u.customerCode == code)
            return &u;
    }
    return nullptr;
}

const SimUser *OrgData::findByClientId(const QString &clientId) const
{
    for (const SimUser &u : userList) {
        // A user without "clientid" in the file is stored with an empty one, so without the second
        // test an empty id would match that user.
        if (u.clientId == clientId && !clientId.isEmpty())
            return &u;
    }
    return nullptr;
}

const SimGroup *OrgData::findGroup(const QString &id) const
{
    for (const SimGroup &g : groupList) {
        if (g.id == id)
            return &g;
    }
    return nullptr;
}

const SimLocation *OrgData::findLocation(const QString &id) const
{
    for (const SimLocation &l : locationList) {
        if (l.id == id)
            return &l;
    }
    return nullptr;
}

const SimSite *OrgData::findSite(const QString &id) const
{
    for (const SimSite &s : siteList) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

// Works on copies, so the stored seeds stay as written. An alert without an initid gets a new
// random one on every call, so two calls can give different results.
QJsonArray OrgData::seedAlerts() const
{
    QJsonArray out;
    int n = 0;
    for (const QJsonValue &v : seeds) {
        QJsonObject alert = v.toObject();
        // Counts every seed, including those with their own id: if only the third lacks one, it
        // becomes al-seed-3.
        ++n;
        if (alert.value("alertid").toString().isEmpty())
            alert.insert("alertid", QStringLiteral("al-seed-%1").arg(n));
        if (alert.value("initid").toString().isEmpty())
            alert.insert("initid", QUuid::createUuid().toString(QUuid::WithoutBraces));
        completeAlert(&alert);
        out.append(alert);
    }
    return out;
}

// Adds missing keys only; a key that is present keeps its value, even an empty one. An unknown
// location or group is no error: its fields get the plain defaults at the end.
void OrgData::completeAlert(QJsonObject *alert) const
{
    if (const SimLocation *location = findLocation(alert->value("locationid").toString())) {
        if (!alert->contains("locationname"))
            alert->insert("locationname", location->name);
        // The site is found through the location, so an alert without a known location gets no
        // site name from here.
        if (const SimSite *site = findSite(location->siteId); site && !alert->contains("sitename"))
            alert->insert("sitename", site->name);
    }
    if (const SimGroup *group = findGroup(alert->value("alertgroupid").toString())) {
        if (!alert->contains("alertgroupname"))
            alert->insert("alertgroupname", group->name);
        if (!alert->contains("chat"))
            alert->insert("chat", group->chat);
        if (!alert->contains("confbridge"))
            alert->insert("confbridge", group->confbridge);
        if (!alert->contains("messagetype"))
            alert->insert("messagetype", group->messageType);
    }
    // This has to follow the lookups above: an empty string inserted earlier would count as
    // present and block the real name. Afterwards each of these keys exists, so readers need not
    // test for them.
    const char *texts[]
        = {"alertid",  "initid",     "clientid",     "clientname",   "message",        "confbridge",
           "sitename", "locationid", "locationname", "alertgroupid", "alertgroupname", "inittime"};
    for (const char *key : texts) {
        if (!alert->contains(key))
            alert->insert(key, QString());
    }
    if (!alert->contains("chat"))
        alert->insert("chat", false);
    if (!alert->contains("messagetype"))
        alert->insert("messagetype", 0);
}
