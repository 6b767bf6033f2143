/*
 * Serves the control requests under /control/ that inspect and change the simulation while it
 * runs. Each route is registered through on(), which parses the body, runs the action and turns
 * the "ok" field of its result into the HTTP status. Most actions work directly on the stores in
 * the shared context. Those that concern connected clients go through hubcall::run, because the
 * hub lives on the main thread, and they wait there for its result.
 */
#include "controlservice.h"
#include "activealerts.h"
#include "alertfactory.h"
#include "chatstore.h"
#include "faultplan.h"
#include "hubcall.h"
#include "orgdata.h"
#include "requestlog.h"
#include "ticketstore.h"
#include "updateoffer.h"
#include <QJsonDocument>
#include <QJsonParseError>
#include <httplib.h>

// Takes the object by value so that it can add the field; an "ok" already in it is overwritten.
static QJsonObject ok(QJsonObject extra = {})
{
    extra.insert("ok", true);
    return extra;
}

static QJsonObject failed(const QString &error)
{
    return {{"ok", false}, {"error", error}};
}

ControlService::ControlService(SimContext &context)
    : HttpService("control", "/control/", context, false)
{
}

void ControlService::on(const char *method, const std::string &path, Action action)
{
    // The action is copied into the handler, which outlives this call.
    route(method, path, false, [action](const httplib::Request &req, httplib::Response &res) {
        QJsonObject body;
        // A missing body counts as an empty object, so GET requests and POST requests without
        // fields need no JSON.
        if (!req.body.empty()) {
            QJsonParseError error {};
            const QJsonDocument doc
                = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
            // Covers text that does not parse as well as valid JSON of another kind, such as an
            // array; the action does not run.
            if (!doc.isObject()) {
                answer(res, 400,
                       QJsonDocument(failed("body is not a JSON object"))
                           .toJson(QJsonDocument::Compact));
                return;
            }
            body = doc.object();
        }
        const QJsonObject result = action(body, req);
        // A result without "ok", or with one that is not true, is answered with 400, so each
        // action has to set it.
        answer(res, result.value("ok").toBool() ? 200 : 400,
               QJsonDocument(result).toJson(QJsonDocument::Compact));
    });
}

void ControlService::addRoutes()
{
    addHttpRoutes();
    addHubRoutes();
    addChatRoutes();
}

void ControlService::addHttpRoutes()
{
    using Body = const QJsonObject &;
    using Req = const httplib::Request &;
    on("GET", "/control/ports", [this](Body, Req) { return ok(ctx.ports); });
    on("POST", "/control/reset",
       [this](Body body, Req) { return reset(body.value("drop_connections").toBool()); });
    on("GET", "/control/faults", [this](Body, Req) {
        return ok({{"faults", ctx.faults->toJson()}});
    });
    on("POST", "/control/faults", [this](Body body, Req) { return addFault(body); });
    on("POST", "/control/faults/clear", [this](Body, Req) {
        ctx.faults->clear();
        return ok();
    });
    on("GET", "/control/tickets", [this](Body, Req) { return tickets(); });
    on("POST", "/control/tickets", [this](Body body, Req) { return setTickets(body); });
    on("POST", "/control/tickets/expire", [this](Body body, Req) {
        ctx.tickets->expireAccessTickets();
        // Access tickets expire in either case, refresh tickets only when "refresh" is the JSON
        // value true.
        if (body.value("refresh").toBool())
            ctx.tickets->expireRefreshTickets();
        return ok();
    });
    on("GET", "/control/requests", [this](Body, Req req) {
        const QString server = query(req).value("server");
        QJsonArray list;
        for (const QJsonValue &entry : ctx.requests->records()) {
            // Without a "server" parameter every record is listed; otherwise the name must match
            // exactly.
            if (server.isEmpty() || entry.toObject().value("server").toString() == server)
                list.append(entry);
        }
        return ok({{"requests", list}});
    });
    on("POST", "/control/requests/clear", [this](Body, Req) {
        ctx.requests->clear();
        return ok();
    });
    on("GET", "/control/alerts", [this](Body, Req) {
        return ok({{"alerts", ctx.alerts->list()}});
    });
    on("POST", "/control/alerts", [this](Body body, Req) { return addAlert(body); });
    on("POST", "/control/alerts/clear", [this](Body, Req) {
        ctx.alerts->clear();
        return ok();
    });
    on("GET", "/control/update", [this](Body, Req) { return ok(ctx.update->describe()); });
    on("POST", "/control/update", [this](Body body, Req) {
        QString error;
        // On failure the answer carries the text that configure left in error; on success it shows
        // the offer as it now stands.
        if (!ctx.update->configure(body, ctx.filesBase, &error))
            return failed(error);
        return ok(ctx.update->describe());
    });
}

void ControlService::addHubRoutes()
{
    using Body = const QJsonObject &;
    using Req = const httplib::Request &;
    // The handlers keep this pointer rather than reading the context again, so the hub must be set
    // before the routes are added and must live as long as they do.
    ChHub *hub = ctx.hub;
    on("GET", "/control/ch/clients",
       [hub](Body, Req) { return hubcall::run(hub, [hub]() { return hub->clients(); }); });
    on("GET", "/control/ch/messages", [hub](Body, Req req) {
        const QString conn = query(req).value("conn");
        // Without "conn" the id is -1; text that is not a number becomes 0.
        const int id = conn.isEmpty() ? -1 : conn.toInt();
        return hubcall::run(hub, [hub, id]() { return hub->messages(id); });
    });
    // These requests share one signature, so a single loop can register them. A further hub method
    // of the same form needs only a row here.
    const std::pair<const char *, QJsonObject (ChHub::*)(const QJsonObject &)> actions[]
        = {{"/control/ch/behaviour", &ChHub::setBehaviour},
           {"/control/ch/next", &ChHub::setNext},
           {"/control/ch/keys", &ChHub::setKeys},
           {"/control/ch/answers", &ChHub::setAnswers},
           {"/control/ch/drop", &ChHub::drop},
           {"/control/ch/refuse", &ChHub::refuse},
           {"/control/ch/send", &ChHub::send}};
    for (const auto &action : actions) {
        // Copied out because the table is local and is gone when the requests arrive.
        const auto member = action.second;
        on("POST", action.first, [hub, member](Body body, Req) {
            // The body can be captured by reference because run returns the lambda's result, so
            // the call is over before the body goes away.
            return hubcall::run(hub, [hub, member, &body]() { return (hub->*member)(body); });
        });
    }
    on("POST", "/control/ch/alert", [this](Body body, Req) { return hubAlert(body); });
}

void ControlService::addChatRoutes()
{
    using Body = const QJsonObject &;
    using Req = const httplib::Request &;
    ChatStore *chat = ctx.chat;
    on("GET", "/control/chat", [chat](Body, Req) { return ok(chat->describe()); });
    on("POST", "/control/chat/close", [chat](Body body, Req) {
        const QString channel = body.value("channel").toString();
        if (channel.isEmpty())
            return failed("needs a channel");
        // The token goes out as text, since a JSON number read as a double is exact only up to
        // 2^53.
        return ok({{"timetoken", ChatStore::text(chat->close(channel))}});
    });
    on("POST", "/control/chat/fail", [this](Body body, Req) { return failSubscribes(body); });
    on("POST", "/control/chat/settings", [this](Body body, Req) { return chatSettings(body); });
}

QJsonObject ControlService::reset(bool dropConnections)
{
    ctx.faults->clear();
    ctx.requests->clear();
    // Brings back the organisation's lifetimes in case setTickets has changed them.
    ctx.tickets->setAccessLifetimeMs(ctx.org->accessLifetimeMs);
    ctx.tickets->setRefreshLifetimeMs(ctx.org->refreshLifetimeMs);
    ctx.alerts->reset();
    ctx.update->reset();
    ctx.chat->reset();
    ChHub *hub = ctx.hub;
    // Dropping and resetting share one call, so no other hub call can come between them, and the
    // drop comes before the hub's own state is reset.
    hubcall::run(hub, [hub, dropConnections]() {
        if (dropConnections)
            hub->drop({});
        hub->reset();
        return QJsonObject();
    });
    return ok();
}

QJsonObject ControlService::addFault(const QJsonObject &body)
{
    FaultPlan::Fault fault;
    QString error;
    // The fault joins the plan only when the whole body was accepted; the answer then lists the
    // plan with the new one in it.
    if (!FaultPlan::fromJson(body, &fault, &error))
        return failed(error);
    ctx.faults->add(fault);
    return ok({{"faults", ctx.faults->toJson()}});
}

QJsonObject ControlService::tickets() const
{
    // Converted to double, the number type of JSON, which is exact for lifetimes up to 2^53 ms.
    return ok({{"access_lifetime_ms", double(ctx.tickets->accessLifetimeMs())},
               {"refresh_lifetime_ms", double(ctx.tickets->refreshLifetimeMs())}});
}

// The next `count` subscribe requests (handshakes and long-polls) answer
// with `status` and an empty body.
QJsonObject ControlService::failSubscribes(const QJsonObject &body)
{
    FaultPlan::Fault fault;
    fault.server = QStringLiteral("chat");
    fault.path = QStringLiteral("v2/subscribe/*");
    // A missing or non-integer count means 1, and a missing status means 500. {"count": 3,
    // "status": 503} makes three requests fail with 503.
    fault.remaining = body.value("count").toInt(1);
    fault.status = body.value("status").toInt(500);
    if (fault.remaining < 1)
        return failed("needs a count of at least 1");
    // It goes into the same plan as other faults, so /control/faults lists it and
    // /control/faults/clear removes it.
    ctx.faults->add(fault);
    return ok({{"faults", ctx.faults->toJson()}});
}

// The long-poll hold from now on, and the least next time token (decimal
// text: it is a 64-bit integer).
QJsonObject ControlService::chatSettings(const QJsonObject &body)
{
    // Fields that are absent leave their setting alone; a "hold_ms" that is not an integer selects
    // the default.
    if (body.contains("hold_ms"))
        ctx.chat->setHoldMs(body.value("hold_ms").toInt(ChatStore::DefaultHoldMs));
    if (body.contains("next_timetoken")) {
        bool valid = false;
        // A token given as a JSON number yields an empty string here and is refused, so that a
        // rounded value cannot slip in.
        const quint64 next = body.value("next_timetoken").toString().toULongLong(&valid);
        if (!valid)
            return failed("next_timetoken must be decimal text");
        ctx.chat->setNextTimetoken(next);
    }
    return ok();
}

QJsonObject ControlService::setTickets(const QJsonObject &body)
{
    // Read as a double because toInt falls back to 0 beyond the int range: 30 days are 2592000000
    // ms, more than 2147483647.
    if (body.contains("access_lifetime_ms"))
        ctx.tickets->setAccessLifetimeMs(qint64(body.value("access_lifetime_ms").toDouble()));
    if (body.contains("refresh_lifetime_ms"))
        ctx.tickets->setRefreshLifetimeMs(qint64(body.value("refresh_lifetime_ms").toDouble()));
    // Answers with both lifetimes, including one that was not changed.
    return tickets();
}

// An active alert made from the given fields; sent to the registered
// clients too when "fanout" is true.
QJsonObject ControlService::addAlert(const QJsonObject &body)
{
    const QJsonObject alert = alertfactory::create(*ctx.org, body);
    // The alert is stored before the fan-out, so it is already in the active list when clients
    // receive the signal.
    ctx.alerts->addNewest(alert);
    if (!body.value("fanout").toBool())
        return ok({{"alert", alert}});
    ChHub *hub = ctx.hub;
    // With "fanout" the answer is the hub's result instead of the stored alert.
    return hubcall::run(hub, [hub, &alert]() { return hub->fanOutAlert(alert); });
}

// An "alert" signal to "to" (default every registered client): either the
// exact "payload" given, or one made from the fields like a raised alert
// (recorded as active unless "record" is false).
QJsonObject ControlService::hubAlert(const QJsonObject &body)
{
    ChHub *hub = ctx.hub;
    // Only a missing "to" means all clients; an explicit null is passed on as it is.
    const QJsonValue to = body.value("to").isUndefined() ? QJsonValue("all") : body.value("to");
    // A given payload is sent without the alert factory and is not added to the active alerts,
    // whatever "record" says.
    if (body.contains("payload")) {
        const QJsonObject request {{"to", to},
                                   {"signalType", "alert"},
                                   {"payload", body.value("payload")}};
        return hubcall::run(hub, [hub, &request]() { return hub->send(request); });
    }
    QJsonObject fields = body;
    // Without a group the alert gets the organisation's first one, if there is one. An empty body
    // thus gives an alert for that group, recorded and sent to all registered clients.
    if (!fields.contains("alertgroupid") && !ctx.org->groups().isEmpty())
        fields.insert("alertgroupid", ctx.org->groups().first().id);
    const QJsonObject alert = alertfactory::create(*ctx.org, fields);
    // Only the JSON value false turns recording off; a string such as "no" still counts as true.
    if (body.value("record").toBool(true))
        ctx.alerts->addNewest(alert);
    return hubcall::run(hub, [hub, &alert, &to]() { return hub->fanOutAlert(alert, to); });
}
