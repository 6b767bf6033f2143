/*
 * Answers the API's requests in a chain of tickets: login data earns a refresh ticket, that earns
 * an access ticket, and that opens the data calls. Each data call passes through one wrapper that
 * checks the ticket and hands its owner to the handler. The handlers read organisation data,
 * update offer and active alerts from the shared context, and a new alert is stored there and then
 * passed to the hub. A list query that matches nothing is answered with status 200 and an empty
 * list, not with an error.
 */
#include "apiservice.h"
#include "activealerts.h"
#include "alertfactory.h"
#include "hubcall.h"
#include "jsonliteral.h"
#include "loginbody.h"
#include "orgdata.h"
#include "updateoffer.h"
#include <QJsonDocument>
#include <QJsonParseError>
#include <httplib.h>

static const char *const refreshPath = "/api/token/refresh";

// Text for the request description only; the access decisions compare the kind itself.
static QString kindName(const TicketStore::Check &check)
{
    switch (check.kind) {
    case TicketStore::Kind::Refresh: return QStringLiteral("refresh");
    case TicketStore::Kind::Access: return QStringLiteral("access");
    case TicketStore::Kind::None: break;
    }
    return QStringLiteral("unknown");
}

ApiService::ApiService(SimContext &context)
    : HttpService("api", "/api/", context, true)
{
}

void ApiService::addRoutes()
{
    route("POST", refreshPath, false,
          [this](const auto &req, auto &res) { refreshTicket(req, res); });
    route("GET", "/api/token", false,
          [this](const auto &req, auto &res) { accessTicket(req, res); });
    data("GET", "/api/client/GetClientID",
         [this](const auto &req, auto &res, const auto &who) { systemRecord(req, res, who); });
    // The unnamed last parameter drops the ticket's owner: once the ticket is accepted, this list
    // depends on the query alone.
    data("GET", "/api/sites/GetSites",
         [this](const auto &req, auto &res, const auto &) { sites(req, res); });
    data("GET", "/api/locations/GetLocations",
         [this](const auto &req, auto &res, const auto &) { locations(req, res); });
    data("GET", "/api/alertgroups/GetAlertgroups",
         [this](const auto &req, auto &res, const auto &) { groups(req, res); });
    data("POST", "/api/alertgroups/InitAlertGroup",
         [this](const auto &req, auto &res, const auto &who) { initAlert(req, res, who); });
    data("GET", "/api/client/ClientUpdate",
         [this](const auto &req, auto &res, const auto &) { clientUpdate(req, res); });
    data("GET", "/api/alertgroups/ActiveAlerts",
         [this](const auto &req, auto &res, const auto &) { activeAlerts(req, res); });
}

// Wraps a handler so that it runs only for a valid access ticket, and registers the wrapper as the
// route.
void ApiService::data(const char *method, const std::string &path, DataHandler handler)
{
    // The handler is captured by value because requests arrive after this function has returned
    // and its parameter is gone.
    route(method, path, true, [this, handler](const httplib::Request &req, httplib::Response &res) {
        const TicketStore::Check who = ctx.tickets->check(bearer(req));
        // Kind and validity are separate conditions: a valid refresh ticket is refused here as
        // well, since it is good only for fetching an access ticket.
        if (who.kind != TicketStore::Kind::Access || !who.valid) {
            refuse(res);
            return;
        }
        handler(req, res, who);
    });
}

void ApiService::refuse(httplib::Response &res)
{
    answer(res, 401, QByteArray());
    // HTTP expects a 401 to name the scheme the client should authenticate with.
    res.set_header("WWW-Authenticate", "Bearer");
}

QJsonObject ApiService::describeAuthorization(const httplib::Request &req) const
{
    QJsonObject out = HttpService::describeAuthorization(req);
    const TicketStore::Check check = ctx.tickets->check(bearer(req));
    // An empty kind means that no authorization was sent, while "unknown" means that something was
    // sent but is no ticket of either kind.
    out.insert("ticket", out.value("present").toBool() ? kindName(check) : QString());
    out.insert("valid", check.valid);
    return out;
}

QByteArray ApiService::recordableBody(const httplib::Request &req) const
{
    // The login request carries a password, so its recorded form comes from the parsed body's
    // redacted version. Other paths keep the base class's form.
    if (req.path == refreshPath)
        return LoginBody::parse(QByteArray::fromStdString(req.body)).redacted();
    return HttpService::recordableBody(req);
}

// Tells two failures apart: a body that cannot be parsed gives 400, and well-formed login data
// that matches no user gives 401.
void ApiService::refreshTicket(const httplib::Request &req, httplib::Response &res)
{
    const LoginBody login = LoginBody::parse(QByteArray::fromStdString(req.body));
    if (!login.ok) {
        answer(res, 400, QByteArray());
        return;
    }
    const SimUser *user = ctx.org->findLogin(login.username, login.password, login.customerCode);
    if (!user) {
        refuse(res);
        return;
    }
    // The user name and client id given to the ticket are what a later check returns as its owner,
    // so the following calls need no login data.
    answer(res, 200,
           jsonliteral::quote(ctx.tickets->issueRefresh(user->username, user->clientId).toUtf8()));
}

void ApiService::accessTicket(const httplib::Request &req, httplib::Response &res)
{
    const TicketStore::Check who = ctx.tickets->check(bearer(req));
    // The mirror image of the test for data calls: here an access ticket is refused, so it cannot
    // be used to obtain another one.
    if (who.kind != TicketStore::Kind::Refresh || !who.valid) {
        refuse(res);
        return;
    }
    // The new ticket is issued to the owner of the refresh ticket; nothing in the query can change
    // who that is.
    answer(res, 200,
           jsonliteral::quote(ctx.tickets->issueAccess(who.username, who.clientId).toUtf8()));
}

// A request without a system id compares as empty text. The list calls treat a mismatch as nothing
// found and not as an error.
bool ApiService::sameSystem(const httplib::Request &req) const
{
    return query(req).value("systemid") == ctx.org->systemId();
}

// The system record of the user named in the query; none when the user,
// the customer code or the ticket's owner do not match.
void ApiService::systemRecord(const httplib::Request &req, httplib::Response &res,
                              const TicketStore::Check &who)
{
    const QMap<QString, QString> q = query(req);
    const SimUser *user = ctx.org->findByUsernameAndCode(q.value("username"), q.value("code"));
    QJsonArray records;
    if (user && user->clientId == who.clientId) {
        // The system's fields come first, so a key inserted below replaces one of the same name.
        QJsonObject record = ctx.org->systemFields();
        // The offer is read once, so the update flag and the version in the record belong to the
        // same state.
        const UpdateOffer::State offer = ctx.update->state();
        record.insert("id", user->clientId);
        record.insert("name", user->name);
        record.insert("webserver", ctx.org->webUrl);
        record.insert("apiaddress", ctx.org->apiUrl);
        record.insert("AutoUpdateClient", offer.autoUpdate);
        record.insert("currentclientversion", offer.version);
        records.append(record);
    }
    answer(res, 200, jsonliteral::wrap(records));
}

void ApiService::sites(const httplib::Request &req, httplib::Response &res)
{
    QJsonArray list;
    if (sameSystem(req)) {
        const QJsonObject ports = ctx.ports.value("clienthandlers").toObject();
        for (const SimSite &site : ctx.org->sites()) {
            const QString jclih
                = QStringLiteral("127.0.0.1:%1").arg(ports.value(site.id).toInt(site.port));
            list.append(QJsonObject {{"id", site.id}, {"name", site.name}, {"jclih", jclih}});
        }
    }
    answer(res, 200, jsonliteral::wrap(list));
}

void ApiService::locations(const httplib::Request &req, httplib::Response &res)
{
    QJsonArray list;
    if (sameSystem(req)) {
        // The site id in each entry ties the location to an entry of the site list.
        for (const SimLocation &location : ctx.org->locations())
            list.append(QJsonObject {{"id", location.id},
                                     {"name", location.name},
                                     {"siteid", location.siteId}});
    }
    answer(res, 200, jsonliteral::wrap(list));
}

void ApiService::groups(const httplib::Request &req, httplib::Response &res)
{
    QJsonArray list;
    const SimUser *user = ctx.org->findByClientId(query(req).value("clientid"));
    if (user && sameSystem(req)) {
        for (const SimGroup &group : ctx.org->groups()) {
            if (!user->groups.contains(group.id))
                continue;
            // Either source is enough: the group may be receive-only for everybody, or just for
            // this user. Raising an alert applies the same two tests, so a group reported as
            // receive-only here is refused there for the same user.
            const bool receiveOnly = group.receiveOnly || user->receiveOnly.contains(group.id);
            list.append(QJsonObject {{"id", group.id},
                                     {"name", group.name},
                                     {"icon", group.icon},
                                     {"audio", group.audio},
                                     {"silent", group.silent},
                                     {"receiveonly", receiveOnly}});
        }
    }
    answer(res, 200, jsonliteral::wrap(list));
}

// A new alert: a plain JSON object body (not a literal). Refused with 400
// when the body is not an object and 403 when the sender may not raise the
// group; otherwise recorded, fanned out and answered with its ids.
void ApiService::initAlert(const httplib::Request &req, httplib::Response &res,
                           const TicketStore::Check &who)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        answer(res, 400, QByteArray());
        return;
    }
    const QJsonObject body = doc.object();
    const SimUser *sender = ctx.org->findByClientId(who.clientId);
    const SimGroup *group = ctx.org->findGroup(body.value("alertgroupid").toString());
    // The null tests must stay in front, because the later conditions read through both pointers.
    // The sender is the ticket's owner, who has to belong to the group and be allowed to send to
    // it.
    if (!sender || !group || group->receiveOnly || !sender->groups.contains(group->id)
        || sender->receiveOnly.contains(group->id)) {
        answer(res, 403, QByteArray());
        return;
    }
    QJsonObject fields;
    // Only these texts are taken from the body. One that is missing becomes an empty string, which
    // the factory treats as absent for the time and the sender's name, so both are filled in.
    for (const char *key : {"clientid", "clientname", "message", "locationid", "locationname",
                            "alertgroupid", "alertgroupname", "inittime"})
        fields.insert(key, body.value(key).toString());
    const QJsonObject alert = alertfactory::create(*ctx.org, fields);
    // The alert is listed before it is fanned out, so a client that asks for the active alerts as
    // soon as the signal arrives finds it there.
    ctx.alerts->addNewest(alert);
    ChHub *hub = ctx.hub;
    // The lambda refers to the local alert, so the call has to be over before this function
    // returns.
    hubcall::run(hub, [hub, &alert]() { return hub->fanOutAlert(alert); });
    answer(res, 200,
           jsonliteral::wrap(QJsonObject {{"result", "ok"},
                                          {"alertid", alert.value("alertid")},
                                          {"initid", alert.value("initid")}}));
}

void ApiService::clientUpdate(const httplib::Request &req, httplib::Response &res)
{
    const UpdateOffer::State offer = ctx.update->state();
    QJsonArray list;
    // The entry is given only for the version on offer, the same one the system record reports as
    // current. With 2.1 on offer, asking for 2.0 yields an empty list, and so does an offer
    // without a URL.
    if (!offer.macurl.isEmpty() && query(req).value("version") == offer.version)
        list.append(QJsonObject {{"macurl", offer.macurl}, {"machash", offer.machash}});
    answer(res, 200, jsonliteral::wrap(list));
}

void ApiService::activeAlerts(const httplib::Request &req, httplib::Response &res)
{
    QJsonArray list;
    if (sameSystem(req) && ctx.org->findByClientId(query(req).value("clientid"))) {
        // The loop runs over a copy of the list, so the alerts' mutex is not held meanwhile. The
        // newest-first order is kept.
        for (const QJsonValue &alert : ctx.alerts->list())
            list.append(alertfactory::historyEntry(alert.toObject()));
    }
    answer(res, 200, jsonliteral::wrap(list));
}
