#pragma once
// One HTTP or HTTPS listener on 127.0.0.1, served by cpp-httplib on a
// thread of its own. Routes added through route() are subject to the
// scripted faults and, when the service records, every request is written
// to the request log.
#include "simcontext.h"
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class HttpService
{
public:
    // `name` is the fault/record server name ("api", "web", "control"),
    // `root` the path prefix that fault paths are relative to.
    HttpService(const QString &name, const QString &root, SimContext &context, bool recorded);
    virtual ~HttpService();

    // TLS with the given files, or plain HTTP when they are empty.
    bool create(const QString &certFile, const QString &keyFile, QString *error);
    int bind(int port); // the bound port, or -1
    void start();

protected:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    void route(const char *method, const std::string &pattern, bool dataRequest, Handler handler);
    httplib::Server &server() { return *http; }

    // The record of the authorization header: never its value.
    virtual QJsonObject describeAuthorization(const httplib::Request &req) const;
    // The body as it may be recorded.
    virtual QByteArray recordableBody(const httplib::Request &req) const;
    // The path as the console may show it.
    virtual QString loggedPath(const httplib::Request &req) const;
    virtual void addRoutes() = 0;

    static QMap<QString, QString> query(const httplib::Request &req);
    static QString bearer(const httplib::Request &req);
    static void answer(httplib::Response &res, int status, const QByteArray &body,
                       const char *contentType = "application/json; charset=utf-8");

    SimContext &ctx;

private:
    void record(const httplib::Request &req, const httplib::Response &res);
    bool applyFault(const QString &path, bool dataRequest, httplib::Response &res);

    QString name;
    QString root;
    bool recorded;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
};
