#pragma once
// What the listeners share. Every member is thread-safe or read-only once
// the listeners run, except the hub, which is reached through hubcall::run.
#include <QJsonObject>
#include <QString>

class ActiveAlerts;
class ChatStore;
class ChHub;
class FaultPlan;
class MediaStore;
class OrgData;
class RequestLog;
class TicketStore;
class UpdateOffer;

struct SimContext
{
    OrgData *org = nullptr;
    TicketStore *tickets = nullptr;
    FaultPlan *faults = nullptr;
    RequestLog *requests = nullptr;
    ActiveAlerts *alerts = nullptr;
    UpdateOffer *update = nullptr;
    MediaStore *media = nullptr;
    ChHub *hub = nullptr;
    QJsonObject ports; // the port file's content
    QString filesBase; // https://127.0.0.1:WEB/files/
    ChatStore *chat = nullptr;
};
