#pragma once
// The chat service over HTTPS, in the publish/subscribe service's public
// REST form: subscribe (handshake, then long-poll from a time token),
// publish (GET with the message in the path, or POST with it as the body),
// history and presence leave. Paths are split into segments before each is
// percent-decoded, messages are read by JSON rules, and time tokens stay
// 64-bit integers written as text. Every request is recorded (server "chat").
#include "httpservice.h"

class ChatStore;

class ChatService : public HttpService
{
public:
    // The demo port (an ephemeral one with --ports 0).
    static constexpr int DefaultPort = 18445;

    ChatService(SimContext &context, ChatStore *store, const QString &publishKey,
                const QString &subscribeKey);
    ~ChatService() override;

protected:
    void addRoutes() override;
    QString loggedPath(const httplib::Request &req) const override;

private:
    void subscribe(const httplib::Request &req, httplib::Response &res);
    void publish(const httplib::Request &req, httplib::Response &res);
    void history(const httplib::Request &req, httplib::Response &res);
    void leave(const httplib::Request &req, httplib::Response &res);

    ChatStore *store;
    QString publishKey;
    QString subscribeKey;
};
