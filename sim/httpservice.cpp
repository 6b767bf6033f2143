/*
 * Runs one HTTP or HTTPS listener and puts the scripted faults and the request record around its
 * handlers. The calls go in the order create, bind, start; the destructor stops the listener and
 * joins its thread. A routed request first passes applyFault, which may answer it or only delay
 * it, then the handler if no answer was given, and record last. The fault's mode travels from
 * applyFault to record in a thread-local, since both run on the thread serving the request.
 */
#include "httpservice.h"
#include "faultplan.h"
#include "hubcall.h"
#include "requestlog.h"
#include "simlog.h"
#include <QDateTime>
#include <QUrl>
#include <chrono>
#include <httplib.h>

// The fault that answered the request being served on this thread, for its record.
static thread_local QString faultOfRequest;

HttpService::HttpService(const QString &serviceName, const QString &pathRoot, SimContext &context,
                         bool record)
    : ctx(context)
    , name(serviceName)
    , root(pathRoot)
    , recorded(record)
{
}

HttpService::~HttpService()
{
    if (http)
        http->stop();
    // The listening call returns only after stop(), so joining first would hang, and destroying a
    // thread that is still joinable ends the program.
    if (thread.joinable())
        thread.join();
}

bool HttpService::create(const QString &certFile, const QString &keyFile, QString *error)
{
    if (certFile.isEmpty())
        http = std::make_unique<httplib::Server>();
    else
        http = std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(),
                                                    keyFile.toLocal8Bit().constData());
    // For TLS this is false when the certificate or key could not be loaded.
    if (!http->is_valid()) {
        *error = QStringLiteral("%1 listener cannot load its certificate").arg(name);
        return false;
    }
    http->set_payload_max_length(16 * 1024 * 1024);
    http->set_tcp_nodelay(true);
    // Recorded before the answer is written, so a client that has its
    // answer always finds its request in the record.
    http->set_post_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) { record(req, res); });
    // Called here and not in the constructor, where the virtual call could not reach the derived
    // class.
    addRoutes();
    return true;
}

// Port 0 lets the system pick a free port, and the result is the port picked. For a fixed port the
// library only reports success, so the port itself is returned.
int HttpService::bind(int port)
{
    if (port == 0)
        return http->bind_to_any_port("127.0.0.1");
    return http->bind_to_port("127.0.0.1", port) ? port : -1;
}

void HttpService::start()
{
    // listen_after_bind blocks while the listener serves, hence the thread; bind must have
    // succeeded before.
    thread = std::thread([this]() { http->listen_after_bind(); });
}

void HttpService::route(const char *method, const std::string &pattern, bool dataRequest,
                        Handler handler)
{
    auto wrapped
        = [this, dataRequest, handler](const httplib::Request &req, httplib::Response &res) {
              QString path = QString::fromStdString(req.path);
              // Fault paths are relative to the root: with a root of "/api/", "/api/token/refresh"
              // becomes "token/refresh". A path outside the root is matched as it stands.
              if (path.startsWith(root))
                  path = path.mid(root.size());
              if (!applyFault(path, dataRequest, res))
                  handler(req, res);
          };
    if (std::string(method) == "POST")
        http->Post(pattern, wrapped);
    else
        http->Get(pattern, wrapped);
}

// Returns true when the fault has answered the request, so the handler must not run. Taking a
// fault uses up one of its counts even if it only delays.
bool HttpService::applyFault(const QString &path, bool dataRequest, httplib::Response &res)
{
    const std::optional<FaultPlan::Fault> fault = ctx.faults->take(name, path, dataRequest);
    if (!fault)
        return false;
    faultOfRequest = fault->mode;
    if (fault->dropLinks) {
        ChHub *hub = ctx.hub;
        // Blocks until the hub's thread has dropped the links, so they are gone before any delay
        // or answer. That thread must be running its event loop, or this request waits forever.
        hubcall::run(hub, [hub]() { return hub->drop({}); });
    }
    if (fault->delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    // Returning false lets the handler give its normal answer, now late; the record still names
    // the fault.
    if (fault->mode == "delay")
        return false;
    if (fault->mode == "empty")
        answer(res, 200, QByteArray());
    else
        answer(res, fault->status, fault->body);
    return true;
}

QJsonObject HttpService::describeAuthorization(const httplib::Request &req) const
{
    const bool present = req.has_header("Authorization");
    const QString value = QString::fromStdString(req.get_header_value("Authorization"));
    return {{"present", present}, {"scheme", present ? value.section(' ', 0, 0) : QString()}};
}

// The record takes the body only through this hook; a service whose bodies hold secrets has to
// override it, as this version returns them unchanged.
QByteArray HttpService::recordableBody(const httplib::Request &req) const
{
    return QByteArray::fromStdString(req.body);
}

QString HttpService::loggedPath(const httplib::Request &req) const
{
    return QString::fromStdString(req.path);
}

// The query as a web server reads it (cpp-httplib decodes it: "+" is a
// space, %XX the byte it names); of a repeated key the first value counts.
QMap<QString, QString> HttpService::query(const httplib::Request &req)
{
    QMap<QString, QString> out;
    for (const auto &param : req.params) {
        const QString key = QString::fromStdString(param.first);
        if (!key.isEmpty() && !out.contains(key))
            out.insert(key, QString::fromStdString(param.second));
    }
    return out;
}

QString HttpService::bearer(const httplib::Request &req)
{
    // Trimmed before the test, so a bare "Bearer " loses its space, fails the match and gives an
    // empty string. "bearer  abc" gives "abc"; 7 is the length of the scheme with its space.
    const QString value = QString::fromStdString(req.get_header_value("Authorization")).trimmed();
    if (!value.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive))
        return QString();
    return value.mid(7).trimmed();
}

void HttpService::answer(httplib::Response &res, int status, const QByteArray &body,
                         const char *contentType)
{
    res.status = status;
    res.set_content(body.toStdString(), contentType);
}

void HttpService::record(const httplib::Request &req, const httplib::Response &res)
{
    const QString fault = faultOfRequest;
    // Cleared before the early return below, because the thread goes on to serve other requests
    // and a leftover mode would be logged against them.
    faultOfRequest.clear();
    simlog::detail(
        QStringLiteral("%1 %2 %3 -> %4%5")
            .arg(name, QString::fromStdString(req.method), loggedPath(req))
            .arg(res.status)
            .arg(fault.isEmpty() ? QString() : QStringLiteral(" (fault %1)").arg(fault)));
    if (!recorded)
        return;
    QJsonObject headers;
    for (const auto &header : req.headers) {
        const QString key = QString::fromStdString(header.first);
        // The authorization header is described separately without its credentials; the REMOTE_
        // and LOCAL_ entries are connection details added by cpp-httplib, not sent by the client.
        if (key.compare("Authorization", Qt::CaseInsensitive) == 0 || key.startsWith("REMOTE_")
            || key.startsWith("LOCAL_"))
            continue;
        headers.insert(key, QString::fromStdString(header.second));
    }
    QJsonObject params;
    const QMap<QString, QString> values = query(req);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        params.insert(it.key(), it.value());
    // The target is still undecoded, so "query" keeps the text as sent while "params" holds
    // decoded values: "?a=1+2" is recorded as "a=1+2" and as a = "1 2".
    const QByteArray target = QByteArray::fromStdString(req.target);
    QJsonObject entry {{"server", name},
                       {"time", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
                       {"method", QString::fromStdString(req.method)},
                       {"path", QString::fromStdString(req.path)},
                       {"query", target.contains('?')
                                     ? QString::fromUtf8(target.mid(target.indexOf('?') + 1))
                                     : QString()},
                       {"params", params},
                       {"headers", headers},
                       {"authorization", describeAuthorization(req)},
                       {"body", QString::fromUtf8(recordableBody(req))},
                       {"status", res.status}};
    if (!fault.isEmpty())
        entry.insert("fault", fault);
    ctx.requests->append(entry);
}
