/*
 * Brings the simulator up in a fixed order and stops at the first step that fails, with the reason
 * in *error. The organisation is loaded first, since the keys, media, tickets, alerts and ports
 * all draw on it. The shared objects are then built and their addresses gathered in one context,
 * from which the services are constructed. Only when the listeners have been started is the port
 * file written, so its appearance tells a waiting client that it can connect.
 */
#include "simapp.h"
#include "apiservice.h"
#include "bootstrappair.h"
#include "chatservice.h"
#include "chhub.h"
#include "controlservice.h"
#include "simlog.h"
#include "webservice.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

SimApp::SimApp(const SimOptions &opts)
    : options(opts)
{
}

// Defined here because the header only forward-declares the services: unique_ptr needs their
// complete types to delete them.
SimApp::~SimApp() = default;

bool SimApp::start(QString *error)
{
    simlog::verboseFlag() = options.verbose;
    // The order matters: prepareState() creates the folder that the bootstrap pair is then stored
    // in, and chooseBootstrapKey() reads values from the loaded organisation.
    if (!loadOrganisation(error) || !prepareState(error) || !chooseBootstrapKey(error))
        return false;
    // addIcon() ignores an empty name, so a group without an icon needs no test. The store is
    // filled before any listener starts and is only read through its const getters afterwards.
    for (const SimGroup &group : org.groups()) {
        media.addIcon(group.icon);
        if (!group.audio.isEmpty())
            media.addSound(group.audio);
    }
    tickets = std::make_unique<TicketStore>(org.accessLifetimeMs, org.refreshLifetimeMs);
    alerts = std::make_unique<ActiveAlerts>(org.seedAlerts());
    const QJsonObject system = org.systemFields();
    UpdateOffer::State offer;
    offer.autoUpdate = system.value("AutoUpdateClient").toBool();
    offer.version = system.value("currentclientversion").toString();
    update = std::make_unique<UpdateOffer>(offer, &signer);
    hub = std::make_unique<ChHub>(&org, bootstrapKey, iv);
    // Filled by position, so this list must follow the member order of SimContext. The two empty
    // braces are ports and filesBase, which are unknown until the ports are bound.
    ctx = {&org,         tickets.get(), &faults,   &requests, alerts.get(),
           update.get(), &media,        hub.get(), {},        {}};
    ctx.chat = &chat;
    if (!startListeners(error) || !writePortFile(error))
        return false;
    announce();
    return true;
}

bool SimApp::loadOrganisation(QString *error)
{
    // A path starting with ":/" is a Qt resource inside the program, so the default organisation
    // needs no file on disk.
    const QString path
        = options.configFile.isEmpty() ? QStringLiteral(":/sim/demo-org.json") : options.configFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the data file %1").arg(path);
        return false;
    }
    return org.load(file.readAll(), error);
}

bool SimApp::prepareState(QString *error)
{
    const QString dir = options.resolvedStateDir();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create the state folder %1").arg(dir);
        return false;
    }
    // Restricts the folder to its owner before the certificates and the signer are given it.
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return certificates.ensure(dir, error) && signer.ensure(dir, error);
}

// The bootstrap key and the IV: 32 and 16 characters whose bytes are used
// as they are, from the command line, the data file or the state folder.
bool SimApp::chooseBootstrapKey(QString *error)
{
    // The stored pair is prepared even if both values are overridden, so a failure in the state
    // folder stops the start in either case.
    BootstrapPair stored;
    if (!stored.ensure(options.resolvedStateDir(), error))
        return false;
    // The key and the IV are chosen separately: a key from the command line can be combined with
    // an IV from the data file.
    const QString key = !options.jclhKey.isEmpty() ? options.jclhKey
                        : !org.jclhKey.isEmpty()   ? org.jclhKey
                                                   : stored.key();
    const QString vector = !options.jclhIv.isEmpty() ? options.jclhIv
                           : !org.jclhIv.isEmpty()   ? org.jclhIv
                                                     : stored.iv();
    // Latin-1 gives one byte per character, so the size check below counts characters; in UTF-8 an
    // "é" would count as two.
    bootstrapKey = key.toLatin1();
    iv = vector.toLatin1();
    if (bootstrapKey.size() != 32 || iv.size() != 16) {
        *error = QStringLiteral("the bootstrap key needs 32 characters and the IV 16");
        return false;
    }
    return true;
}

// Works in stages: the client handlers and the chat service come up first because their port
// numbers go into the context. The other three are then created and bound, the context is
// completed with the real ports, and only then do they start.
bool SimApp::startListeners(QString *error)
{
    const bool ephemeral = options.ephemeralPorts;
    if (!hub->listen(ephemeral, error) || !startChat(ephemeral, error))
        return false;
    api = std::make_unique<ApiService>(ctx);
    web = std::make_unique<WebService>(ctx);
    control = std::make_unique<ControlService>(ctx);
    if (!api->create(certificates.certFile(), certificates.keyFile(), error)
        || !web->create(certificates.certFile(), certificates.keyFile(), error)
        || !control->create({}, {}, error))
        return false;
    // Port 0 lets the system pick a free port. The number returned by bind(), not the configured
    // one, goes into the URLs and the port file.
    const int apiPort = api->bind(ephemeral ? 0 : org.apiPort);
    const int webPort = web->bind(ephemeral ? 0 : org.webPort);
    const int controlPort = control->bind(ephemeral ? 0 : org.controlPort);
    if (apiPort < 0 || webPort < 0 || controlPort < 0) {
        *error = QStringLiteral("cannot listen on the API, web or control port (in use?)");
        return false;
    }
    org.apiUrl = QStringLiteral("https://127.0.0.1:%1/api/").arg(apiPort);
    org.webUrl = QStringLiteral("https://127.0.0.1:%1").arg(webPort);
    ctx.filesBase = org.webUrl + QStringLiteral("/files/");
    ctx.ports = QJsonObject {{"api", apiPort},
                             {"web", webPort},
                             {"control", controlPort},
                             {"clienthandlers", hub->ports()},
                             {"ca_file", certificates.caFile()},
                             {"api_url", org.apiUrl},
                             {"web_url", org.webUrl},
                             {"systemid", org.systemId()},
                             {"jclh_key", QString::fromLatin1(bootstrapKey)},
                             {"jclh_iv", QString::fromLatin1(iv)},
                             {"update_public_key", signer.publicKey()},
                             {"pid", double(QCoreApplication::applicationPid())}};
    // The chat entries are merged into the top level, not nested under a key of their own, and
    // would replace an entry of the same name.
    for (auto it = chatPorts.constBegin(); it != chatPorts.constEnd(); ++it)
        ctx.ports.insert(it.key(), it.value());
    api->start();
    web->start();
    control->start();
    return true;
}

// The chat service with the keys the client is built with.
bool SimApp::startChat(bool ephemeral, QString *error)
{
    // The chat keys name the demo's account at the chat service; they are
    // handed to the client through the port file like every other value.
    const QString publishKey = QStringLiteral("pub-c-jorvessen-demo");
    const QString subscribeKey = QStringLiteral("sub-c-jorvessen-demo");
    chatService = std::make_unique<ChatService>(ctx, &chat, publishKey, subscribeKey);
    if (!chatService->create(certificates.certFile(), certificates.keyFile(), error))
        return false;
    // Zero or a negative number in the data file selects the service's own default.
    const int fixedPort = org.chatPort > 0 ? org.chatPort : ChatService::DefaultPort;
    const int port = chatService->bind(ephemeral ? 0 : fixedPort);
    if (port < 0) {
        *error = QStringLiteral("cannot listen on the chat port (in use?)");
        return false;
    }
    // Held in a member for now, because startListeners() later assigns ctx.ports as a whole and
    // would wipe out entries made here.
    chatPorts = QJsonObject {{"chat", port},
                             {"pubnub_origin", QStringLiteral("https://127.0.0.1:%1").arg(port)},
                             {"pubnub_publish_key", publishKey},
                             {"pubnub_subscribe_key", subscribeKey}};
    chatService->start();
    return true;
}

// An empty path means that no port file was asked for, which counts as success.
bool SimApp::writePortFile(QString *error) const
{
    if (options.portFile.isEmpty())
        return true;
    // QSaveFile writes to a temporary file and renames it on commit, so a client polling for the
    // path never reads half a file. If a step fails before that, a port file from an earlier run
    // stays as it was.
    QSaveFile file(options.portFile);
    // It names the bootstrap key: readable by its owner only.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(QJsonDocument(ctx.ports).toJson()) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write the port file %1").arg(options.portFile);
        return false;
    }
    return true;
}

void SimApp::announce() const
{
    const QJsonObject handlers = ctx.ports.value("clienthandlers").toObject();
    QStringList sites;
    for (auto it = handlers.begin(); it != handlers.end(); ++it)
        sites.append(QStringLiteral("%1=127.0.0.1:%2").arg(it.key()).arg(it.value().toInt()));
    simlog::line(QStringLiteral("web API %1").arg(org.apiUrl));
    simlog::line(QStringLiteral("web server %1").arg(org.webUrl));
    simlog::line(QStringLiteral("control http://127.0.0.1:%1/control/")
                     .arg(ctx.ports.value("control").toInt()));
    simlog::line(QStringLiteral("client handlers %1").arg(sites.join(' ')));
    simlog::line(
        QStringLiteral("chat service %1").arg(chatPorts.value("pubnub_origin").toString()));
    simlog::line(QStringLiteral("CA file %1").arg(certificates.caFile()));
    simlog::line(QStringLiteral("ready"));
}
