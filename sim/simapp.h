#pragma once
// The whole simulator: loads the organisation, prepares the certificates,
// starts every listener on 127.0.0.1 and writes the port file once all of
// them accept connections.
#include "activealerts.h"
#include "certificates.h"
#include "chatstore.h"
#include "faultplan.h"
#include "mediastore.h"
#include "orgdata.h"
#include "requestlog.h"
#include "simcontext.h"
#include "simoptions.h"
#include "ticketstore.h"
#include "updateoffer.h"
#include "updatesigner.h"
#include <memory>

class ApiService;
class ChatService;
class ChHub;
class ControlService;
class WebService;

class SimApp
{
public:
    explicit SimApp(const SimOptions &options);
    ~SimApp();

    bool start(QString *error);

private:
    bool loadOrganisation(QString *error);
    bool prepareState(QString *error);
    bool chooseBootstrapKey(QString *error);
    bool startListeners(QString *error);
    bool startChat(bool ephemeral, QString *error);
    bool writePortFile(QString *error) const;
    void announce() const;

    SimOptions options;
    OrgData org;
    Certificates certificates;
    UpdateSigner signer;
    FaultPlan faults;
    RequestLog requests;
    MediaStore media;
    ChatStore chat;
    std::unique_ptr<TicketStore> tickets;
    std::unique_ptr<ActiveAlerts> alerts;
    std::unique_ptr<UpdateOffer> update;
    std::unique_ptr<ChHub> hub;
    SimContext ctx;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<WebService> web;
    std::unique_ptr<ControlService> control;
    std::unique_ptr<ChatService> chatService;
    QJsonObject chatPorts; // the chat service's entries of the port file
    QByteArray bootstrapKey;
    QByteArray iv;
};
