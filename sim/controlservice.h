#pragma once
// The control interface: local HTTP with JSON bodies, for tests and demos
// to script faults, move ticket lifetimes, read back what the client sent
// and drive the client handlers and the chat.
#include "httpservice.h"
#include <QJsonObject>

class ControlService : public HttpService
{
public:
    explicit ControlService(SimContext &context);

protected:
    void addRoutes() override;

private:
    using Action = std::function<QJsonObject(const QJsonObject &body, const httplib::Request &req)>;
    void on(const char *method, const std::string &path, Action action);
    void addHttpRoutes();
    void addHubRoutes();
    void addChatRoutes();

    QJsonObject reset(bool dropConnections);
    QJsonObject addFault(const QJsonObject &body);
    QJsonObject setTickets(const QJsonObject &body);
    QJsonObject addAlert(const QJsonObject &body);
    QJsonObject hubAlert(const QJsonObject &body);
    QJsonObject tickets() const;
    QJsonObject failSubscribes(const QJsonObject &body);
    QJsonObject chatSettings(const QJsonObject &body);
};
