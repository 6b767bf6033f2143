#pragma once
// The web API under /api/: the two ticket requests and the data calls.
// Every result is a JSON document serialised into a JSON string literal,
// tickets are quoted strings, data calls need a valid access ticket as
// bearer token, and a refused request answers with an empty body.
#include "httpservice.h"
#include "ticketstore.h"
#include <optional>

class ApiService : public HttpService
{
public:
    explicit ApiService(SimContext &context);

protected:
    void addRoutes() override;
    QJsonObject describeAuthorization(const httplib::Request &req) const override;
    QByteArray recordableBody(const httplib::Request &req) const override;

private:
    void refreshTicket(const httplib::Request &req, httplib::Response &res);
    void accessTicket(const httplib::Request &req, httplib::Response &res);
    void systemRecord(const httplib::Request &req, httplib::Response &res,
                      const TicketStore::Check &who);
    void sites(const httplib::Request &req, httplib::Response &res);
    void locations(const httplib::Request &req, httplib::Response &res);
    void groups(const httplib::Request &req, httplib::Response &res);
    void initAlert(const httplib::Request &req, httplib::Response &res,
                   const TicketStore::Check &who);
    void clientUpdate(const httplib::Request &req, httplib::Response &res);
    void activeAlerts(const httplib::Request &req, httplib::Response &res);

    using DataHandler = std::function<void(const httplib::Request &, httplib::Response &,
                                           const TicketStore::Check &)>;
    void data(const char *method, const std::string &path, DataHandler handler);
    bool sameSystem(const httplib::Request &req) const;
    static void refuse(httplib::Response &res);
};
